// Board facts: the board code, flash partitions, LEDs, GPIO pins, radios,
// switch ports and hardware hashes.
#pragma once
#include <string>
#include <string_view>

// The boards this platform tells apart, each named once here: the name
// that OST_BOARD carries, and the code getRouterBrand gives. Boards of one
// code share what callers test the code for.
namespace board_name {
inline constexpr char avila_gw2355[] = "Gateworks Avila GW2355";
inline constexpr char avila_gw2345[] = "Gateworks Avila GW2345";
inline constexpr char avila_gw2348[] = "Gateworks Avila GW2348-4";
inline constexpr char cambria_gw2358[] = "Gateworks Cambria GW2358-4";
inline constexpr char cambria_gw2350[] = "Gateworks Cambria GW2350";
inline constexpr char avila[] = "Gateworks Avila";
inline constexpr char cambria[] = "Gateworks Cambria";
inline constexpr char pronghorn_metro[] = "ADI Engineering Pronghorn Metro";
inline constexpr char pronghorn[] = "ADI Engineering Pronghorn";
inline constexpr char coyote[] = "ADI Engineering Coyote";
inline constexpr char nslu2[] = "Linksys NSLU2";
inline constexpr char wg302[] = "Netgear WG302";
inline constexpr char wrv54g[] = "Linksys WRV54G";
inline constexpr char wp188[] = "Compex WP188";
inline constexpr char generic[] = "Intel IXP4xx";
}  // namespace board_name
enum board_code {
  BOARD_GENERIC = 10500,
  BOARD_SINGLE_PORT = 10511,  // NSLU2: one Ethernet port, ixp0
  BOARD_PRONGHORN = 10520,
  BOARD_PRONGHORN_METRO = 10521,
  BOARD_COYOTE = 10522,
  BOARD_WP188 = 10530,
  BOARD_AVILA = 11020,
  BOARD_KENDIN_SWITCH = 11023,  // Avila GW2355 and GW2345: a Kendin KS8995M switch on SPI
  BOARD_AVILA_GW2348 = 11024,
  BOARD_CAMBRIA = 11030,
  BOARD_CAMBRIA_GW2358 = 11031,
  BOARD_CAMBRIA_GW2350 = 11032,
  BOARD_RADIO_LAN_MAC = 15895,  // WG302: the LAN MAC derived from the radio's
  BOARD_PCI_WAN_MAC = 48409,    // WRV54G: the WAN MAC kept with the PCI Ethernet device
};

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

// A customer-premises unit (an outdoor client): no IXP4xx board tells it by
// its hardware, so the unit's image stores cpe_board 1 in its defaults.
int iscpe(void);
// Radios the kernel knows: phys in /sys/class/ieee80211, or the
// wireless-extensions parents /proc/sys/dev/wifiN when there are more.
int getdevicecount(void);
// Hardware types as the board code distinguishes them; IXP4xx boards are
// all of one type.
enum { HW_IXP4XX = 0, HW_BCM4702 = 6 };
int check_hw_type(void);
int check_now_boot(void);   // booted by a CFE "now" loader; never on IXP4xx
void setWifiPass(void);     // the factory Wi-Fi key, on boards that carry one
void del_wds_wsec(int unit, int which);

const char *get_wdev(void);               // the wireless device ("wifi0")
int get_wl_instance(const char *ifname);  // N of "wlN"/"wlanN", -1 else
// Switch port numbers: logical 0..5 (5 the CPU port) to the board's.
void getPortMapping(int *ports);
