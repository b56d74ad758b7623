// The request helper against the kernel's own generic-netlink controller:
// a dump of the families it knows, each reply to the callback once. Only a
// query; under an emulator without generic netlink it is skipped.
#include <gtest/gtest.h>
#include <linux/genetlink.h>
#include <netlink/attr.h>

#include <algorithm>
#include <string>
#include <vector>

#include "wireless/survey_genl.h"

namespace {

int family_name(nl_msg *msg, void *arg) {
  nlattr *tb[CTRL_ATTR_MAX + 1];
  genlmsghdr *gnlh = static_cast<genlmsghdr *>(nlmsg_data(nlmsg_hdr(msg)));
  if (nla_parse(tb, CTRL_ATTR_MAX, genlmsg_attrdata(gnlh, 0), genlmsg_attrlen(gnlh, 0), nullptr) == 0 &&
      tb[CTRL_ATTR_FAMILY_NAME])
    static_cast<std::vector<std::string> *>(arg)->push_back(nla_get_string(tb[CTRL_ATTR_FAMILY_NAME]));
  return NL_SKIP;
}

TEST(GenlFamily, ADumpOfTheControllerListsItselfAndAgreesWithOpen) {
  genl_family ctrl;
  if (!ctrl.open("nlctrl")) GTEST_SKIP() << "no generic netlink here";
  std::vector<std::string> families;
  nl_msg_ptr msg = ctrl.message(CTRL_CMD_GETFAMILY, true);
  ASSERT_TRUE(msg);
  ASSERT_EQ(ctrl.request(msg, family_name, &families), 0);
  EXPECT_EQ(std::count(families.begin(), families.end(), "nlctrl"), 1);
  genl_family wifi;
  const bool has_nl80211 = std::find(families.begin(), families.end(), "nl80211") != families.end();
  EXPECT_EQ(wifi.open("nl80211"), has_nl80211);
  genl_family none;
  EXPECT_FALSE(none.open("no-such-family"));
}

TEST(GenlFamily, ARequestOfAnUnknownCommandGivesThePeersError) {
  genl_family ctrl;
  if (!ctrl.open("nlctrl")) GTEST_SKIP() << "no generic netlink here";
  std::vector<std::string> families;
  nl_msg_ptr msg = ctrl.message(250, false);
  ASSERT_TRUE(msg);
  EXPECT_EQ(ctrl.request(msg, family_name, &families), -EOPNOTSUPP);
  EXPECT_TRUE(families.empty());
}

}  // namespace
