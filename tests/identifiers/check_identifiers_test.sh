#!/usr/bin/env bash
# The identifier check on its fixtures: every good line passes, every bad line is reported
# once with its reason, and the tree itself is clean.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../../scripts/check-identifiers.sh"
status=0

cd "$here/fixtures"
if ! out=$("$check" good.txt 2>&1); then
  echo "good lines were refused:"; echo "$out"; status=1
fi
if out=$("$check" bad.txt 2>/dev/null); then
  echo "bad lines passed"; status=1
fi
if ! diff <(sort <<<"$out") <(sort bad.expected); then
  echo "findings differ from bad.expected (< found, > expected)"; status=1
fi
if ! out=$("$check" 2>&1); then
  echo "the tree holds refused identifiers:"; echo "$out"; status=1
fi
exit $status
