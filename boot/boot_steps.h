// Steps that several boot services share.
#pragma once

// Driver detection on one bus: 1 when a driver was loaded.
int detect_pci_drivers(void);
int detect_usb_drivers(void);
// Preinit script, conntrack limits and TCP congestion control.
void set_kernel_net_params(void);
