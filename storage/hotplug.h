// The disk procedures of storage/hotplug.cc and the name rules they share
// with the other storage sources.
#pragma once
#include <string>
#include <string_view>

// A kernel block device name: "disc", "sd", "sr", "mmcblk" or "nvme", then
// lower-case letters and digits.
bool kernel_block_name(std::string_view name);
// A directory or service name made of letters, digits, "_", "-" and ".".
bool plain_name(std::string_view name);

// The disk-add procedure for "/dev/<name>", or every USB disk when empty.
void usb_add_ufd(const std::string &device);
// Mounts device (type from disktype) under name: 0 when mounted.
int usb_add_ufd_mount(const std::string &device, const char *type, const std::string &name);
void usb_remove_ufd(const std::string &device);
