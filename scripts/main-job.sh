#!/usr/bin/env bash
# The system's main job as far as it exists: builds, then runs the scripted session of the
# test host against the service emulator when both exist, else the runtime demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release >/dev/null
if [[ -x "$root/build/tools/testhost/run_session.sh" ]]; then
  exec "$root/build/tools/testhost/run_session.sh"
fi
exec "$root/build/tools/runtime_demo/runtime_demo"
