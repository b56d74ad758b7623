// Kernel settings: /proc writers, the walk over /proc/sys, modules, IP
// forwarding, firewall marks and the time zone.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#define UT_PRINTF(a, b) __attribute__((format(printf, a, b)))

int writeproc(const char *path, const char *value);
int writeprocsys(const char *key, const char *value);     // /proc/sys/<key>
int writeprocsysnet(const char *key, const char *value);  // /proc/sys/net/<key>
int writevaproc(const char *value, const char *fmt, ...) UT_PRINTF(2, 3);
int writestr(const char *path, const char *text);
int writeint(const char *path, int n);
// The file a key names: "net.ipv4.ip_forward" and "net/ipv4/ip_forward"
// both give /proc/sys/net/ipv4/ip_forward; keys with a "/" keep their dots.
std::string procsys_path(const char *key);

// Walks every writable setting under /proc/sys and calls cb with its
// directory, the store key that may override it, its file name and mode.
// Keys are named as sysctl(8) names settings: the path below /proc/sys with
// "/" as ".", and a "." inside one path element ("wlan0.1") as "/", so
// /proc/sys/net/ipv4/conf/wlan0.1/forwarding is "net.ipv4.conf.wlan0/1.forwarding".
using sysctl_callback = void (*)(const char *dir, const char *key, const char *file, int mode);
void sysctl_apply(int mode, sysctl_callback cb);
// The key sysctl_apply gives the setting at path below /proc/sys ("net/ipv4/ip_forward").
std::string sysctl_key(std::string_view path);

int set_ip_forward(char c);  // '1' on, '0' off

int insmod(const char *list);  // each of a blank-separated list, in order
int rmmod(const char *list);
int modprobe(const char *name);

// "value/mask" in hex: QOS owns bits 0-7, FORWARD 8-15, HOTSPOT 16-23; an
// unknown class gets the number itself with the full mask.
const char *get_NFServiceMark(char *buf, size_t size, const char *service, unsigned long mark);

// The time_zone setting (default "UTC0") into /tmp/TZ and this process.
void update_timezone(void);
