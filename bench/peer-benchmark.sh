#!/usr/bin/env bash
# quillon-cli against the program a user would otherwise write (bench/peer/peer_search.py:
# requests, BeautifulSoup on lxml, sqlite3 with a commit per row), side by side on one demo
# directory: 100 pages of one city, 50 members a page.
#
#   bench/peer-benchmark.sh [QUILLON_CLI [DEMO_DIRECTORY]]
#   BASELINE=other/quillon-cli bench/peer-benchmark.sh ...   also measures another build
#                                                            (an older commit) in the same rounds
#   RUNS=5 (at least 3) rounds of wall time, CPU_RUNS=15 (at least 3) rounds of CPU time
#
# A wall round runs, alternating peer and quillon-cli, 100 pages without and with the
# database; a CPU round runs quillon-cli over 100 pages and over one page, without the
# database, and the curl tool fetching the same 100 pages and throwing them away: the
# least wall time any client can take against this demo directory. Every figure is a
# median. CPU per page = (CPU of 100 pages - CPU of 1 page) / 99; start-up CPU = CPU of the
# one-page run. Before the rounds the databases of one run of each are compared row by
# row; the script fails when they differ.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/bench/cli/quillon-cli}")
baseline=${BASELINE:+$(realpath "$BASELINE")}
demo=$(realpath "${2:-build/bench/tools/demo-directory/quillon-demo-directory}")
runs=${RUNS:-5}
cpu_runs=${CPU_RUNS:-15}
[ "$runs" -ge 3 ] && [ "$cpu_runs" -ge 3 ] || { echo "RUNS and CPU_RUNS: at least 3" >&2; exit 2; }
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

search_args=(search --province "$province" --city "$city" --base-url "$base")
cli_search=("$cli" "${search_args[@]}")
fetch_args=() # the same 100 addresses, each body thrown away
for page in $(seq "$pages"); do
    fetch_args+=(--output /dev/null "$("$cli" url --base-url "$base" --province "$province" \
        --city "$city" --page "$page")")
done
peer_search=("$python" "$peer" --province "$province" --city "$city" --base-url "$base")

# Runs the command once in a fresh folder; appends "wall_s cpu_ms" to the file $work/$1.
# Wall time from the clock around the child alone, CPU from the child's rusage (both to
# the microsecond).
measure() {
    local label=$1
    shift
    rm -rf "$work/run" && mkdir "$work/run"
    (cd "$work/run" && "$python" -c '
import resource, subprocess, sys, time
out, err = open(sys.argv[1], "wb"), open(sys.argv[2], "wb")
t0 = time.perf_counter()
code = subprocess.call(sys.argv[3:], stdout=out, stderr=err)
wall = time.perf_counter() - t0
use = resource.getrusage(resource.RUSAGE_CHILDREN)
if code:
    sys.exit(code)
print("%.4f %.2f" % (wall, (use.ru_utime + use.ru_stime) * 1000))
' "$work/out" "$work/err" "$@" >>"$work/$label") || {
        echo "failed: $*" >&2
        cat "$work/err" >&2
        exit 1
    }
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
clis=(cli)
[ -n "$baseline" ] && clis+=(baseline)
for round in $(seq "$runs"); do
    measure peer-nodb "${peer_search[@]}" --pages "$pages" --no-db
    measure fetch curl --silent --fail "${fetch_args[@]}"
    for c in "${clis[@]}"; do
        bin=$cli
        [ "$c" = baseline ] && bin=$baseline
        measure "$c-nodb" "$bin" "${search_args[@]}" --pages "$pages" --no-db
    done
    measure peer-db "${peer_search[@]}" --pages "$pages" --db peer.db3
    for c in "${clis[@]}"; do
        bin=$cli
        [ "$c" = baseline ] && bin=$baseline
        measure "$c-db" "$bin" "${search_args[@]}" --pages "$pages" --db quillon.db3
    done
    printf '\r  wall round %d/%d' "$round" "$runs" >&2
done
for round in $(seq "$cpu_runs"); do
    for c in "${clis[@]}"; do
        bin=$cli
        [ "$c" = baseline ] && bin=$baseline
        measure "$c-hundred" "$bin" "${search_args[@]}" --pages "$pages" --no-db
        measure "$c-one" "$bin" "${search_args[@]}" --pages 1 --no-db
    done
    printf '\r  CPU round %d/%d ' "$round" "$cpu_runs" >&2
done
printf '\n' >&2
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

median() { cut -d' ' -f"$2" "$work/$1" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$runs wall and $cpu_runs CPU rounds, load average $load_before before, $load_after after"
printf '  peer: wall %.3f s without the database, %.3f s with it; CPU %.0f ms without\n' \
    "$(median peer-nodb 1)" "$(median peer-db 1)" "$(median peer-nodb 2)"
printf '  curl, fetching only: wall %.3f s\n' "$(median fetch 1)"
for c in "${clis[@]}"; do
    printf '  %s: wall %.3f s without the database, %.3f s with it; CPU %.1f ms for 100 pages, %.1f ms for 1\n' \
        "$([ "$c" = cli ] && echo "$cli" || echo "$baseline")" "$(median "$c-nodb" 1)" \
        "$(median "$c-db" 1)" "$(median "$c-hundred" 2)" "$(median "$c-one" 2)"
done
header="| figure | quillon-cli |"
rule="|---|---|"
[ -n "$baseline" ] && header="$header baseline |" && rule="$rule---|"
echo "$header"
echo "$rule"
row() { # title, then an awk expression over the medians, per build
    local line="| $1 |"
    for c in "${clis[@]}"; do
        line="$line $(awk -v pw="$(median peer-nodb 1)" -v pdw="$(median peer-db 1)" \
            -v fw="$(median fetch 1)" -v cw="$(median "$c-nodb" 1)" -v cdw="$(median "$c-db" 1)" \
            -v c100="$(median "$c-hundred" 2)" -v c1="$(median "$c-one" 2)" "BEGIN { $2 }") |"
    done
    echo "$line"
}
row "wall time, database off: peer / quillon-cli" 'printf "%.1fx", pw / cw'
row "wall time, database on: peer / quillon-cli" 'printf "%.1fx", pdw / cdw'
row "quillon-cli CPU per page (user + sys)" 'printf "%.2f ms", (c100 - c1) / 99'
row "quillon-cli start-up CPU (one page)" 'printf "%.0f ms", c1'
row "at most, database off: peer / curl fetching only" 'printf "%.1fx", pw / fw'
