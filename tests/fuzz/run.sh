#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build/fuzz and runs each for SECONDS, one after another, from its seeds in
# tests/fuzz/corpus/<target>/. Exits non-zero when any target crashed, leaked, timed out or
# ran out of memory, and names the input that did it.
#
#   tests/fuzz/run.sh SECONDS [TARGET ...]     (default: every target)
set -euo pipefail

usage() {
  echo "usage: tests/fuzz/run.sh SECONDS [TARGET ...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
seconds=$1
shift
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage

root=$(cd "$(dirname "$0")/../.." && pwd)
all_targets=(page_reader name_decoder packed_stream settings_file wave_reader)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "unknown target $t (${all_targets[*]})" >&2; exit 2; }
done

# The project's own packages, then clang and its sanitizer and libFuzzer runtime.
"$root/scripts/install-deps.sh"
fuzz_packages=(clang libclang-rt-14-dev)
missing=()
for p in "${fuzz_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]} with apt-get ..."
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

build="$root/build/fuzz"
mkdir -p "$build"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "Building ${targets[*]} with clang into build/fuzz (log: build/fuzz/build.log) ..."
start=$SECONDS
if ! { cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON -DQUILLON_BUILD_TESTS=OFF \
         -DQUILLON_BUILD_BENCH=OFF "${launcher[@]}" &&
       cmake --build "$build" -j2 --target "${targets[@]}"; } >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  echo "The fuzz build failed." >&2
  exit 1
fi
echo "Built in $((SECONDS - start)) s."

# A smaller quarantine than the default 256 MB: freed memory is reused sooner, which spares
# the page faults of ever fresh memory and still catches a use after free within one input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for t in "${targets[@]}"; do
  run="$build/runs/$t"
  # Inputs found new stay in the build folder; the seeds in the repository are only read.
  mkdir -p "$run/corpus" "$run/findings"
  log="$run/fuzz.log"
  echo "== $t: ${seconds} s"
  set +e
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$run/findings/" \
    "$run/corpus" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  # The last status line carries the executions, coverage (cov) and features (ft).
  grep -E '^#[0-9]+[[:space:]]' "$log" | tail -n 1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb):' "$log" || true
  if [ $rc -ne 0 ]; then
    failed+=("$t")
    # The sanitizer's or libFuzzer's own report, then where the input was kept.
    grep -E -m 1 -A 30 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|broken promise' "$log" || tail -n 40 "$log"
    reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    echo "FAILED: $t (exit $rc), log $log"
    if [ -n "$reproducer" ]; then
      echo "reproducer: $reproducer"
      echo "run again:  $build/tests/fuzz/$t $reproducer"
    fi
  fi
done

echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed targets: ${failed[*]}"
  exit 1
fi
