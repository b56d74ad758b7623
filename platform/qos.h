// The QoS library: marks of the shaper's classes, the class trees on the
// shaped devices, and the per-client service rules. Rates are in kbit/s.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The QoS mark of a number (a priority level or a client class plus an
// offset): its own bit field of the 32-bit mark, bits 21-31, clear of the
// WAN mark 0x100000 and of the FORWARD and HOTSPOT fields. The text is
// "value/mask" (at most 21 characters); nullptr past the field's room.
constexpr unsigned qos_mark_shift = 21;
constexpr unsigned qos_mark_max = 0x7ff;
const char *qos_nfmark(char *buf, size_t size, unsigned number);
// Value (part 1) or mask (part 2) of the mark of class number as tc's u32
// "match mark" takes them: "0x1400000", "0xffe00000".
const char *get_tcfmark(char *buf, unsigned number, int part);

// The five priority classes under root "1:", top first.
constexpr int qos_classes[] = {100, 10, 20, 30, 40};
bool is_qos_level(long long level);

// type "htb" or "hfsc"; device may be "xx" (no WAN port: only the IMQ
// devices are shaped); second "imq1" or nullptr. Each device gets root 1:,
// parent 1:1 at its link rate (uplink on the device and on imq1, downlink on
// imq0), the five classes with shares by priority and ceilings at the link
// rate, and aqd as the leaf of each (a refused leaf is logged, the class
// keeps HTB's default). Unclassified traffic goes to 1:30.
void init_qos(const char *type, int uplink, int downlink, const char *device, int mtu, const char *imq,
              const char *aqd, const char *second);
void deinit_qos(const char *device, const char *imq, const char *second);
// Small ACKs of the device into 1:100.
void init_ackprio(const char *device);

// The classes of one client, on every device init_qos shaped: parent
// 1:<base> with ceiling i1 (upload: device, imq1) or i2 (download: imq0),
// i3 the ceiling on imq1 when given, 0 meaning the link rate; i4 the
// client's priority level (one of qos_classes, 0 for 30), its HTB priority.
// Under it 1:<base+1> for the client's services of level 100, 10 or 20 and
// 1:<base+3> for the rest of its traffic, each picked by the mark of its
// number. False, logged, when base+3 is past the mark field.
bool add_client_classes(unsigned base, int i1, int i2, int i3, int i4);
// The number whose mark a client's service of level gets: base+1 or base+3.
unsigned client_service_number(unsigned base, int level);
// Per-client service rules: packets of the client (by MAC, by address, or
// passing through chain) that match the service get the mark of
// client_service_number. kind and ports as in svqos_svcs; the port rules only
// (the library has no DPI). ipv6: also with ip6tables.
void add_client_mac_srvfilter(const char *name, const char *kind, const char *ports, int level, unsigned base,
                              const char *mac, bool ipv6);
void add_client_ip_srvfilter(const char *name, const char *kind, const char *ports, int level, unsigned base,
                             const char *address);
void add_client_dev_srvfilter(const char *name, const char *kind, const char *ports, int level, unsigned base,
                              const char *chain, bool ipv6);

// "iptables -t mangle WORDS..." (ip6tables when v6), output silenced: the
// deletes before each add fail when there is nothing to delete.
int qos_mangle(bool v6, const std::vector<std::string> &words);
