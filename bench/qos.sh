#!/usr/bin/env bash
# The shaper inside a router sandbox: `service qos start` with 0, 25 and 100
# IP client records (and four services) as a ratio to the start with none,
# with the commands each start runs; then the rates iperf3 measures through
# the shaper at 2, 10 and 50 Mbit/s, upload and download (5 s, the first
# second left out), as a ratio to the setting. The ISP is a network
# namespace inside the sandbox with the iperf3 server. Board commands are
# stubs; "insmod imq" makes the IFB devices and the WAN port's redirect.
# Usage: bench/qos.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-$PWD/build/default}
pid=$(sandbox/sbx up "$build")
trap 'sandbox/sbx down "$pid"' EXIT INT TERM
in_box() { sandbox/sbx exec "$pid" -- "$@"; }

in_box sh -c '
for c in rmmod modprobe ifconfig; do printf "#!/bin/sh\nexit 0\n" > /sbx/rec/$c; chmod 755 /sbx/rec/$c; done
cat > /sbx/rec/insmod <<EOT
#!/bin/sh
[ "\$1" = imq ] || exit 0
ip link add imq0 type ifb 2>/dev/null; ip link add imq1 type ifb 2>/dev/null
tc qdisc add dev eth1 handle ffff: ingress 2>/dev/null &&
tc filter add dev eth1 parent ffff: protocol all prio 1 u32 match u32 0 0 action mirred egress redirect dev imq0
exit 0
EOT
chmod 755 /sbx/rec/insmod
ip link set lo up; ip netns add isp
ip link add eth1 type veth peer name eth0 netns isp
ip addr add 203.0.113.5/24 dev eth1; ip link set eth1 up
ip -n isp link set lo up; ip -n isp addr add 203.0.113.1/24 dev eth0; ip -n isp link set eth0 up
ip netns exec isp iperf3 -s -D >/dev/null 2>&1 </dev/null  # a daemon must not hold the pipe
for kv in wan_proto=dhcp wan_ifname=eth1 wan_ipaddr=203.0.113.5 lan_ifname=br0 sfe=0 ipv6_enable=0 \
  wshaper_enable=1 wshaper_dev=WAN qos_type=0 svqos_aqd=sfq; do nvram set "$kv"; done
nvram set "svqos_svcs=dns udp 53 10 | web tcp 80 20 | mail tcp 25 30 | bulk both 6881:6889 40 |"'

echo "=== service qos start by client records"
for n in 0 25 100; do
  in_box sh -c '
  ips=""; i=0; while [ $i -lt $1 ]; do ips="$ips 192.168.1.$((i + 20)) 1000 4000 0 10 |"; i=$((i+1)); done
  nvram set "svqos_ips=$ips"; nvram set wshaper_uplink=2000; nvram set wshaper_downlink=8000
  hyperfine -N --warmup 1 --runs 3 --style none --export-json /tmp/q$1.json "/sbin/service qos start" >/dev/null 2>&1
  strace -f -qq -e trace=execve -e status=successful -o /tmp/st /sbin/service qos start >/dev/null 2>&1
  echo "$1 $(($(grep -c execve /tmp/st) - 1))" >> /tmp/forks' sh "$n"
done
in_box python3 -c '
import json
forks = dict(l.split() for l in open("/tmp/forks"))
base = json.load(open("/tmp/q0.json"))["results"][0]["mean"]
for n in ("0", "25", "100"):
    m = json.load(open(f"/tmp/q{n}.json"))["results"][0]["mean"]
    print(f"{n:>3} clients  {m * 1000:8.1f} ms  {m / base:5.2f} x none  {forks[n]:>5} commands")'

echo "=== measured rate / setting"
in_box nvram set svqos_ips=
for mbit in 2 10 50; do
  in_box sh -c '
  kbit=$(($1 * 1000)); nvram set wshaper_uplink=$kbit; nvram set wshaper_downlink=$kbit
  /sbin/service qos start >/dev/null 2>&1
  up=$(iperf3 -c 203.0.113.1 -t 5 -O 1 -J | python3 -c "import json,sys; print(json.load(sys.stdin)[\"end\"][\"sum_received\"][\"bits_per_second\"])")
  down=$(iperf3 -c 203.0.113.1 -t 5 -O 1 -J -R | python3 -c "import json,sys; print(json.load(sys.stdin)[\"end\"][\"sum_received\"][\"bits_per_second\"])")
  python3 -c "import sys; k=float(sys.argv[1])*1e6; print(f\"{sys.argv[1]:>3} Mbit/s  upload {float(sys.argv[2])/k:5.3f}  download {float(sys.argv[3])/k:5.3f}\")" "$1" "$up" "$down"' sh "$mbit"
done
