// "/sbin/dhcp6c-state", the client's script: what it stores from the LAN
// address and its environment, what it restarts, and that neither hostile
// event values nor hostile settings reach a file as directives.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "tests/ipv6/conf_cases.h"
#include "tests/ipv6/ipv6_box.h"

namespace ipv6test {
namespace {

// Skips leading blanks and returns the text up to the next blank, so "  prefix ::/0 {" gives
// "prefix" and a blank line gives "". When no blank follows the word, the subtraction yields a
// huge count, which substr cuts at the end of the line.
std::string first_word(const std::string &line) {
  size_t b = line.find_first_not_of(" \t");
  return b == std::string::npos ? "" : line.substr(b, line.find_first_of(" \t", b) - b);
}

// The expected prefixes in these tests are this address cut at ipv6_pf_len bits, so changing a
// group here changes them too.
const std::string kRouter = "2001:db8:0:100:211:22ff:fe33:4450";

class State : public Ipv6Box {
 protected:
  void SetUp() override {
    Ipv6Box::SetUp();
    // nodad skips duplicate address detection, so the address is usable at once instead of staying
    // tentative while the script looks for it.
    ASSERT_EQ(box.run("ip -6 addr add " + kRouter + "/64 dev br0 nodad").status, 0);
    set_all(base_settings());
    // Set after the base settings, so that these values are the ones in force.
    // PrefixFollowsTheLength later varies the length of 56.
    set_all({"ipv6_typ=ipv6pd", "ipv6_pf_len=56", "dhcp6s_enable=1", "dhcp6s_seq_ips=1"});
  }
  sbx::Result event(const Env &env) { return box.exec({"/sbin/dhcp6c-state"}, env); }
  // A running total since the sandbox began, not a count per event. Tests therefore expect 1,
  // still 1 after an event without changes, then 2.
  size_t starts(const std::string &daemon) { return box.recorded(daemon).size(); }
  // Both files as their daemons read them.
  void expect_daemons_accept() {
    // The checks are EXPECTs, so a rejected radvd file does not hide the verdict on the dhcp6s
    // file, and each failure prints the file with the checker's output.
    Verdict r = check_radvd(box, "/tmp/radvd.conf");
    EXPECT_TRUE(r.ok) << r.out << box.read_file("/tmp/radvd.conf");
    Verdict s = check_dhcp6(box, "dhcp6s", "/tmp/dhcp6s.conf", "br0");
    EXPECT_TRUE(s.ok) << s.out << box.read_file("/tmp/dhcp6s.conf");
  }
};

TEST_F(State, StoresTheDelegationAndRestartsOnlyOnChange) {
  // The values carry a trailing blank, and the names a trailing dot as well. The store must hold
  // neither: "example.org. " becomes "example.org".
  const Env env = {{"new_domain_name_servers", "2001:db8::53 2001:db8::54 "},
                   {"new_domain_name", "example.org. "},
                   {"new_sip_servers", "2001:db8::5060 "},
                   {"new_sip_name", "sip.example.org. "}};
  ASSERT_EQ(event(env).status, 0);
  EXPECT_EQ(nvget("ipv6_rtr_addr"), kRouter);
  // 56 bits keep three whole groups and the top byte of the fourth, 0x0100, so the interface part
  // 211:22ff:fe33:4450 is cleared and the rest stays.
  EXPECT_EQ(nvget("ipv6_prefix"), "2001:db8:0:100::");
  EXPECT_EQ(nvget("ipv6_get_dns"), "2001:db8::53 2001:db8::54");
  EXPECT_EQ(nvget("ipv6_get_domain"), "example.org");
  EXPECT_EQ(nvget("ipv6_get_sip_servers"), "2001:db8::5060");
  EXPECT_EQ(nvget("ipv6_get_sip_name"), "sip.example.org");
  EXPECT_EQ(starts("radvd"), 1u);
  EXPECT_EQ(starts("dhcp6s"), 1u);
  EXPECT_EQ(starts("smartdns"), 0u) << "smartdns is off";
  const std::string radvd = box.read_file("/tmp/radvd.conf");
  // The LAN is announced as a /64 although the delegated length is 56. The blank before the
  // newline is part of the match.
  EXPECT_TRUE(contains(radvd, " prefix 2001:db8:0:100::/64 \n")) << radvd;
  EXPECT_TRUE(contains(radvd, " RDNSS 2001:db8::53 2001:db8::54{};\n")) << radvd;
  const std::string dhcp6s = box.read_file("/tmp/dhcp6s.conf");
  EXPECT_TRUE(contains(dhcp6s, "range 2001:db8:0:100::1000 to 2001:db8:0:100::ffff;")) << dhcp6s;
  EXPECT_TRUE(contains(dhcp6s, "option domain-name \"example.org\";")) << dhcp6s;
  expect_daemons_accept();

  // The same values again restart nothing.
  ASSERT_EQ(event(env).status, 0);
  EXPECT_EQ(starts("radvd"), 1u);
  EXPECT_EQ(starts("dhcp6s"), 1u);

  // An absent value unsets its setting, which is a change.
  Env less = env;
  // Just one value goes missing, so the second radvd start can only come from unsetting it.
  less.erase("new_sip_name");
  event(less);
  EXPECT_FALSE(box.has("ipv6_get_sip_name"));
  EXPECT_EQ(starts("radvd"), 2u);
}

// Each length cuts the same router address. 48 bits keep 2001:db8:0, written 2001:db8::, while 72
// keep four groups and the top byte of 0x0211, giving 200. A length of 0 gives the same prefix as
// 64.
TEST_F(State, PrefixFollowsTheLength) {
  struct {
    const char *len, *prefix;
  } cases[] = {
      {"48", "2001:db8::"}, {"72", "2001:db8:0:100:200::"}, {"0", "2001:db8:0:100::"}, {"64", "2001:db8:0:100::"}};
  for (const auto &c : cases) {
    box.set(std::string("ipv6_pf_len=") + c.len);
    event({});
    EXPECT_EQ(nvget("ipv6_prefix"), c.prefix) << c.len;
  }
  // Without a global LAN address the prefix stays as it was.
  box.run("ip -6 addr flush dev br0 scope global");
  // The last case, 64, left 2001:db8:0:100:: in the store, and that is the value which must
  // survive while the router address is unset.
  event({});
  EXPECT_FALSE(box.has("ipv6_rtr_addr"));
  EXPECT_EQ(nvget("ipv6_prefix"), "2001:db8:0:100::");
}

TEST_F(State, HostileEventValuesAreRefusedAndTheLastGoodKept) {
  // The SIP values are absent on purpose: neither may exist at the end, whatever the hostile
  // events carried.
  const Env good = {{"new_domain_name_servers", "2001:db8::53 "}, {"new_domain_name", "example.org. "}};
  event(good);
  expect_daemons_accept();
  // Taken after one good event, these copies are the reference for the byte comparison at the end
  // of the test.
  const std::string radvd = box.read_file("/tmp/radvd.conf"), dhcp6s = box.read_file("/tmp/dhcp6s.conf");
  const std::string big(4096, 'a');
  const std::vector<std::string> hostile = {
      "example.org\"; };\ninterface eth1 { };",
      "example.org; option domain-name-servers 2001:db8::666",
      "example.org}",
      "example.org.\nprefix ::/0",
      "a\rb",
      big,
      "2001:db8::1 " + big,
  };
  for (const char *var : {"new_domain_name", "new_domain_name_servers", "new_sip_name", "new_sip_servers"}) {
    for (const std::string &v : hostile) {
      // A fresh copy for every event, so one variable at a time is hostile and the others keep
      // their good or absent state.
      Env env = good;
      env[var] = v;
      event(env);
    }
  }
  EXPECT_EQ(nvget("ipv6_get_domain"), "example.org");
  EXPECT_EQ(nvget("ipv6_get_dns"), "2001:db8::53");
  EXPECT_FALSE(box.has("ipv6_get_sip_name"));
  EXPECT_FALSE(box.has("ipv6_get_sip_servers"));
  // The quote and the newline appear as \x22 and \x0a, so a refused value cannot end its quoting
  // or begin a log line of its own.
  EXPECT_TRUE(contains(box.syslog(), "new_domain_name \"example.org\\x22; };\\x0ainterface eth1 { };\" refused"))
      << box.syslog();
  // Rewritten from the store, the files are the same.
  box.service({"radvd", "start"});
  box.service({"dhcp6s", "start"});
  EXPECT_EQ(box.read_file("/tmp/radvd.conf"), radvd);
  EXPECT_EQ(box.read_file("/tmp/dhcp6s.conf"), dhcp6s);
  expect_daemons_accept();
}

TEST_F(State, HostileSettingsGainNoKindOfLine) {
  // The reference files come from valid values and must be read before the settings below are
  // stored, since the line kinds allowed later are collected from them.
  event({{"new_domain_name_servers", "2001:db8::53 "}, {"new_domain_name", "example.org. "}});
  box.set("dnsipv6_interfaces=br0");
  box.service({"dhcp6c", "start"});
  const std::string radvd = box.read_file("/tmp/radvd.conf"), dhcp6s = box.read_file("/tmp/dhcp6s.conf");
  const std::string dhcp6c = box.read_file("/tmp/dhcp6c.conf");
  const std::string big(4096, 'x');
  const std::vector<std::string> settings = {
      "ipv6_prefix=2001:db8::\"; };\nprefix ::/0 {",
      "ipv6_get_domain=example.org\"; };\noption domain-name-servers 2001:db8::666;",
      "ipv6_get_dns=2001:db8::53; } RDNSS 2001:db8::666 {",
      "wan_dns=2001:db8::53{};\ninterface eth1 {",
      "ipv6_mtu=1400;\n AdvSendAdvert off",
      "ipv6_pf_len=56; prefix ::/0",
      "dnsipv6_interfaces=br0 br1;}\n{ wlan0 " + big,
      "dhcp6c_authentication=01\n02",
      "dhcp6c_clientid=0a:0b;",
      "dhcp6c_vendorclass=\"}; interface eth1 {\n" + big,
      "dhcp6c_userclass=;\n}",
  };
  // These go straight into the store without passing through the event script, so the refusal has
  // to happen when each service writes its file. All are in place before the first start.
  for (const std::string &kv : settings) box.set(kv);
  box.service({"radvd", "start"});
  box.service({"dhcp6s", "start"});
  box.service({"dhcp6c", "start"});
  expect_daemons_accept();
  // A refused word is left out alone, so what remains may differ, but no
  // file gains a kind of line it did not have.
  for (const auto &[before, path] : {std::pair{radvd, "/tmp/radvd.conf"}, std::pair{dhcp6s, "/tmp/dhcp6s.conf"},
                                     std::pair{dhcp6c, "/tmp/dhcp6c.conf"}}) {
    const std::string now = box.read_file(path);
    std::set<std::string> kinds;
    for (const std::string &l : lines_of(before)) kinds.insert(first_word(l));
    // Lines may vanish or repeat, but a first word missing from the reference fails. A smuggled
    // "option" line, for example, passes only if the reference file already had one.
    for (const std::string &l : lines_of(now)) EXPECT_TRUE(kinds.count(first_word(l))) << path << ": " << l;
    // Comparing first words cannot notice a changed argument on a permitted line, so this text is
    // looked for directly.
    EXPECT_FALSE(contains(now, "AdvSendAdvert off")) << now;
  }
  const std::string now_dhcp6c = box.read_file("/tmp/dhcp6c.conf");
  EXPECT_EQ(lines_of(now_dhcp6c).front(), lines_of(dhcp6c).front());
  for (const std::string &l : lines_of(now_dhcp6c)) {
    if (!contains(l, "raw-option")) continue;
    // find_first_not_of takes its argument as a set of characters, not a phrase. A quote, brace or
    // any letter outside the set in a raw-option line fails, whatever its position.
    EXPECT_EQ(l.find_first_not_of("send raw-option 0123456789ABCDEFabcdef:;"), std::string::npos) << l;
  }
  std::string plain;
  for (const std::string &l : lines_of(now_dhcp6c))
    if (!contains(l, "raw-option")) plain += l + "\n";
  // The raw-option lines were checked by their characters above, so the parser is given the
  // remaining lines in a separate file and the generated one stays untouched.
  box.write_file("/tmp/dhcp6c.conf.text", plain);
  Verdict c = check_dhcp6(box, "dhcp6c", "/tmp/dhcp6c.conf.text", "eth1");
  EXPECT_TRUE(c.ok) << c.out << plain;
}

}  // namespace
}  // namespace ipv6test
