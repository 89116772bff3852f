#!/usr/bin/env bash
# Exports a 100 000-row and a 1 000 000-row city table with a release quillon-cli and
# prints wall time and peak memory per format (medians of three runs).
# Usage: bench/export-benchmark.sh [path to quillon-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/bench/cli/quillon-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for rows in 100000 1000000; do
  db="$work/r$rows.db3"
  /usr/bin/python3 bench/make-result-db.py "$db" "$rows"
  printf '%s rows (database %s MB)\n' "$rows" "$(( $(stat -c %s "$db") / 1048576 ))"
  for format in csv xlsx rows; do
    times=() ; peaks=()
    for _ in 1 2 3; do
      /usr/bin/time -f '%e %M' -o "$work/t" "$cli" export --db "$db" --table 和平区 \
        --format "$format" --out "$work/out.$format" >/dev/null
      read -r t m <"$work/t"
      times+=("$t"); peaks+=("$m")
    done
    printf '  %-4s  %6s s  peak %6s MB  file %4s MB\n' "$format" \
      "$(printf '%s\n' "${times[@]}" | median)" \
      "$(( $(printf '%s\n' "${peaks[@]}" | median) / 1024 ))" \
      "$(( $(stat -c %s "$work/out.$format") / 1048576 ))"
  done
done
