#!/usr/bin/env bash
# Builds the libFuzzer tree (build-fuzz/, clang, address and undefined-behaviour sanitizers)
# and runs its targets. Usage:
#   scripts/fuzz.sh [TARGET...]          30 s per target, all targets at once (CI)
#   scripts/fuzz.sh --long [TARGET...]   one hour per target on every core, one after another
#   scripts/fuzz.sh --time S [TARGET...] S seconds per target, all at once
#   scripts/fuzz.sh --build              build only
# Seeds come from fuzz/corpus/<target>/; what a run learns stays in build-fuzz/corpus/.
# Inputs under fuzz/crashers/<target>/ (faults found and fixed) are replayed first.
# A crash, a sanitizer report, a leak or an input taking over 2 s fails the run; the
# input is left in build-fuzz/artifacts/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=ci; seconds=30
case "${1:-}" in
  --long) mode=long; seconds=3600; shift ;;
  --time) seconds=$2; shift 2 ;;
  --build) mode=build; shift ;;
esac
dir="$root/build-fuzz"
start=$(date +%s)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-30G}"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCUMBREL_FUZZ=ON >/dev/null
cmake --build "$dir" --target fuzz_all -j "$(nproc)" -- -l "$(( $(nproc) + 8 ))"
echo "fuzz tree built in $(( $(date +%s) - start )) s"
[ "$mode" = build ] && exit 0

if (($#)); then targets=("$@"); else
  mapfile -t targets < <(find "$dir/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -executable -printf '%f\n' | sort)
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0

run_one() {
  local name=$1 jobs=$2 bin="$dir/fuzz/$1"
  local work="$dir/corpus/$name" seeds="$root/fuzz/corpus/$name" found="$dir/artifacts/$name"
  local log="$dir/logs/$name.log"
  mkdir -p "$work" "$found" "$seeds" "$(dirname "$log")"
  local args=(-timeout=2 -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$found/" -print_final_stats=1)
  # fuzz/dict/targets.txt: "<target> <dictionary file>" a line.
  local dict
  dict=$(awk -v n="$name" '$1==n {print $2}' "$root/fuzz/dict/targets.txt")
  [ -n "$dict" ] && args+=(-dict="$root/fuzz/dict/$dict")
  if [ -d "$root/fuzz/crashers/$name" ] && [ -n "$(ls -A "$root/fuzz/crashers/$name")" ]; then
    "$bin" "${args[@]}" "$root/fuzz/crashers/$name"/* >"$log.crashers" 2>&1 || { echo "$name: a fixed crasher fails again"; tail -30 "$log.crashers"; return 1; }
  fi
  [ "$jobs" -gt 1 ] && args+=(-fork="$jobs")
  if "$bin" "${args[@]}" -max_total_time="$seconds" "$work" "$seeds" >"$log" 2>&1; then
    echo "$name: $(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)" \
      "exec/s: $(awk '/stat::average_exec_per_sec/ {print $2}' "$log" | tail -1)"
  else
    echo "$name: FAILED (log $log, input in $found)"; grep -E 'ERROR|SUMMARY|==[0-9]+==' "$log" | head -20
    return 1
  fi
}

status=0
if [ "$mode" = long ]; then
  for t in "${targets[@]}"; do run_one "$t" "$(nproc)" || status=1; done
else
  pids=()
  for t in "${targets[@]}"; do run_one "$t" 1 & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
fi
echo "fuzzing took $(( $(date +%s) - start )) s"
exit $status
