#!/usr/bin/env bash
# The test host's scripted session against the service emulator (start, sign-in, listing,
# search, sign-out, then the video-player start), timed from start to finish with the peak
# resident memory of the process that holds the kernel. A warm-up run, then at least five;
# medians, spread and the load average are printed, so later work shows its cost.
# Usage: bench/session/session_bench.sh [build folder, default build] [runs, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
(( runs < 5 )) && runs=5
session="$build/tools/testhost/run_session.sh"
[[ -x "$session" ]] || { echo "build the tree first: $session is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for run in $(seq 0 "$runs"); do
  rss="$work/rss.$run"
  start=$(date +%s.%N)
  TESTHOST_WRAPPER="/usr/bin/time -a -o $rss -f %M" bash "$session" >"$work/out.$run" 2>&1 ||
    { echo "session failed; its output:" >&2; cat "$work/out.$run" >&2; exit 1; }
  end=$(date +%s.%N)
  grep -q "== session finished" "$work/out.$run" || { echo "session did not finish" >&2; exit 1; }
  (( run == 0 )) && continue  # the warm-up
  echo "$start $end" >>"$work/seconds"
  sort -n "$rss" | tail -1 >>"$work/peaks"
done
python3 - "$work/seconds" "$work/peaks" "$runs" "$load_before" <<'PY'
import statistics, sys
seconds = [float(b) - float(a) for a, b in (line.split() for line in open(sys.argv[1]))]
peaks = [int(x) / 1024 for x in open(sys.argv[2])]
print("test host session (sign-in to sign-out, then the video-player start), %s runs after a warm-up:" % sys.argv[3])
print("  wall time   median %.2f s (%.2f..%.2f)" % (statistics.median(seconds), min(seconds), max(seconds)))
print("  peak RSS of the host holding the kernel: median %.1f MiB (%.1f..%.1f)"
      % (statistics.median(peaks), min(peaks), max(peaks)))
print("  load average before %s, after %s" % (sys.argv[4], " ".join(open("/proc/loadavg").read().split()[:3])))
PY
