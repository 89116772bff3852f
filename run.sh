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

cli="$build/cli/quillon-cli"
url=$("$cli" url --base-url "$base_url" --province 北京市 --city 东城区 --page 1)
echo "Page 1 of 北京市/东城区: $url"
"$cli" page "$url"
