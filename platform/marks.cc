// Firewall marks of the service classes. Each class owns its own bits of
// the 32-bit mark, so a packet can carry a QoS class, a forwarding mark and
// a hotspot mark at once and rules of one class never match another's:
// QOS bits 0-7, FORWARD bits 8-15, HOTSPOT bits 16-23. The text is
// "value/mask" as iptables' --set-mark and --mark take it.
#include <cstdio>
#include <cstring>

#include "platform/kernel.h"

namespace {

struct mark_field {
  const char *service;
  int shift;
};

constexpr mark_field fields[] = {{"QOS", 0}, {"FORWARD", 8}, {"HOTSPOT", 16}};

}  // namespace

const char *get_NFServiceMark(char *buf, size_t size, const char *service, unsigned long mark) {
  if (!buf || !size) return "";
  unsigned long value = mark, mask = 0xffffffffUL;
  for (const mark_field &f : fields)
    if (service && !strcmp(service, f.service)) {
      mask = 0xffUL << f.shift;
      value = (mark << f.shift) & mask;
    }
  snprintf(buf, size, "0x%lx/0x%lx", value & 0xffffffffUL, mask);
  return buf;
}
