#!/usr/bin/env bash
# Start-up cost of whole commands, each against /bin/true in the same run,
# inside a router sandbox holding a 3,000-key store.
# Usage: bench/commands.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-$PWD/build/default}
pid=$(sandbox/sbx up "$build")
trap 'sandbox/sbx down "$pid"' EXIT INT TERM
in_box() { sandbox/sbx exec "$pid" -- "$@"; }

in_box sh -c 'i=0; while [ $i -lt 3000 ]; do nvram set "bench_key_$i=value number $i" || exit 1; i=$((i+1)); done'
in_box nvram set lan_ipaddr=192.168.1.1
in_box sh -c 'nvram show | tail -n 1'
# Every entry with a dependency list started and a stand-in under each daemon's name: `changes` compares all.
in_box sh -c 'for s in $(changes | cut -d: -f1); do service "$s" start; done; for p in $(changes | sed -n "s/^[^:]*: \(.*\) not running$/\1/p"); do bash -c "exec -a $p sleep 1d" & done; sleep 0.2' >/dev/null 2>&1
in_box hyperfine -N --warmup 50 --runs 1000 --style basic \
  --export-markdown /tmp/bench.md \
  '/bin/true' \
  '/sbin/service ipfmt main n 192.168.1.77/24' \
  '/sbin/nvram get lan_ipaddr' \
  '/sbin/changes'
in_box cat /tmp/bench.md
