#!/usr/bin/env bash
# Builds Quillon, starts the bundled demo member directory on loopback and runs the main
# job against it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null

demo_out=$(mktemp)
"$build/tools/demo-directory/quillon-demo-directory" --port 0 >"$demo_out" &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true; rm -f "$demo_out"' EXIT
for _ in $(seq 50); do
  [ -s "$demo_out" ] && break
  sleep 0.1
done
base_url=$(head -n 1 "$demo_out")
echo "Demo member directory: $base_url"

# With a display: the window, aimed at the demo directory. Without one: the same job
# through quillon-cli.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QUILLON_RUN_CLI:-0}" != 1 ]; then
  echo "Starting the window (close it to end; set QUILLON_RUN_CLI=1 for the command line)"
  "$build/app/quillon" --base-url "$base_url"
  exit 0
fi

cli="$build/cli/quillon-cli"
mkdir -p Data
echo "Searching 5 pages of 北京市/东城区 into Data/Data.db3 ..."
"$cli" search --base-url "$base_url" --province 北京市 --city 东城区 --pages 5 \
  --db Data/Data.db3 --export-blog Data/blog.txt
echo "Blog addresses exported to Data/blog.txt ($(wc -l < Data/blog.txt) lines), first three:"
head -n 3 Data/blog.txt
