// The platform utility layer: running commands, word lists, logging, crash
// breadcrumbs, processes, modules, kernel settings, interface, WAN and board
// facts. Implemented under platform/.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#define UT_PRINTF(a, b) __attribute__((format(printf, a, b)))
#define UT_SENTINEL __attribute__((sentinel))

// --- running commands ---------------------------------------------------
// Argument vectors, never a shell. Each returns the exit status (a signal
// death counts as 128 + signal), or -1 when the program could not be run.
int eval_va(const char *prog, ...) UT_SENTINEL;
int log_eval_va(const char *prog, ...) UT_SENTINEL;      // logs the line first
int eval_va_silence(const char *prog, ...) UT_SENTINEL;  // output to /dev/null
// argv null-ended; outfile: stdout/stderr go there when not null (">file"
// and "file" truncate, ">>file" appends, "/dev/null" silences); timeout in
// seconds, 0 none (an overrun child is killed: 128 + SIGKILL); with pidp the
// child is not waited for, its pid is stored and 0 returned. The logging
// runners log the words under the program's basename, quoted where needed.
int _evalpid(char *const argv[], const char *outfile, int timeout, pid_t *pidp);
int _log_evalpid(char *const argv[], const char *outfile, int timeout, pid_t *pidp);
// A value that must never appear in a logged command line (a password, a
// key): registered values are shown as "***" by the logging runners.
void log_mask_secret(const char *value);
// The line the logging runners log for argv.
std::string loggable_command(char *const argv[]);
// Shell lines, only for what needs a shell. Every value from a setting or an
// event goes through shquote first.
int sysprintf(const char *fmt, ...) UT_PRINTF(1, 2);
int ost_system(const char *line);
std::string shquote(std::string_view s);  // 'single quoted' for /bin/sh

// --- word lists ---------------------------------------------------------
// Copies the first word of list (separated by any of seps) into word (at
// most size-1 bytes, longer words truncated) and returns a cursor for
// foreach_last; the walk ends when word comes back empty.
const char *foreach_first(const char *list, char *word, const char *seps, size_t size);
const char *foreach_last(const char *cursor, char *word, const char *seps, size_t size);
// Field idx (from 0) of a ">"-separated entry, or nullptr when absent or
// empty; cut to size-1 bytes.
char *getentrybyidx(char *buf, size_t size, const char *entry, int idx);
// The same with any of delims separating fields.
char *getentrybyidx_d(char *buf, size_t size, const char *entry, int idx, const char *delims);

// --- processes ----------------------------------------------------------
pid_t pidof(const char *name);  // -1 when none runs (zombies do not count)
int killall(const char *name, int sig);  // 0 when a process was signalled

// --- modules ------------------------------------------------------------
int insmod(const char *list);  // each of a blank-separated list, in order
int rmmod(const char *list);
int modprobe(const char *name);

// --- kernel settings ----------------------------------------------------
int writeproc(const char *path, const char *value);
int writeprocsys(const char *key, const char *value);     // /proc/sys/<key>
int writeprocsysnet(const char *key, const char *value);  // /proc/sys/net/<key>
int writevaproc(const char *value, const char *fmt, ...) UT_PRINTF(2, 3);
int writestr(const char *path, const char *text);
int writeint(const char *path, int n);
// The file a key names: "net.ipv4.ip_forward" and "net/ipv4/ip_forward"
// both give /proc/sys/net/ipv4/ip_forward; keys with a "/" keep their dots.
std::string procsys_path(const char *key);

// --- logging ------------------------------------------------------------
void ost_loginfo(const char *tag, const char *fmt, ...) UT_PRINTF(2, 3);
// On standard error when level <= the number in /tmp/.debug_level, read
// once per process (missing or 0: nothing).
void ost_debug(int level, const char *fmt, ...) UT_PRINTF(2, 3);
// Under the service's tag: "successfully started" for result 0, else
// "failed to start (status N)".
void ost_logstart(const char *service, int result);

// --- crash breadcrumb ---------------------------------------------------
// A fatal signal appends "rc[PID]: signal N in TEXT" to the crash file
// (/tmp/rc_crash.log), logs "crash: signal N in TEXT" and the process dies
// of that signal.
void airbag_init(void);
void airbag_setpostinfo(const char *text);  // kept up to 127 bytes
void airbag_set_crashfile(const char *path);

// --- text and memory ----------------------------------------------------
int ost_snprintf(char *buf, size_t size, const char *fmt, ...) UT_PRINTF(3, 4);
char *ost_strncat(char *buf, size_t size, const char *text);
void *ost_malloc(size_t size);
// Appends word to the blank-separated list in buf; a word that does not fit
// whole is left out.
char *strspcattach(char *buf, size_t size, const char *word);
char *chomp(char *s);  // strips trailing newlines, CRs and blanks
int f_exists(const char *path);
// Written aside and renamed over path (mode 0644): 0, or -1.
int buf_to_file(const char *path, const char *text);
// A whole (small) file; "" when it cannot be read.
std::string file_to_string(const char *path);

