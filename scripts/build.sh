#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh [release|sanitize|tsan] [cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}; shift || true
case "$kind" in
  release)  dir="$root/build";      extra=() ;;
  sanitize) dir="$root/build-asan"; extra=(-DCUMBREL_SANITIZE=ON -DCUMBREL_BENCH=OFF) ;;
  tsan)     dir="$root/build-tsan"; extra=(-DCUMBREL_TSAN=ON -DCUMBREL_BENCH=OFF) ;;
  *) echo "unknown build kind $kind" >&2; exit 2 ;;
esac
# Paths relative to the tree and no working-folder hash, so clones and worktrees share one
# compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-30G}"
cmake -S "$root" -B "$dir" -G Ninja "${extra[@]}" "$@" >/dev/null
# Jobs by free memory as well as cores (a sanitizer compile takes up to about 600 MB), and a
# load limit, so builds sharing one machine do not drive it out of memory.
avail_mb=$(awk '/MemAvailable/ {print int($2 / 1024)}' /proc/meminfo)
jobs=$(( avail_mb / 700 ))
(( jobs > $(nproc) )) && jobs=$(nproc)
(( jobs < 2 )) && jobs=2
cmake --build "$dir" -j "$jobs" -- -l "$(( $(nproc) + 8 ))"
echo "$dir"
