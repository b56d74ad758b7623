#!/usr/bin/env bash
# Boot to first page: from the start of the router's boot (devinit, sysinit,
# post_sysinit, init_start from an empty store) to the LAN client's first
# page fetched from the ISP through the router, over repeated runs of a
# fresh router in a box (sandbox/box-net), against an ISP whose DHCP server
# pings an address before offering it (dnsmasq's default, 3 s) and one that
# answers at once. Broken down by step: when each boot step returned, when
# the WAN lease arrived (wan_ipaddr set), when wanup became 1, when the
# client saw carrier, when the router's dnsmasq was first running (its
# first start, before the WAN's), when it began its ping check for the
# client's address, when the client held its lease, and the first page. The
# events are noted inside the sandboxes every 20 ms, so the host's polling
# does not add to them. Run as root.
#
# Usage: bench/boot_to_page.sh [BUILD_DIR] [RUNS] [ISP...]
#   defaults build/default, 5 runs, ISPs "ping no-ping"
#   BENCH_LOGS=DIR keeps each run's router syslog and event files there.
#   BENCH_SET="KEY=VALUE ..." sets these in the router's store before
#   init_start (its factory defaults are in by then), to measure what a setting would change (e.g. dnsmasq_options=no-ping).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
isps=("$@")
[ ${#isps[@]} -gt 0 ] || isps=(ping no-ping)
logs=${BENCH_LOGS:-}
[ -z "$logs" ] || mkdir -p "$logs"

source sandbox/box-net
trap 'box_down' EXIT
trap 'exit 130' INT TERM HUP

now() { date +%s.%N; }

# Watchers, started inside the sandboxes before the boot; each notes
# "EVENT TIME" lines in /sbx/bench.events once per event.
router_watch='
t() { date +%s.%N; }
end=$(($(date +%s) + 60)) lease= up= ping= dns=
while [ "$(date +%s)" -lt $end ] && { [ -z "$up" ] || [ -z "$ping" ]; }; do
  if [ -z "$lease" ]; then
    case $(nvram get wan_ipaddr 2>/dev/null) in "" | 0.0.0.0) ;; *) lease=1 && echo "wan_lease $(t)" ;; esac
  fi
  [ -z "$up" ] && [ "$(nvram get wanup 2>/dev/null)" = 1 ] && up=1 && echo "wanup $(t)"
  [ -z "$dns" ] && pidof dnsmasq >/dev/null && dns=1 && echo "dnsmasq $(t)"
  [ -z "$ping" ] && ip -4 neigh show nud incomplete 2>/dev/null | grep -q "^192\.168\.1\." && ping=1 && echo "ping_check $(t)"
  sleep 0.02
done >>/sbx/bench.events'
client_watch='
t() { date +%s.%N; }
end=$(($(date +%s) + 60)) carrier= lease=
while [ "$(date +%s)" -lt $end ]; do
  [ -z "$carrier" ] && [ "$(cat /sys/class/net/eth0/carrier 2>/dev/null)" = 1 ] && carrier=1 && echo "carrier $(t)"
  [ -z "$lease" ] && [ -s /tmp/lease ] && lease=1 && echo "client_lease $(t)"
  if [ -n "$lease" ] && curl -s -o /dev/null --connect-timeout 1 -m 2 http://www.isp.example/; then
    echo "page $(t)"
    break
  fi
  sleep 0.02
done >>/sbx/bench.events'
watch() { box_in "$1" setsid -f sh -c "$2" </dev/null >/dev/null 2>&1; }

events=(devinit sysinit post_sysinit init_start wan_lease wanup carrier dnsmasq ping_check client_lease page)
table=$(mktemp) failed=$(mktemp)
trap 'box_down; rm -f "$table" "$failed"' EXIT

