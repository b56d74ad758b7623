// The service definitions parser on random and mutated texts: it never
// reads outside its input, and what it returns fits its widths and lies
// inside the text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/filters.h"

int main(int argc, char **argv) {
  long rounds = argc > 1 ? atol(argv[1]) : 100000;
  std::mt19937 rng(16);
  const std::string seed = get_filter_services();
  const char alphabet[] = "$NAMEPROTPORT:0123456789<&nbsp;>x";
  for (long i = 0; i < rounds; i++) {
    std::string t;
    if (i % 2) {
      size_t start = rng() % seed.size();
      t = seed.substr(start, rng() % 200);
      for (int m = rng() % 4; m > 0 && !t.empty(); m--) t[rng() % t.size()] = alphabet[rng() % (sizeof(alphabet) - 1)];
    } else {
      for (int n = rng() % 80; n > 0; n--) t += alphabet[rng() % (sizeof(alphabet) - 1)];
    }
    // A copy of exactly the text's size, so that a read past it is caught.
    char *buf = static_cast<char *>(malloc(t.size() ? t.size() : 1));
    memcpy(buf, t.data(), t.size());
    std::string_view text(buf, t.size());
    for (const service_definition &d : parse_filter_services(text)) {
      for (std::string_view v : {d.name, d.proto, d.port})
        if (!v.empty() && (v.data() < buf || v.data() + v.size() > buf + t.size())) {
          fprintf(stderr, "value outside the text\n");
          return 1;
        }
      if (d.name.empty() || d.name.size() > service_name_max || d.proto.size() > service_proto_max ||
          d.port.size() > service_port_max) {
        fprintf(stderr, "definition out of its widths\n");
        return 1;
      }
    }
    free(buf);
  }
  if (parse_filter_services(seed).size() != filter_service_table().size()) {
    fprintf(stderr, "the built-in text does not read back\n");
    return 1;
  }
  return 0;
}
