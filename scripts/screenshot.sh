#!/usr/bin/env bash
# Takes docs/screenshot.png: the main window under Xvfb after a search of the demo
# directory. Needs xvfb, xdotool and imagemagick (installed when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
for p in xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null
done

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quillon quillon-demo-directory >/dev/null

work=$(mktemp -d)
cleanup() {
  kill "${app_pid:-}" "${demo_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/demo-directory/quillon-demo-directory" --port 0 --delay-ms 150 >"$work/demo" &
demo_pid=$!
Xvfb :97 -screen 0 900x760x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:97
for _ in $(seq 50); do [ -s "$work/demo" ] && xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A program folder of its own, so no Config.ini of the user's is read or written.
cp "$build/app/quillon" "$work/quillon"
(cd "$work" && ./quillon --base-url "$(head -n 1 "$work/demo")") &
app_pid=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --name '^Quillon$' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1
xdotool mousemove --window "$win" 20 21 click 1 # Start
sleep 4
xdotool mousemove --window "$win" 600 300
sleep 0.5
import -window "$win" docs/screenshot.png
echo "docs/screenshot.png written"
