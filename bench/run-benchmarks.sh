#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them against a local demo directory.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The Python peers of the benchmarks (requests with BeautifulSoup, and Scrapy) and the curl
# tool for the fetch-only floor, for the benchmarks only (Debian's python3).
missing=()
for p in python3-requests python3-bs4 python3-lxml python3-scrapy curl; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target quillon_page_bench quillon_run_bench quillon_list_stall_bench quillon-demo-directory quillon-cli >/dev/null

echo "== quillon-cli against a Python peer (requests, BeautifulSoup on lxml, sqlite3), 100 pages of one city"
bench/peer-benchmark.sh "$build/cli/quillon-cli" "$build/tools/demo-directory/quillon-demo-directory"

echo "== The Scrapy peer stores what quillon-cli stores (before it is timed)"
bench/scrapy-peer-check.sh "$build/cli/quillon-cli" "$build/tools/demo-directory/quillon-demo-directory"

echo "== Pages in flight against Scrapy: 100 pages of one city at 0, 50 and 200 ms a page, and behind a 20 requests/s limit"
bench/parallel-benchmark.sh "$build/cli/quillon-cli" "$build/tools/demo-directory/quillon-demo-directory"

echo "== Reading one page from bytes to entries"
"$build/bench/quillon_page_bench" --benchmark_min_time=1

echo "== Whole runs against the demo directory on loopback (no pauses)"
out=$(mktemp)
"$build/tools/demo-directory/quillon-demo-directory" --port 0 --pages-per-city 5000 >"$out" &
pid=$!
trap 'kill $pid 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
base=$(head -n 1 "$out")
run="$build/bench/quillon_run_bench"
"$run" "$base" 500 nodb
"$run" "$base" 500 db
"$run" "$base" 20 db-rollback
"$run" "$base" 100 db-only
"$run" "$base" 2000 db-only

echo "== The window's result list filled from a worker: longest stall of the UI thread (aim: under 50 ms)"
echo "   (machine: $(uptime | sed 's/.*load average/load average/'))"
stall="$build/bench/quillon_list_stall_bench"
"$stall" 100000 engine
"$stall" 100000 writes

echo "== Export of a city table from the database (aim: 100 000 rows to CSV under 0.5 s)"
bench/export-benchmark.sh "$build/cli/quillon-cli"

echo "== Shared sweeps: 1, 2 and 4 workers on one PostgreSQL queue, pages delayed by 50 ms"
bench/shared-sweep-benchmark.sh "$build/cli/quillon-cli" "$build/tools/demo-directory/quillon-demo-directory"

echo "== The queue at scale: 35 sweeps, 53 000 jobs, two workers --parallel 16, pages without delay"
bench/queue-benchmark.sh "$build/cli/quillon-cli" "$build/tools/demo-directory/quillon-demo-directory"
