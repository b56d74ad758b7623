// Remote logins: telnetd, mactelnetd and the SSH server (dropbear).
// Reads telnetd_enable, mactelnetd_enable, mactelnetd_passwd, sshd_enable,
// sshd_ed25519_host_key, sshd_keyready, sshd_authorized_keys, sshd_port,
// sshd_rw, sshd_passwd_auth, sshd_forwarding, and the web credentials
// (http_username, http_passwd). Writes /tmp/mactelnetd.users, the SSH host
// key and /tmp/root/.ssh/authorized_keys; stores a new host key.
// Neither telnetd nor sshd runs while both credentials are the factory's:
// everyone knows those.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "boot/defaults.h"
#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/services.h"

namespace {

constexpr const char *host_key = "/tmp/root/.ssh/ssh_host_ed25519_key";
constexpr const char *host_key_copy = "/tmp/tmp_host_key";
constexpr size_t host_key_max = 4095;  // what the store keeps of it

// An unset key's default, without storing it.
const char *value_or(const char *key, const char *def) {
  const char *v = nvram_safe_get(key);
  return *v ? v : def;
}

bool factory_credentials(const char *tag) {
  if (!nvram_match("http_username", default_user_hash()) || !nvram_match("http_passwd", default_passwd_hash()))
    return false;
  ost_loginfo(tag, "not started: the login is still the factory's; set a user name and password first\n");
  return true;
}

bool write_or_log(const char *tag, const char *path, const std::string &text, mode_t mode) {
  if (!write_file_atomic(path, text, mode)) return true;
  ost_loginfo(tag, "cannot write %s: %s; not started\n", path, strerror(errno));
  return false;
}

// The key tools create their files with the umask's mode; a host key and
// its copies must never be readable by others, even for an instant.
class private_umask {
 public:
  private_umask() : old_(umask(077)) {}
  ~private_umask() { umask(old_); }
  private_umask(const private_umask &) = delete;
  private_umask &operator=(const private_umask &) = delete;

 private:
  mode_t old_;
};

// A new key, stored in the OpenSSH form so that the next start (and a
// backup of the settings) keeps the router's identity.
bool make_host_key(void) {
  private_umask mask;
  unlink(host_key);
  if (log_eval_va("dropbearkey", "-t", "ed25519", "-f", host_key, nullptr)) {
    ost_loginfo("sshd", "dropbearkey made no host key\n");
    return false;
  }
  unlink(host_key_copy);
  int ret = eval_va("dropbearconvert", "dropbear", "openssh", host_key, host_key_copy, nullptr);
  std::string key = file_to_string(host_key_copy);
  unlink(host_key_copy);
  if (ret || key.empty()) {
    ost_loginfo("sshd", "dropbearconvert could not convert the new host key\n");
    return false;
  }
  if (key.size() > host_key_max) {
    ost_loginfo("sshd", "new host key of %zu bytes does not fit the store; not kept\n", key.size());
  } else {
    nvram_set("sshd_ed25519_host_key", key.c_str());
    nvram_commit();
  }
  return write_or_log("sshd", host_key, key, 0600);
}

}  // namespace

int start_telnetd(void) {
  stop_telnetd();
  if (nvram_matchi("telnetd_enable", 0) || factory_credentials("telnetd")) return 0;
  int ret = log_eval_va("telnetd", nullptr);
  ost_logstart("telnetd", ret);
  return ret;
}

int start_mactelnetd(void) {
  stop_mactelnetd();
  if (nvram_matchi("mactelnetd_enable", 0) || nvram_empty("mactelnetd_passwd")) return 0;
  config_lines users("mactelnetd");
  if (!users.addf("mactelnetd_passwd", "root:%s", nvram_safe_get("mactelnetd_passwd"))) return -1;
  if (!write_or_log("mactelnetd", "/tmp/mactelnetd.users", users.text(), 0600)) return -1;
  int ret = log_eval_va("mactelnetd", "-n", nullptr);
  ost_logstart("mactelnetd", ret);
  return ret;
}

int start_sshd(void) {
  stop_sshd();
  if (nvram_matchi("sshd_enable", 0) || factory_credentials("sshd")) return 0;
  auto port = checked_port("sshd", "sshd_port", value_or("sshd_port", "22"));
  auto window = checked_int("sshd", "sshd_rw", value_or("sshd_rw", "24576"), 1, 10 * 1024 * 1024);
  if (!port || !window) return -1;

  nvram_safe_unset("sshd_rsa_host_key");
  mkdir("/tmp/root", 0700);
  mkdir("/tmp/root/.ssh", 0700);
  if (!nvram_matchi("sshd_keyready", 1)) unlink("/tmp/id_ed25519_ssh");
  const char *stored = nvram_safe_get("sshd_ed25519_host_key");
  if (*stored ? !write_or_log("sshd", host_key, stored, 0600) : !make_host_key()) return -1;
  {
    private_umask mask;
    if (eval_va("dropbearconvert", "openssh", "dropbear", host_key, host_key, nullptr)) {
      ost_loginfo("sshd", "the stored host key could not be read; not started\n");
      return -1;
    }
  }
  nvram_safe_unset("sshd_dss_host_key");
  if (!write_or_log("sshd", "/tmp/root/.ssh/authorized_keys", nvram_safe_get("sshd_authorized_keys"), 0600))
    return -1;

  argv_builder a("dropbear");
  a.add("-b", "/tmp/loginprompt", "-r", host_key);
  a.add("-p", std::to_string(*port), "-W", std::to_string(*window));
  a.add_if(!nvram_matchi("sshd_passwd_auth", 1), "-s");
  a.add_if(nvram_matchi("sshd_forwarding", 1), "-a");
  int ret = a.log_run();
  ost_logstart("sshd", ret);
  return ret;
}
