#!/usr/bin/env bash
# Checks, before any timing, that the Scrapy peer (bench/peer/scrapy_search.py) stores what
# quillon-cli stores: both run the same job (PAGES pages of one city, 50 members a page) on
# one demo directory, and their tables must hold the same rows in the same order. Page 3
# answers 503 once, so Scrapy's retry brings it in after later pages: its pipeline has to
# put the pages back in order.
#
#   bench/scrapy-peer-check.sh [QUILLON_CLI [DEMO_DIRECTORY]]
#   PAGES=100 DELAY_MS=0 (the demo directory's --delay-ms)
#
# Each Scrapy setting the benchmarks time is checked: 16 requests with 16 per domain, and
# AutoThrottle aiming at 16. Exits 1 when any table differs from quillon-cli's.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/bench/cli/quillon-cli}")
demo=$(realpath "${2:-build/bench/tools/demo-directory/quillon-demo-directory}")
pages=${PAGES:-100}
delay=${DELAY_MS:-0}
python=/usr/bin/python3 # Debian's, with python3-scrapy
peer=$(realpath bench/peer/scrapy_search.py)
province=北京市
city=东城区
"$python" -c 'import scrapy' 2>/dev/null ||
    { echo "Scrapy is missing: apt-get install python3-scrapy (bench/run-benchmarks.sh does)" >&2; exit 2; }

work=$(mktemp -d)
demo_pid=
cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
"$demo" --port 0 --pages-per-city "$pages" --delay-ms "$delay" --busy-page 3=503 \
    >"$work/demo.out" 2>&1 &
demo_pid=$!
for _ in $(seq 50); do [ -s "$work/demo.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/demo.out")
case "$base" in http://127.0.0.1:*) ;; *) echo "demo directory did not start" >&2; exit 1 ;; esac

"$cli" search --province "$province" --city "$city" --base-url "$base" --pages "$pages" \
    --db "$work/quillon.db3" >"$work/quillon.out" 2>&1 ||
    { cat "$work/quillon.out" >&2; exit 1; }

settings=("--concurrency 16 --per-domain 16"
    "--concurrency 16 --per-domain 16 --autothrottle --autothrottle-target 16")
status=0
for setting in "${settings[@]}"; do
    rm -f "$work/scrapy.db3"
    # shellcheck disable=SC2086 # the setting is a list of words
    if ! "$python" "$peer" --province "$province" --city "$city" --base-url "$base" \
        --pages "$pages" --db "$work/scrapy.db3" $setting >"$work/scrapy.out" 2>&1; then
        echo "Scrapy ($setting) failed:" >&2
        cat "$work/scrapy.out" >&2
        status=1
        continue
    fi
    "$python" - "$work/quillon.db3" "$work/scrapy.db3" "$city" "$setting" <<'EOF' || status=1
import sqlite3, sys
table = '"%s"' % sys.argv[3].replace('"', '""')
rows = [sqlite3.connect(f).execute("SELECT * FROM %s ORDER BY rowid" % table).fetchall()
        for f in sys.argv[1:3]]
if rows[0] != rows[1] or not rows[0]:
    first = next((i for i, (a, b) in enumerate(zip(*rows)) if a != b), min(map(len, rows)))
    sys.exit("Scrapy (%s): rows differ from quillon-cli's (%d and %d rows, first difference "
             "at row %d)" % (sys.argv[4], len(rows[0]), len(rows[1]), first + 1))
print("Scrapy (%s) stores the same %d rows as quillon-cli, in the same order."
      % (sys.argv[4], len(rows[0])))
EOF
done
exit $status
