#!/usr/bin/env bash
# Twenty `service firewall restart` at once against one restart, inside a
# router sandbox with a tenth of the full forward list: the ratio says how
# many single runs' worth of work the burst costs (the web interface and
# hotplug can fire restarts together at boot).
# Usage: bench/firewall_restarts.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-$PWD/build/default}
pid=$(sandbox/sbx up "$build")
trap 'sandbox/sbx down "$pid"' EXIT INT TERM
in_box() { sandbox/sbx exec "$pid" -- "$@"; }

in_box sh -c '
for c in insmod rmmod modprobe vconfig wrtbwmon ifconfig; do
  printf "#!/bin/sh\nexit 0\n" > /sbx/rec/$c; chmod 755 /sbx/rec/$c; done
ip link set lo up; ip link add eth1 type veth peer name eth1p; ip link add br0 type bridge
for kv in wk_mode=gateway filter=on wan_proto=dhcp wan_ifname=eth1 wan_ipaddr=203.0.113.5 \
  lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 sfe=0 ipv6_enable=0; do
  nvram set "$kv"; done
fs=""; i=0; while [ $i -lt 50 ]; do fs="$fs s$i>on>tcp>$((10000 + i))>192.168.1.$((i % 200 + 20))>80"; i=$((i+1)); done
nvram set "forward_spec=$fs"
printf "#!/bin/sh\nfor i in \$(seq 20); do /sbin/service firewall restart >/dev/null 2>&1 & done; wait\n" > /tmp/burst
chmod 755 /tmp/burst
/sbin/service firewall start >/dev/null 2>&1
hyperfine -N --warmup 2 --runs 15 --style basic --export-json /tmp/r.json \
  "/sbin/service firewall restart" "/tmp/burst" >/dev/null 2>&1
python3 -c "
import json
r = {x[\"command\"]: x[\"mean\"] for x in json.load(open(\"/tmp/r.json\"))[\"results\"]}
one = r[\"/sbin/service firewall restart\"]
print(f\"one restart     {one * 1000:8.1f} ms\")
burst = r[\"/tmp/burst\"]
print(f\"20 at once      {burst * 1000:8.1f} ms  {burst / one:5.2f} x one\")
"'
