// Platform pieces that boot relies on: the factory defaults, the walk over
// the kernel's settings, password and fingerprint hashes, radio and board
// facts. Implemented in platform/boot_*.cc.
#pragma once
#include <string>
#include <string_view>

// --- factory defaults ---------------------------------------------------
struct nvram_tuple {
  const char *name;
  const char *value;
};
// The platform's factory defaults, ended by an entry with a null name.
const nvram_tuple *load_defaults(void);
void free_defaults(const nvram_tuple *table);
// The factory credentials, MD5-crypt hashes of the user name and password.
const char *default_user_hash(void);
const char *default_passwd_hash(void);

// --- kernel settings ----------------------------------------------------
// Walks every writable setting under /proc/sys and calls cb with its
// directory, the store key that may override it, its file name and mode.
// Keys are named as sysctl(8) names settings: the path below /proc/sys with
// "/" as ".", and a "." inside one path element ("wlan0.1") as "/", so
// /proc/sys/net/ipv4/conf/wlan0.1/forwarding is "net.ipv4.conf.wlan0/1.forwarding".
using sysctl_callback = void (*)(const char *dir, const char *key, const char *file, int mode);
void sysctl_apply(int mode, sysctl_callback cb);
// The key sysctl_apply gives the setting at path below /proc/sys ("net/ipv4/ip_forward").
std::string sysctl_key(std::string_view path);

// --- hashes -------------------------------------------------------------
// MD5-crypt ("$1$" salt "$" hash, 34 characters) of text with a fresh
// random salt; "" when the system's crypt library refuses.
std::string zencrypt(const char *text);
// Lower-case hex SHA-1 (40 characters) of text, or of a file's contents
// ("" when the file cannot be read).
std::string hash_string(std::string_view text);
std::string hash_file_string(const char *path);

// --- radios and board ---------------------------------------------------
int getdevicecount(void);  // radios the kernel knows (phys in /sys/class/ieee80211)
// Hardware types as the board code distinguishes them; IXP4xx boards are
// all of one type.
enum { HW_IXP4XX = 0, HW_BCM4702 = 6 };
int check_hw_type(void);
int check_now_boot(void);   // booted by a CFE "now" loader; never on IXP4xx
void setWifiPass(void);     // the factory Wi-Fi key, on boards that carry one
void del_wds_wsec(int unit, int which);
int set_ip_forward(char c);  // '1' on, '0' off
