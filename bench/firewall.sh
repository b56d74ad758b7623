#!/usr/bin/env bash
# Cost of `service firewall start` against loading its rule file, inside a
# router sandbox, at full size (500 port forwards, 250 range forwards, 100
# one-to-one entries, 50 triggers: about 900 forwards) and at a tenth of it.
# In the same hyperfine run: the whole start (the real check, save and load
# into the sandbox's kernel), the text build alone (the start of a test
# build told by RC_FW_TEST_TEXT_ONLY to stop once /tmp/.ipt is written) and
# the real iptables-restore of the same loadable text; each as a ratio to
# the load. Then the build's peak RSS (GNU time) and the processes it forks
# (strace). Board commands are stubs first on the sandbox's PATH. Run with
# each iptables back end (the sandbox's own alternatives: nft, Debian's
# default, and legacy, the router's). Last, twenty concurrent restarts
# against one.
# Usage: bench/firewall.sh [BUILD_DIR]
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
  /sbin/service firewall start >/dev/null 2>&1
  # What the program loads on this kernel: the file less the lines of the
  # extensions it lacks.
  grep -Ev -- "-j (TRIGGER|IMQ)( |\$)|-m webstr " /tmp/.ipt > /tmp/load.ipt
  echo "lines in /tmp/.ipt: $(wc -l < /tmp/.ipt), loaded: $(wc -l < /tmp/load.ipt)"
  hyperfine -N --warmup 2 --runs 20 --style basic --export-json /tmp/fw.json \
    "/sbin/service firewall start" "env RC_FW_TEST_TEXT_ONLY=1 /sbin/service firewall start" \
    "iptables-restore /tmp/load.ipt" >/dev/null 2>&1
  python3 -c "
import json
r = {x[\"command\"]: x[\"mean\"] for x in json.load(open(\"/tmp/fw.json\"))[\"results\"]}
load = r[\"iptables-restore /tmp/load.ipt\"]
for name, cmd in ((\"whole start\", \"/sbin/service firewall start\"),
                  (\"text build\", \"env RC_FW_TEST_TEXT_ONLY=1 /sbin/service firewall start\"),
                  (\"real load\", \"iptables-restore /tmp/load.ipt\")):
    print(f\"{name:12s} {r[cmd] * 1000:8.1f} ms  {r[cmd] / load:5.2f} x load\")
"
  /usr/bin/time -v /sbin/service firewall start 2>&1 >/dev/null | sed -n "s/^\tMaximum resident set size (kbytes): /peak RSS of the start (kB): /p"
  strace -f -qq -e trace=execve -e status=successful -o /tmp/st /sbin/service firewall start >/dev/null 2>&1
  echo "processes forked by the start: $(($(grep -c execve /tmp/st) - 1))"
  grep -o "execve(\"[^\"]*\"" /tmp/st | sed "s/execve(\"//; s/\"//" | sort | uniq -c | sort -rn | sed "s/^/  /"'
}

for backend in nft legacy; do
  in_box update-alternatives --set iptables /usr/sbin/iptables-$backend >/dev/null
  echo "=== iptables-$backend, full size"; measure 10
  echo "=== iptables-$backend, a tenth"; measure 1
done

# Twenty restarts at once against one, at a tenth (the web interface and
# hotplug can fire them together at boot): how many single runs' worth of
# work the burst costs.
echo "=== twenty concurrent restarts, iptables-legacy, a tenth"
configure 1
in_box sh -c '
printf "#!/bin/sh\nfor i in \$(seq 20); do /sbin/service firewall restart >/dev/null 2>&1 & done; wait\n" > /tmp/burst
chmod 755 /tmp/burst
/sbin/service firewall start >/dev/null 2>&1
hyperfine -N --warmup 2 --runs 15 --style basic --export-json /tmp/r.json \
  "/sbin/service firewall restart" "/tmp/burst" >/dev/null 2>&1
python3 -c "
import json
r = {x[\"command\"]: x[\"mean\"] for x in json.load(open(\"/tmp/r.json\"))[\"results\"]}
one = r[\"/sbin/service firewall restart\"]
burst = r[\"/tmp/burst\"]
print(f\"one restart     {one * 1000:8.1f} ms\")
print(f\"20 at once      {burst * 1000:8.1f} ms  {burst / one:5.2f} x one\")
"'
