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
// truncates, ">>file" appends, "/dev/null" silences); timeout in seconds, 0
// none; with pidp the child is not waited for and its pid is stored.
int _evalpid(char *const argv[], const char *outfile, int timeout, pid_t *pidp);
int _log_evalpid(char *const argv[], const char *outfile, int timeout, pid_t *pidp);
// A value that must never appear in a logged command line (a password, a
// key): registered values are shown as "***" by the logging runners.
void log_mask_secret(const char *value);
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
// Field idx (from 0) of a ">"-separated entry, or nullptr when absent.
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

// --- logging ------------------------------------------------------------
void ost_loginfo(const char *tag, const char *fmt, ...) UT_PRINTF(2, 3);
// Shown when level <= the setting console_debug_level (default 0: nothing).
void ost_debug(int level, const char *fmt, ...) UT_PRINTF(2, 3);
void ost_logstart(const char *service, int result);

// --- crash breadcrumb ---------------------------------------------------
void airbag_init(void);
void airbag_setpostinfo(const char *text);

// --- text and memory ----------------------------------------------------
int ost_snprintf(char *buf, size_t size, const char *fmt, ...) UT_PRINTF(3, 4);
char *ost_strncat(char *buf, size_t size, const char *text);
void *ost_malloc(size_t size);
// Appends word to the blank-separated list in buf, bounded by size.
char *strspcattach(char *buf, size_t size, const char *word);
char *chomp(char *s);
int f_exists(const char *path);
int buf_to_file(const char *path, const char *text);

// --- interfaces ---------------------------------------------------------
int ifexists(const char *ifname);
int getifcount(const char *prefix);
// Blank-separated interface names starting with prefix ("" for all).
std::string getIfList(const char *prefix);
std::string getIfLists(void);
// The bridge holding ifname, or "" when none; written into buf too.
const char *getBridge(const char *ifname, char *buf, size_t size);
int isbridge(const char *ifname);
int ifconfig(const char *ifname, int flags, const char *addr, const char *mask);
int get_hwaddr(const char *ifname, char *buf, size_t size);  // "aa:bb:..."
int set_hwaddr(const char *ifname, const char *mac);
int route_add(const char *ifname, int metric, const char *dst, const char *gateway, const char *genmask);
int route_del(const char *ifname, int metric, const char *dst, const char *gateway, const char *genmask);
int br_set_port_prio(const char *bridge, const char *port, int prio);
int br_set_port_hairpin(const char *bridge, const char *port, int on);
int br_set_port_stp(const char *bridge, const char *port, int on);
int br_set_path_cost(const char *bridge, const char *port, int cost);
// "address/mask" text of an interface's first IPv4 address.
std::string get_ipfrominterface(const char *ifname);

// --- addresses ----------------------------------------------------------
// Each returns 0, or -22 (-EINVAL) for text that is not an address.
int inet_cidr_to_addr(const char *cidr, unsigned *addr, unsigned *mask);
unsigned inet_netaddr_of(unsigned addr, unsigned mask);
unsigned inet_bcastaddr_of(unsigned net, unsigned mask);
std::string inet_addr_to_cidr(unsigned addr, unsigned mask);
int getmask(const char *netmask);  // prefix length of a dotted mask

// --- WAN facts ----------------------------------------------------------
const char *safe_get_wan_face(char *buf, size_t size);
const char *get_wan_ipaddr(void);
int wanactive(const char *addr);

// --- board facts --------------------------------------------------------
int getRouterBrand(void);
const char *getRouterName(void);
int getMTD(const char *name);  // mtd index of a flash partition, -1 none
int led_control(int led, int action);
int get_gpio(int pin);
int set_gpio(int pin, int value);
int jffs_mounted(void);

// --- firewall marks -----------------------------------------------------
const char *get_NFServiceMark(char *buf, size_t size, const char *service, unsigned long mark);

void update_timezone(void);
