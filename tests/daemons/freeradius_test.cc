// freeradius: the generated files in a copy of Debian's tree pass
// `freeradius -C`; the real daemon then accepts a user and rejects a wrong
// password and an expired user; the 8 MiB rule.
#include "tests/daemons/conf_cases.h"
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

class Radius : public DaemonBox {
 protected:
  void SetUp() override {
    record_daemon("radiusd");
    ASSERT_EQ(box.run("ip link set lo up && mkdir -p /jffs/etc/freeradius"
                      " && cp -a /etc/freeradius/3.0/. /jffs/etc/freeradius/"
                      // The router's server runs as root, as its files are root's.
                      " && sed -i '/^[[:space:]]*\\(user\\|group\\) = freerad/d' /jffs/etc/freeradius/radiusd.conf")
                  .status,
              0);
    set_all(conf_case("radius").settings);
  }
  std::string radtest(const std::string &user, const std::string &pass) {
    return box.run("radtest -t pap " + user + " " + pass + " 127.0.0.1 0 s3cret 0 127.0.0.1 2>&1").out;
  }
};

TEST_F(Radius, FilesPassTheCheckAndTheDaemonAnswers) {
  start("freeradius");
  const std::string base = "/jffs/etc/freeradius/";
  EXPECT_TRUE(box.exists(base + "certs/server.pem")) << box.syslog();
  EXPECT_TRUE(sbx::matches_golden(box.read_file(base + "clients.conf"), "golden/radius_clients.conf"));
  EXPECT_TRUE(sbx::matches_golden(box.read_file(base + "mods-config/files/authorize"), "golden/radius_authorize"));
  for (const char *f : {"clients.conf", "mods-config/files/authorize", "certs/server.cnf", "mods-enabled/eap"})
    EXPECT_EQ(box.mode_of(base + f), 0600u) << f;
  EXPECT_TRUE(contains(box.read_file(base + "certs/server.cnf"), "commonName = edge\n"));
  EXPECT_EQ(box.recorded("radiusd"), (std::vector<Args>{{"radiusd", "-d", "/jffs/etc/freeradius"}}));
  auto check = box.run("freeradius -XC -d /jffs/etc/freeradius >/tmp/check.log 2>&1; s=$?; tail -25 /tmp/check.log; exit $s");
  ASSERT_EQ(check.status, 0) << check.out;

  ASSERT_EQ(box.run("freeradius -d /jffs/etc/freeradius >/tmp/radius.log 2>&1; sleep 1").status, 0)
      << box.read_file("/tmp/radius.log");
  EXPECT_TRUE(contains(radtest("alice", "wonder"), "Received Access-Accept")) << radtest("alice", "wonder");
  EXPECT_TRUE(contains(radtest("alice", "wrong"), "Received Access-Reject"));
  EXPECT_TRUE(contains(radtest("bob", "builder"), "Received Access-Reject"));  // expired in 2000
}

TEST_F(Radius, NeedsJffsOrEightMegabytesFree) {
  // /jffs on the root file system (no mount of its own) with 4 MiB free.
  ASSERT_EQ(box.run("umount /jffs 2>/dev/null; rm -rf /jffs && mkdir /small && mount -t tmpfs -o size=4m tmpfs /small"
                    " && ln -s /small /jffs")
                .status,
            0);
  start("freeradius");
  EXPECT_TRUE(box.recorded("radiusd").empty());
  EXPECT_TRUE(contains(box.syslog(), "less than 8 MiB free"));
}

}  // namespace
}  // namespace daemontest
