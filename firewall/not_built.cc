// Operations of this subsystem that are not built yet.
#include "firewall/firewall.h"
#include "firewall/firewall_later.h"
#include "platform/log.h"

int filter_main(int, char **) { return not_built("filter_main"); }
int filtersync_main(int, char **) { return not_built("filtersync_main"); }
int start_sfe(void) { return not_built("start_sfe"); }
int stop_sfe(void) { return not_built("stop_sfe"); }
int start_test_ndpi(void) { return not_built("start_test_ndpi"); }
int build_restrictions(const char *) { return not_built("build_restrictions"); }
int build_ipv6_rules(void) { return not_built("build_ipv6_rules"); }
