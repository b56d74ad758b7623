// Firewall marks of the service classes. Each class owns its own bits of
// the 32-bit mark, so a packet can carry a QoS class, a forwarding mark and
// a hotspot mark at once and rules of one class never match another's:
// FORWARD bits 8-15, HOTSPOT bits 16-19, QOS bits 21-31 (room for the
// client classes). Bit 20 is the WAN mark 0x100000 of the firewall. The
// text is "value/mask" as iptables' --set-mark and --mark take it.
#include <cstdio>
#include <cstring>

#include "platform/kernel.h"
#include "platform/qos.h"

namespace {

struct mark_field {
  const char *service;
  int shift;
  unsigned long width;
};

constexpr mark_field fields[] = {
    {"QOS", qos_mark_shift, qos_mark_max}, {"FORWARD", 8, 0xff}, {"HOTSPOT", 16, 0xf}};

}  // namespace

const char *get_NFServiceMark(char *buf, size_t size, const char *service, unsigned long mark) {
  if (!buf || !size) return "";
  unsigned long value = mark, mask = 0xffffffffUL;
  for (const mark_field &f : fields)
    if (service && !strcmp(service, f.service)) {
      mask = f.width << f.shift;
      value = (mark << f.shift) & mask;
    }
  snprintf(buf, size, "0x%lx/0x%lx", value & 0xffffffffUL, mask & 0xffffffffUL);
  return buf;
}
