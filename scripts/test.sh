#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds the normal and the sanitizer tree,
# and runs every test in both. Tests start the servers they need themselves.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
start=$(date +%s)
# Hosts, domains and cookie names only of this product's own, before any build time is spent.
"$root/scripts/check-identifiers.sh"
jobs=$(nproc)
# A test whose peer, program or device is missing fails here instead of skipping.
export CUMBREL_REQUIRE_PEERS=1
"$root/scripts/build.sh" release
(cd "$root/build" && ctest -j "$jobs" --output-on-failure --no-tests=error)
# On a small disk the release tree makes way for the sanitizer tree.
free_kb=$(df -Pk "$root" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt $((15 * 1024 * 1024)) ]; then
  echo "only $((free_kb / 1024)) MiB free: removing the release tree before the sanitizer build"
  rm -rf "$root/build"
fi
# Set before the build too: test discovery runs the sanitized executables.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
"$root/scripts/build.sh" sanitize
(cd "$root/build-asan" && ctest -j "$jobs" --output-on-failure --no-tests=error -LE no-sanitize)
echo "suite took $(( $(date +%s) - start )) s"
