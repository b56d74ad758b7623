// Board facts: the board code, flash partitions, LEDs, GPIO pins, radios,
// switch ports and hardware hashes.
#pragma once
#include <string>
#include <string_view>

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

int getdevicecount(void);  // radios the kernel knows (phys in /sys/class/ieee80211)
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
