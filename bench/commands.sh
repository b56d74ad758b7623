#!/usr/bin/env bash
# Start-up cost of whole commands as ratios to /bin/true measured in the same
# round, inside a router sandbox holding a 3,000-key store. The program is
# BUILD_DIR's rc; a build without a sandbox of its own (the size preset's,
# build/size) is installed over /sbin/rc of a build/default sandbox, its
# links following it.
#
# Usage: bench/commands.sh [BUILD_DIR] [ROUNDS] [RUNS]
#   defaults build/default, 3 rounds of 1000 runs of each command.
#   e.g. cmake --preset size && cmake --build --preset size && bench/commands.sh build/size
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/default}" && pwd)
rounds=${2:-3}
runs=${3:-1000}
[ -x "$build/rc" ] || { echo "commands.sh: no $build/rc" >&2; exit 1; }
box=$build
[ -x "$box/sandbox/sbx-init" ] || box=$PWD/build/default
pid=$(sandbox/sbx up "$box")
trap 'sandbox/sbx down "$pid"' EXIT INT TERM
in_box() { sandbox/sbx exec "$pid" -- "$@"; }

[ "$box" = "$build" ] || in_box install -m 755 "$build/rc" /sbin/rc
in_box sh -c 'i=0; while [ $i -lt 3000 ]; do nvram set "bench_key_$i=value number $i" || exit 1; i=$((i+1)); done'
in_box nvram set lan_ipaddr=192.168.1.1
in_box sh -c 'nvram show | tail -n 1'
# Every entry with a dependency list started and a stand-in under each daemon's name: `changes` compares all.
in_box sh -c 'for s in $(changes | cut -d: -f1); do service "$s" start; done; for p in $(changes | sed -n "s/^[^:]*: \(.*\) not running$/\1/p"); do bash -c "exec -a $p sleep 1d" & done; sleep 0.2' >/dev/null 2>&1

echo "== $build/rc ($(stat -c %s "$build/rc") bytes): $rounds rounds of $runs runs each"
for ((round = 1; round <= rounds; round++)); do
  in_box hyperfine -N --warmup 50 --runs "$runs" --style none --export-csv "/tmp/bench.$round.csv" \
    '/bin/true' \
    '/sbin/service ipfmt main n 192.168.1.77/24' \
    '/sbin/nvram get lan_ipaddr' \
    '/sbin/changes' >/dev/null 2>&1
done

# Ratios to /bin/true of the same round (tr), by mean and by median; "all"
# gives their range over the rounds. hyperfine's CSV: command,mean,stddev,median,user,system,min,max (seconds).
for ((round = 1; round <= rounds; round++)); do in_box cat "/tmp/bench.$round.csv" | sed "1d; s/^/$round,/"; done |
  awk -F, -v rounds="$rounds" -v runs="$runs" '
    function q(s) { gsub(/"/, "", s); return s }
    { c = q($2); if (!(c in seen)) { seen[c] = 1; order[++n] = c }
      mean[$1, c] = $3; med[$1, c] = $5; lo[$1, c] = $8; hi[$1, c] = $9 }
    END {
      printf "%-44s %5s %9s %9s %9s %9s %9s\n", "command", "round", "min us", "median us", "max us", "mean/tr", "median/tr"
      for (i = 1; i <= n; i++) {
        c = order[i]; amin = bmin = 1e9; amax = bmax = 0
        for (r = 1; r <= rounds; r++) {
          a = mean[r, c] / mean[r, order[1]]; b = med[r, c] / med[r, order[1]]
          if (a < amin) amin = a; if (a > amax) amax = a; if (b < bmin) bmin = b; if (b > bmax) bmax = b
          printf "%-44s %5d %9.0f %9.0f %9.0f %9.2f %9.2f\n", c, r, lo[r, c] * 1e6, med[r, c] * 1e6, hi[r, c] * 1e6, a, b
        }
        printf "%-44s %5s %29s %4.2f-%4.2f %4.2f-%4.2f\n", c, "all", "", amin, amax, bmin, bmax
      }
    }'
