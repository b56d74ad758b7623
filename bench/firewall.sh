#!/usr/bin/env bash
# Cost of a firewall build against loading its rule file, inside a router
# sandbox: a large configuration (500 port forwards, 250 range forwards,
# 100 one-to-one entries, 50 triggers) and one a tenth of its size. The
# build runs with iptables-restore replaced by a stand-in that only exits,
# the load is the real iptables-restore on the same file (less the lines of
# modules the test kernel lacks); peak memory of the build from GNU time.
# Usage: bench/firewall.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-$PWD/build/default}
pid=$(sandbox/sbx up "$build")
trap 'sandbox/sbx down "$pid"' EXIT INT TERM
in_box() { sandbox/sbx exec "$pid" -- "$@"; }

in_box sh -c '
for c in insmod rmmod modprobe vconfig wrtbwmon ifconfig; do
  printf "#!/bin/sh\nexit 0\n" > /tmp/stub && install -m 755 /tmp/stub /usr/local/sbin/$c; done
ip link set lo up; ip link add eth1 type veth peer name eth1p; ip link add br0 type bridge
for kv in wk_mode=gateway filter=on wan_proto=dhcp wan_ifname=eth1 wan_ipaddr=203.0.113.5 \
  lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 sfe=0 ipv6_enable=0; do
  nvram set "$kv"; done'

configure() {  # scale: 10 = full size, 1 = a tenth
  in_box sh -c '
  s=$1; fs=""; fp=""; fi=""; pt=""
  i=0; while [ $i -lt $((50 * s)) ]; do fs="$fs s$i>on>tcp>$((10000 + i))>192.168.1.$((i % 200 + 20))>80"; i=$((i+1)); done
  i=0; while [ $i -lt $((25 * s)) ]; do fp="$fp r$i>on>both>$((20000 + i * 10))>$((20000 + i * 10 + 5))>$((i % 200 + 20))"; i=$((i+1)); done
  i=0; while [ $i -lt $((10 * s)) ]; do fi="$fi o$i>on>198.51.$((i / 250)).$((i % 250 + 1))>192.168.1.$((i % 200 + 20))"; i=$((i+1)); done
  i=0; while [ $i -lt $((5 * s)) ]; do pt="$pt t$i>on>tcp>$((30000 + i))>$((30000 + i))>$((40000 + i))>$((40000 + i))"; i=$((i+1)); done
  nvram set "forward_spec=$fs"; nvram set "forward_port=$fp"; nvram set "forward_ip=$fi"; nvram set "port_trigger=$pt"' sh "$1"
}

measure() {
  configure "$1"
  in_box sh -c '
  real=/usr/sbin/iptables-nft-restore
  rm -f /usr/sbin/iptables-restore; printf "#!/bin/sh\nexit 0\n" > /usr/sbin/iptables-restore; chmod 755 /usr/sbin/iptables-restore
  /sbin/service firewall start >/dev/null 2>&1
  grep -Ev "TRIGGER|IMQ|webstr" /tmp/.ipt > /tmp/load.ipt
  echo "lines in /tmp/.ipt: $(wc -l < /tmp/.ipt)"
  hyperfine -N --warmup 2 --runs 15 --style basic --export-markdown /tmp/fw.md \
    "/sbin/service firewall start" "$real /tmp/load.ipt"
  cat /tmp/fw.md
  /usr/bin/time -v /sbin/service firewall start 2>&1 >/dev/null | grep "Maximum resident"'
}

echo "== full size"; measure 10
echo "== a tenth"; measure 1
