// Factory defaults: a full restore from an empty store, the merge into a
// store that has settings, and the repairs restore_defaults makes.
#include "platform/store.h"
#include "tests/boot/boot_box.h"

namespace boot_test {
namespace {

class Defaults : public BootBox {
 protected:
  // Returns void because ASSERT_EQ needs that. A failure ends only this helper, and the test body
  // goes on.
  void restore() { ASSERT_EQ(box.service({"restore_defaults", "start"}).status, 0); }
};

// Nothing is set beforehand, so every value expected here comes from the defaults or from
// restore_defaults itself.
TEST_F(Defaults, EmptyStoreGetsAWorkingRouter) {
  restore();
  const std::pair<const char *, const char *> want[] = {
      {"lan_ifname", "br0"},         {"lan_ipaddr", "192.168.1.1"},   {"lan_netmask", "255.255.255.0"},
      {"lan_proto", "dhcp"},         {"dhcp_start", "192.168.1.100"}, {"wan_proto", "dhcp"},
      {"wan_ifname", "ixp1"},        {"wan_default", "ixp1"},        {"lan_ifnames", "ixp0 wlan0 wlan1 wlan2 wlan3"},
      {"filter", "on"},              {"wk_mode", "gateway"},          {"br0_nat", "1"},
      {"log_enable", "0"},           {"ipv6_enable", "0"},            {"remote_management", "0"},
      {"wlan0_mode", "ap"},          {"wlan0_akm", "disabled"},       {"os_version", "58892"},
      {"os_date", "Dec 25 2024"},    {"sysup", "0"},                  {"wanup", "0"},
      {"http_username", "$1$Ost3Rel0$3jbXrFUgjCDBRj5raC3r6/"},
  };
  for (const auto &[k, v] : want) EXPECT_EQ(nvget(k), v) << k;
  // Only the leading mark of an MD5-crypt hash is compared, not the whole value.
  EXPECT_EQ(nvget("http_passwd").substr(0, 3), "$1$");
  // No radio in the sandbox: the second and third radio's defaults go.
  EXPECT_EQ(nvget("wl0_mode"), "ap");
  EXPECT_FALSE(nvhas("wl1_mode"));
  EXPECT_FALSE(nvhas("wl2_ssid"));
}

TEST_F(Defaults, MergeKeepsTheUsersSettings) {
  // Gives the store settings of its own, so the restore merges into it instead of filling an empty
  // one.
  nvset("router_name", "home");
  nvset("lan_ipaddr", "10.1.1.1");
  nvset("wan_proto", "pppoe");
  nvset("lan_ifname", "br9");  // a board key already set stays too
  nvset("wl1_mode", "sta");    // set already: not removed again
  nvset("http_username", "admin");
  restore();
  EXPECT_EQ(nvget("lan_ipaddr"), "10.1.1.1");
  EXPECT_EQ(nvget("wan_proto"), "pppoe");
  EXPECT_EQ(nvget("lan_ifname"), "br9");
  // This key and dhcp_num were not set above, so the merge has to supply them.
  EXPECT_EQ(nvget("wan_ifnames"), "ixp1");
  EXPECT_EQ(nvget("dhcp_num"), "50");
  EXPECT_EQ(nvget("wl1_mode"), "sta");
  // The exception to the keeping: the plain "admin" ends as the same value an empty store gets.
  EXPECT_EQ(nvget("http_username"), "$1$Ost3Rel0$3jbXrFUgjCDBRj5raC3r6/");
}

TEST_F(Defaults, RequestedRestoreReplacesTheStore) {
  // Two separate keys can ask for a full restore. Each round sets up the store again, since the
  // round before has replaced it.
  for (const char *how : {"sv_restore_defaults=1", "product_name=INSPECTION"}) {
    nvset("router_name", "home");
    nvset("lan_ipaddr", "10.1.1.1");
    nvset("my_own_key", "x");
    std::string kv = how;
    // Split at the "=": the second text stores "INSPECTION" under product_name.
    nvset(kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
    restore();
    EXPECT_EQ(nvget("lan_ipaddr"), "192.168.1.1") << how;
    EXPECT_EQ(nvget("router_name"), "ostrel") << how;
    // This key has no default, so its absence shows that the store was cleared and not merely
    // overwritten with defaults. product_name has to go too, or the request would stand at the
    // next boot.
    EXPECT_FALSE(nvhas("my_own_key")) << how;
    EXPECT_FALSE(nvhas("product_name")) << how;
  }
}

TEST_F(Defaults, OldDhcpStartIsCompleted) {
  struct Case {
    const char *start, *lan, *want;
  };
  const Case cases[] = {
      {"100", "192.168.1.1", "192.168.1.100"},
      {"7", "10.20.30.1", "10.20.30.7"},
      {"192.168.5.9", "192.168.1.1", "192.168.5.9"},
      {"abc", "192.168.1.1", "abc"},        // no octet: left alone
      {"50", "not-an-address", "50"},       // no LAN address to complete it from
      {"", "192.168.1.1", ""},
  };
  // Set once for all rounds: a merge does not remove it, so each later restore is a merge as well.
  nvset("router_name", "home");
  for (const Case &c : cases) {
    nvset("dhcp_start", c.start);
    nvset("lan_ipaddr", c.lan);
    restore();
    EXPECT_EQ(nvget("dhcp_start"), c.want) << c.start << " " << c.lan;
    // The repair only reads the LAN address; even "not-an-address" is left as it was.
    EXPECT_EQ(nvget("lan_ipaddr"), c.lan);
  }
}

TEST_F(Defaults, StyleClockAndPfScripts) {
  nvset("router_name", "home");
  box.run("mkdir -p /www/style/pwc /www/style/elegant");
  // No directory of this name was made under /www/style, so the style falls back to "elegant".
  // "pwc" below has one and stays.
  nvset("router_style", "gone");
  nvset("clkfreq", "266,333,400");
  // The script leaves a file behind as proof that the restore ran it; mode 0755 makes it
  // executable.
  box.write_file("/tmp/etc/config/a.pf", "#!/bin/sh\necho pf >/tmp/pf-ran\n", 0755);
  restore();
  EXPECT_EQ(nvget("router_style"), "elegant");
  // The first number of the clkfreq list is taken.
  EXPECT_EQ(nvget("overclocking"), "266");
  EXPECT_EQ(box.read_file("/tmp/pf-ran"), "pf\n");
  nvset("router_style", "pwc");
  nvset("clkfreq", "400");
  restore();
  EXPECT_EQ(nvget("router_style"), "pwc");
  // Stays at 266 from the first restore although clkfreq now reads 400.
  EXPECT_EQ(nvget("overclocking"), "266");
}

TEST_F(Defaults, DefaultsServiceClearsAndCommits) {
  nvset("my_own_key", "x");
  nvset("lan_ipaddr", "10.0.0.1");
  auto r = box.service({"defaults", "start"});
  // Compares the whole of the error output, so any further message would fail the test.
  EXPECT_EQ(r.err, "restore nvram to defaults\n");
  EXPECT_FALSE(nvhas("my_own_key"));
  EXPECT_EQ(nvget("lan_ipaddr"), "192.168.1.1");
  EXPECT_EQ(nvget("nvram_ver"), "10");
  // The image file shows that the defaults were committed to storage and not only changed in the
  // running store.
  EXPECT_TRUE(box.exists("/etc/nvram/nvram.img"));
}

TEST_F(Defaults, HostName) {
  nvset("router_name", "gw1");
  nvset("wan_domain", "example.net");
  box.service({"hostname", "start"});
  // Asks the kernel through the hostname command, so the name must really have been set, not just
  // stored.
  EXPECT_EQ(box.run("hostname").out, "gw1\n");
  EXPECT_EQ(box.read_file("/proc/sys/kernel/domainname"), "example.net\n");
  // An empty router_name must not leave the host without a name; the factory one is used instead.
  nvset("router_name", "");
  box.service({"hostname", "start"});
  EXPECT_EQ(box.run("hostname").out, "ostrel\n");
}

}  // namespace
}  // namespace boot_test
