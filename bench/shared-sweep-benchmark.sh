#!/usr/bin/env bash
# Pages per minute of 1, 2 and 4 workers sharing one sweep through a throwaway PostgreSQL
# cluster, against a demo directory that delays every page by 50 ms (standing for the
# network). Each round plans a fresh sweep of every city of 天津市.
# Usage: bench/shared-sweep-benchmark.sh [quillon-cli [quillon-demo-directory]] (PAGES=30)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/bench/cli/quillon-cli}")
demo=$(realpath "${2:-build/bench/tools/demo-directory/quillon-demo-directory}")
pages=${PAGES:-30}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL is not installed (scripts/install-deps.sh)"; exit 1; }

work=$(mktemp -d /tmp/quillon-pgbench-XXXXXX)
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses root: the cluster belongs to the postgres user of Debian's package.
  chown postgres: "$work"
  as_server=(runuser -u postgres --)
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null
  "${as_server[@]}" "$bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && "${as_server[@]}" "$bin/initdb" -D "$work/data" -U quillon -A trust -E UTF8 \
  --locale=C --no-sync >/dev/null)
(cd "$work" && "${as_server[@]}" "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
  -o "-p $port -k $work -c listen_addresses=127.0.0.1" start >/dev/null)
queue="postgresql://quillon@127.0.0.1:$port/postgres"

"$demo" --port 0 --delay-ms 50 >"$work/demo.out" &
demo_pid=$!
for _ in $(seq 50); do [ -s "$work/demo.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/demo.out")

echo "machine: $(nproc) cores, $(uptime | sed 's/.*load average/load average/')"
printf '%-8s %6s %9s %12s %9s\n' workers pages seconds pages/min speed-up
first=""
for workers in 1 2 4; do
  sweep=$("$cli" plan --queue "$queue" --base-url "$base" --province 天津市 --all-cities \
    --pages "$pages" 2>/dev/null)
  total=$("$cli" status --queue "$queue" --sweep "$sweep" | head -n 1 |
    sed -E 's/.*等待 ([0-9]+).*/\1/')
  start=$(date +%s.%N)
  pids=()
  for _ in $(seq "$workers"); do
    "$cli" worker --queue "$queue" --sweep "$sweep" --exit-when-done >/dev/null 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}"
  end=$(date +%s.%N)
  line=$("$cli" status --queue "$queue" --sweep "$sweep" | head -n 1)
  case "$line" in *"完成 $total, 失败 0"*) ;; *) echo "sweep not complete: $line"; exit 1 ;; esac
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  ppm=$(awk -v n="$total" -v s="$seconds" 'BEGIN { print n * 60 / s }')
  [ -z "$first" ] && first=$ppm
  printf '%-8s %6s %9.2f %12.0f %8.2fx\n' "$workers" "$total" "$seconds" "$ppm" \
    "$(awk -v a="$ppm" -v b="$first" 'BEGIN { print a / b }')"
done
