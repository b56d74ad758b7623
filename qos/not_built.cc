// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "qos/qos_internal.h"

// Both need the filter-services helpers (filter list, risk numbers).
void add_device_filter_rules(const std::string &, const std::string &, const std::vector<int> &, unsigned) {
  not_built("qos_device_filters");
}
void add_risk_rule(const std::string &, const char *) { not_built("qos_risk_rules"); }