for isp in "${isps[@]}"; do
  echo "== ISP: $isp (seconds since the boot began; - = not seen)"
  printf '%-4s' run
  printf ' %12s' "${events[@]}"
  echo
  for ((run = 1; run <= runs; run++)); do
    box_up "$build" >/dev/null
    if [ "$isp" = no-ping ]; then box_role "$BOX_ISP" isp-dhcp start no-ping; fi
    box_role "$BOX_CLIENT" client
    watch "$BOX_ROUTER" "$router_watch"
    watch "$BOX_CLIENT" "$client_watch"
    t0=$(now)
    steps=""
    for s in devinit sysinit post_sysinit init_start; do
      # As box_boot: no radio driver to wait for on this board.
      if [ "$s" = init_start ]; then for kv in noath11k=1 ${BENCH_SET:-}; do box_in "$BOX_ROUTER" nvram set "$kv"; done; fi
      box_in "$BOX_ROUTER" service "$s" start >/dev/null 2>&1
      steps+="$s $(now)"$'\n'
    done
    # A run without a page is counted and shown, not averaged in.
    box_wait 60 box_in "$BOX_CLIENT" grep -q '^page ' /sbx/bench.events || echo "$isp" >>"$failed"
    all=$(printf '%s' "$steps"; box_in "$BOX_ROUTER" cat /sbx/bench.events; box_in "$BOX_CLIENT" cat /sbx/bench.events)
    if [ -n "$logs" ]; then
      box_in "$BOX_ROUTER" cat /sbx/syslog >"$logs/$isp.$run.syslog"
      printf '%s\n' "$all" >"$logs/$isp.$run.events"
    fi
    box_down
    printf '%s\n' "$all" | awk -v t0="$t0" -v run="$run" -v isp="$isp" -v names="${events[*]}" '
      { at[$1] = $2 - t0 }
      END {
        n = split(names, e, " ")
        printf "%-4s", run
        for (i = 1; i <= n; i++) {
          if (e[i] in at) { printf " %12.2f", at[e[i]]; print isp, e[i], run, at[e[i]] >> "'"$table"'" }
          else printf " %12s", "-"
        }
        printf "\n"
      }'
  done
done

for isp in "${isps[@]}"; do
  n=$(grep -cx -- "$isp" "$failed" || true)
  [ "$n" = 0 ] || echo "ISP $isp: $n of $runs runs saw no page within 60 s (their events are in the summary)"
done
# Per ISP and event: runs, min, median, max; then the same for the spans
# between the events that carry the time.
echo
echo "== summary over runs: time since the boot began (s)"
printf '%-8s %-26s %5s %7s %7s %7s\n' isp event runs min median max
spans="init_start:wan_lease wan_lease:wanup carrier:dnsmasq dnsmasq:ping_check ping_check:client_lease client_lease:page"
awk -v order="${events[*]}" -v isps="${isps[*]}" -v spans="$spans" '
  function stats(list, label, isp,    v, n, i, j, t, m) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    printf "%-8s %-26s %5d %7.2f %7.2f %7.2f\n", isp, label, n, v[1], m, v[n]
  }
  { vals[$1, $2] = vals[$1, $2] " " $4; at[$1, $2, $3] = $4; if ($3 > last) last = $3 }
  END {
    ni = split(isps, I, " "); ne = split(order, E, " "); ns = split(spans, S, " ")
    for (a = 1; a <= ni; a++) for (b = 1; b <= ne; b++)
      if ((I[a], E[b]) in vals) stats(vals[I[a], E[b]], E[b], I[a])
    print ""
    print "== summary over runs: spans between events (s)"
    printf "%-8s %-26s %5s %7s %7s %7s\n", "isp", "span", "runs", "min", "median", "max"
    for (a = 1; a <= ni; a++) for (c = 1; c <= ns; c++) {
      split(S[c], p, ":"); list = ""
      for (r = 1; r <= last; r++)
        if ((I[a], p[1], r) in at && (I[a], p[2], r) in at) list = list " " (at[I[a], p[2], r] - at[I[a], p[1], r])
      if (list != "") stats(list, p[1] "->" p[2], I[a])
    }
  }' "$table"
