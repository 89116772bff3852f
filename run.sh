#!/usr/bin/env bash
# Builds Quillon, starts the bundled demo member directory on loopback and runs the main
# job against it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build/release
mkdir -p "$build"

# Shows cmake's "[ NN%] ..." lines of the build and drops the compiler's own output: on a
# terminal as one line that keeps changing, otherwise a line at every tenth.
show_progress() {
  if [ -t 1 ]; then
    awk '
      match($0, /^\[ *[0-9]+%\] /) {
        step = $0
        sub(/CMakeFiles\/[^\/]*\.dir\//, "", step)
        printf "\r\033[K  %s", substr(step, 1, 90)
        fflush()
      }
      END { printf "\r\033[K" }'
  else
    awk '
      BEGIN { shown = -1 }
      match($0, /^\[ *[0-9]+%\] /) {
        percent = substr($0, 2, RLENGTH - 3) + 0
        if (int(percent / 10) > shown) {
          shown = int(percent / 10)
          step = $0
          sub(/CMakeFiles\/[^\/]*\.dir\//, "", step)
          print "  " step
          fflush()
        }
      }'
  fi
}

# Prints the end of a log after a failed step and leaves with that step's exit code.
fail_with_log() {
  local status=$1 what=$2 log=$3
  echo "$what failed (exit code $status). The last lines of $log:" >&2
  tail -n 40 "$log" >&2
  exit "$status"
}

echo "Configuring the release build in $build ..."
status=0
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF \
  >"$build/configure.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail_with_log "$status" "Configuring" "$build/configure.log"

echo "Building Quillon (the first build takes a few minutes; the full output goes to $build/build.log) ..."
started=$SECONDS
cmake --build "$build" -j2 2>&1 | tee "$build/build.log" | show_progress || status=$?
[ "$status" -eq 0 ] || fail_with_log "$status" "The build" "$build/build.log"
echo "Build finished in $((SECONDS - started)) s."

echo "Starting the demo member directory (quillon-demo-directory) on 127.0.0.1 ..."
demo_out=$(mktemp)
"$build/tools/demo-directory/quillon-demo-directory" --port 0 >"$demo_out" &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true; rm -f "$demo_out"' EXIT
for _ in $(seq 50); do
  [ -s "$demo_out" ] && break
  sleep 0.1
done
base_url=$(head -n 1 "$demo_out")
if [ -z "$base_url" ]; then
  echo "The demo member directory did not start within 5 s." >&2
  exit 1
fi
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
echo "No display (or QUILLON_RUN_CLI=1): running the job through $cli"
echo "Searching 5 pages of 北京市/东城区 into Data/Data.db3 ..."
"$cli" search --base-url "$base_url" --province 北京市 --city 东城区 --pages 5 \
  --db Data/Data.db3 --export-blog Data/blog.txt
echo "Blog addresses exported to Data/blog.txt ($(wc -l < Data/blog.txt) lines), first three:"
head -n 3 Data/blog.txt
