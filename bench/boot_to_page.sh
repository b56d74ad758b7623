#!/usr/bin/env bash
# Boot to first page: from the start of the router's boot (devinit, sysinit,
# post_sysinit, init_start from an empty store) to the LAN client's first
# page fetched from the ISP through the router, over repeated runs of a
# fresh router in a box (sandbox/box-net). Also notes when the boot steps
# returned, when wanup became 1 and when the client held its lease, to show
# where the time goes. Run as root.
# Usage: bench/boot_to_page.sh [BUILD_DIR] [RUNS]   (defaults build/default, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/default}" && pwd)
runs=${2:-5}

source sandbox/box-net
trap 'box_down' EXIT
trap 'exit 130' INT TERM HUP

now() { date +%s.%N; }
rel() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

printf '%-4s %8s %8s %8s %8s\n' run boot wanup lease page
results=()
for ((run = 1; run <= runs; run++)); do
  box_up "$build" >/dev/null
  box_role "$BOX_CLIENT" client
  t0=$(now)
  box_boot "$BOX_ROUTER" >/dev/null 2>&1
  t_boot=$(now)
  t_wan= t_lease= t_page=
  # Polled from the host every 0.1 s, for at most 60 s.
  for ((i = 0; i < 600; i++)); do
    [ -z "$t_wan" ] && [ "$(box_in "$BOX_ROUTER" nvram get wanup)" = 1 ] && t_wan=$(now)
    [ -z "$t_lease" ] && box_in "$BOX_CLIENT" test -s /tmp/lease && t_lease=$(now)
    if box_in "$BOX_CLIENT" curl -s -o /dev/null --connect-timeout 1 -m 2 http://www.isp.example/; then
      t_page=$(now)
      break
    fi
    sleep 0.1
  done
  box_down
  [ -n "$t_page" ] || { echo "run $run: no page within 60 s" >&2; exit 1; }
  printf '%-4s %8s %8s %8s %8s\n' "$run" "$(rel "$t0" "$t_boot")" "$(rel "$t0" "${t_wan:-$t_page}")" \
    "$(rel "$t0" "${t_lease:-$t_page}")" "$(rel "$t0" "$t_page")"
  results+=("$(rel "$t0" "$t_page")")
done
printf '%s\n' "${results[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "boot to first page: median %.2f s, min %.2f s, max %.2f s over %d runs\n", m, v[1], v[NR], NR }'
