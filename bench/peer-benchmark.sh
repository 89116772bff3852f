#!/usr/bin/env bash
# quillon-cli against the program a user would otherwise write (bench/peer/peer_search.py:
# requests, BeautifulSoup on lxml, sqlite3 with a commit per row), side by side on one demo
# directory: 100 pages of one city, 50 members a page.
#
#   bench/peer-benchmark.sh [QUILLON_CLI [DEMO_DIRECTORY]]     RUNS=7 (at least 3)
#
# Each round runs, alternating peer and quillon-cli: 100 pages without and with the
# database, and quillon-cli over one page. Every figure is a median over the rounds: wall
# time from the clock around the run, CPU (user + sys, in whole centiseconds) from
# /usr/bin/time. CPU per page = (CPU of 100 pages - CPU of 1 page) / 99; start-up CPU = CPU
# of the one-page run. Before the rounds the databases of one run of each are compared row
# by row; the script fails when they differ.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/bench/cli/quillon-cli}")
demo=$(realpath "${2:-build/bench/tools/demo-directory/quillon-demo-directory}")
runs=${RUNS:-7}
[ "$runs" -ge 3 ] || { echo "RUNS must be at least 3" >&2; exit 2; }
python=/usr/bin/python3 # Debian's, with python3-requests, python3-bs4 and python3-lxml
peer=$(realpath bench/peer/peer_search.py)
province=北京市
city=东城区
pages=100

work=$(mktemp -d)
demo_pid=
cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
"$demo" --port 0 --pages-per-city "$pages" >"$work/demo.out" 2>&1 &
demo_pid=$!
for _ in $(seq 50); do [ -s "$work/demo.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/demo.out")
case "$base" in http://127.0.0.1:*) ;; *) echo "demo directory did not start" >&2; exit 1 ;; esac

cli_search=("$cli" search --province "$province" --city "$city" --base-url "$base")
peer_search=("$python" "$peer" --province "$province" --city "$city" --base-url "$base")

# Runs the command once in a fresh folder; appends "wall_s cpu_ms" to the file $work/$1.
measure() {
    local label=$1
    shift
    rm -rf "$work/run" && mkdir "$work/run"
    local t0 t1
    t0=$(date +%s%N)
    (cd "$work/run" && /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/out" 2>"$work/err") || {
        echo "failed: $*" >&2
        cat "$work/err" >&2
        exit 1
    }
    t1=$(date +%s%N)
    awk -v wall=$(((t1 - t0) / 1000)) '{ printf "%.4f %.1f\n", wall / 1e6, ($1 + $2) * 1000 }' \
        "$work/time" >>"$work/$label"
}

# The same rows, in the same order, in both tables.
"${cli_search[@]}" --pages "$pages" --db "$work/quillon.db3" >/dev/null
"${peer_search[@]}" --pages "$pages" --db "$work/peer.db3" >/dev/null
"$python" - "$work/quillon.db3" "$work/peer.db3" "$city" <<'EOF'
import sqlite3, sys
table = '"%s"' % sys.argv[3].replace('"', '""')
rows = [sqlite3.connect(f).execute("SELECT * FROM %s ORDER BY rowid" % table).fetchall()
        for f in sys.argv[1:3]]
if rows[0] != rows[1] or not rows[0]:
    sys.exit("the peer's rows differ from quillon-cli's (%d and %d rows)" % tuple(map(len, rows)))
print("Both store the same %d rows." % len(rows[0]))
EOF
rm -f "$work"/*.db3*

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$runs"); do
    measure peer-nodb "${peer_search[@]}" --pages "$pages" --no-db
    measure cli-nodb "${cli_search[@]}" --pages "$pages" --no-db
    measure peer-db "${peer_search[@]}" --pages "$pages" --db peer.db3
    measure cli-db "${cli_search[@]}" --pages "$pages" --db quillon.db3
    measure cli-one "${cli_search[@]}" --pages 1 --no-db
    printf '\r  round %d/%d' "$round" "$runs" >&2
done
printf '\n' >&2
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

median() { cut -d' ' -f"$2" "$work/$1" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

pw=$(median peer-nodb 1) cw=$(median cli-nodb 1)
pdw=$(median peer-db 1) cdw=$(median cli-db 1)
c100=$(median cli-nodb 2) c1=$(median cli-one 2) p100=$(median peer-nodb 2)
awk -v pw="$pw" -v cw="$cw" -v pdw="$pdw" -v cdw="$cdw" -v c100="$c100" -v c1="$c1" \
    -v p100="$p100" -v runs="$runs" -v l0="$load_before" -v l1="$load_after" 'BEGIN {
    printf "%d rounds, load average %s before, %s after\n", runs, l0, l1
    printf "  wall, 100 pages, database off: peer %.3f s, quillon-cli %.3f s\n", pw, cw
    printf "  wall, 100 pages, database on:  peer %.3f s, quillon-cli %.3f s\n", pdw, cdw
    printf "  CPU, database off: quillon-cli %.1f ms for 100 pages, %.1f ms for 1; peer %.0f ms for 100\n",
        c100, c1, p100
    printf "| figure | value |\n|---|---|\n"
    printf "| wall time, database off: peer / quillon-cli | %.1fx |\n", pw / cw
    printf "| wall time, database on: peer / quillon-cli | %.1fx |\n", pdw / cdw
    printf "| quillon-cli CPU per page (user + sys) | %.2f ms |\n", (c100 - c1) / 99
    printf "| quillon-cli start-up CPU (one page) | %.0f ms |\n", c1
}'