// --- interfaces ---------------------------------------------------------
// Those returning int give 0 on success and -1 on failure, except the
// yes/no tests ifexists and isbridge.
int ifexists(const char *ifname);
int getifcount(const char *prefix);
// Blank-separated interface names starting with prefix ("" for all).
std::string getIfList(const char *prefix);
std::string getIfLists(void);
// The bridge holding ifname; when it is in none yet, the bridge that
// bridgesif assigns it, else lan_ifname, except for the WAN port, bridges
// and interfaces whose "<ifname>_bridged" is 0, which get "". Written into
// buf and returned.
const char *getBridge(const char *ifname, char *buf, size_t size);
int isbridge(const char *ifname);
// flags as given (0 down, 0x1043 up); addr/mask null or "" are left as is.
int ifconfig(const char *ifname, int flags, const char *addr, const char *mask);
int get_hwaddr(const char *ifname, char *buf, size_t size);  // "aa:bb:...", size >= 18
int set_hwaddr(const char *ifname, const char *mac);  // takes it down meanwhile
// "aa:bb:cc:dd:ee:ff" (either case) to six bytes: 0, or -1 for other text.
int ether_atoe(const char *a, unsigned char *e);
char *ether_etoa(const unsigned char *e, char *a);  // a: 18 bytes, lower case
int route_add(const char *ifname, int metric, const char *dst, const char *gateway, const char *genmask);
int route_del(const char *ifname, int metric, const char *dst, const char *gateway, const char *genmask);
int br_set_port_prio(const char *bridge, const char *port, int prio);
int br_set_port_hairpin(const char *bridge, const char *port, int on);
// The kernel has no per-port STP switch: on asks for STP on the bridge,
// off changes nothing.
int br_set_port_stp(const char *bridge, const char *port, int on);
int br_set_path_cost(const char *bridge, const char *port, int cost);
// "192.168.1.1/24" for an interface's IPv4 address, "" when it has none.
std::string get_ipfrominterface(const char *ifname);

// --- addresses ----------------------------------------------------------
// Addresses and masks in network byte order, as in struct in_addr.
// "a.b.c.d/n": 0, or -22 (-EINVAL) for text that is not that.
int inet_cidr_to_addr(const char *cidr, unsigned *addr, unsigned *mask);
unsigned inet_netaddr_of(unsigned addr, unsigned mask);
unsigned inet_bcastaddr_of(unsigned net, unsigned mask);
std::string inet_addr_to_cidr(unsigned addr, unsigned mask);  // "a.b.c.d/n"
// Prefix length of a dotted mask; the leading ones of a non-contiguous one,
// 0 for text that is no address.
int getmask(const char *netmask);

// --- WAN facts ----------------------------------------------------------
// "ppp0" for PPP methods, "wwan0" for a QMI, direct-IP or MBIM modem,
// "br0" with the WAN disabled, else wan_ifname. Written into buf.
const char *safe_get_wan_face(char *buf, size_t size);
const char *get_wan_ipaddr(void);  // "0.0.0.0" when there is none
int wanactive(const char *addr);   // the WAN is on and addr is a real address

// --- board facts --------------------------------------------------------
// The board code, known once per process from /proc/cpuinfo (or a stored
// OST_BOARD), which is set to the board's name.
int getRouterBrand(void);
const char *getRouterName(void);
int router_brand_of(const char *cpuinfo, const char *ost_board, const char **name);
int getMTD(const char *name);  // mtd index of a flash partition, -1 none
int mtd_index_of(const char *proc_mtd, const char *name);
// LEDs and actions as the board's ledtool command numbers them.
enum {
  LED_POWER = 0,
  LED_DIAG = 1,
  LED_DMZ = 3,
  LED_CONNECTED = 4,
  LED_BRIDGE = 6,
  LED_VPN = 7,
  LED_SES = 8,
  LED_SES2 = 9,
  LED_WLAN0 = 11,
  LED_WLAN1 = 12,
  LED_WLAN2 = 13,
  LED_WLAN = 16,
  LED_SEC0 = 17,
  LED_SEC1 = 18,
};
enum { LED_ON = 0, LED_OFF = 1, LED_FLASH = 2 };
int led_control(int led, int action);  // ledtool's exit status
int get_gpio(int pin);  // 0 or 1, -1 when the pin cannot be read
int set_gpio(int pin, int value);
int jffs_mounted(void);  // /jffs is a mount point now
int mounted_at(const char *proc_mounts, const char *dir);

// --- firewall marks -----------------------------------------------------
// "value/mask" in hex: QOS owns bits 0-7, FORWARD 8-15, HOTSPOT 16-23; an
// unknown class gets the number itself with the full mask.
const char *get_NFServiceMark(char *buf, size_t size, const char *service, unsigned long mark);

// The time_zone setting (default "UTC0") into /tmp/TZ and this process.
void update_timezone(void);
