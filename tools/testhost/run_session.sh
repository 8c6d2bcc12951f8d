#!/usr/bin/env bash
# One scripted session of the test host against the service emulator: the emulator's root
# goes into the settings, its CA into the bundle's resources, then the host starts the
# kernel, configures it, signs in, lists the personal root and searches the file cache,
# signs out and shuts down (normal start, then the video-player start); between them the file
# list driver makes, renames, moves and deletes folders through the file-list library.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$here/../.." && pwd)
bundle="$build/TolmeraCumbrel.app/Contents"
work=$(mktemp -d)
emulator_pid=
cleanup() {
  if [[ -n "$emulator_pid" ]]; then kill "$emulator_pid" 2>/dev/null || true; wait "$emulator_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bin/service_emulator" --data "$work/emulator" --info "$work/info.json" >"$work/emulator.log" 2>&1 &
emulator_pid=$!
for _ in $(seq 1 200); do [[ -s "$work/info.json" ]] && break; sleep 0.05; done
[[ -s "$work/info.json" ]] || { echo "service emulator did not start" >&2; cat "$work/emulator.log" >&2; exit 1; }

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
info = json.load(open(work + "/info.json"))
root = info["root"]
keys = ["cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path", "pass_https_root_path",
        "zdx_root_path_http", "zdx_root_path_https", "game_zof_root_path_http", "game_zof_root_path_https"]
with open(work + "/debug.ini", "w") as out:
    out.write("[application]\nis_log_callback=true\n[url]\n")
    for key in keys:
        out.write("%s=%s\n" % (key, root))
    out.write("zdx_upload_server=%s\n" % root.rstrip("/"))
with open(work + "/ca.pem", "w") as out:
    out.write(open(info["ca_cert"]).read() if not info["ca_cert"].startswith("-----") else info["ca_cert"])
users = info["users"]
first = users[0] if isinstance(users, list) else next(iter(users.values()))
login = first["login"]
login = json.loads(login) if isinstance(login, str) else login
# The kernel gives bare cookies the service's domains; the loopback emulator needs its own.
login["cookies"] = [c + ";domain=127.0.0.1" for c in login.get("cookies", [])]
with open(work + "/login.json", "w") as out:
    out.write(json.dumps(login))
# A few files of the signed-in user for the listing and the cache search.
import ssl, urllib.request
context = ssl.create_default_context(cafile=work + "/ca.pem")
for path, body in (("/Documents", {"isdir": True}), ("/notes/plan.txt", {"text": "plan"}),
                   ("/report_2024.pdf", {"text": "report"}), ("/photo.jpg", {"text": "jpg"})):
    body.update({"uk": str(first.get("uk", "")) or login.get("uk"), "path": path})
    request = urllib.request.Request(root + "__admin/put", data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    urllib.request.urlopen(request, context=context).read()
json.dump({"channel": "testhost", "ua": "testhost", "app_version": "1.3.6.45", "devuid": "testhost-device",
           "client_type": 21, "zdx_root": root}, open(work + "/config.json", "w"))
PY

export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME/TolmeraCumbrel" "$bundle/Resources"
"$build/tools/settings_envelope/settings_envelope" seal debug "$work/debug.ini" "$XDG_DATA_HOME/TolmeraCumbrel/DebugSet.db" >/dev/null
cp "$work/ca.pem" "$bundle/Resources/cacert.pem"
export KALLUN_AGENT_LOG_FILE="$work/kallun.log"

# TESTHOST_WRAPPER (e.g. /usr/bin/time) runs in front of each host, for the session benchmark.
echo "== normal start"
${TESTHOST_WRAPPER:-} "$here/testhost" "$bundle/Frameworks/libquayforge.so" --config "$work/config.json" --login "$work/login.json" --account \
  --files report_
# What the first complete diff left in the personal cache: its rows and its stored cursor.
cache=$(find "$XDG_DATA_HOME" -name filecache.db -print -quit)
if [[ -n "$cache" ]]; then
  ext="$build/lib/tolmeracumbrel_sqlite_ext"
  echo "RESULT cache_rows $(sqlite3 -cmd ".load $ext" "$cache" 'SELECT count(*) FROM file_meta;')"
  echo "RESULT cache_cursor $(sqlite3 -cmd ".load $ext" "$cache" "SELECT cursor FROM sync_cursor WHERE name='sync_info';")"
fi
echo "== file list driver"
"$build/tools/filelist_driver/filelist_driver" --root "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["root"])' "$work/info.json")" \
  --ca "$work/ca.pem" --login "$work/login.json" --folder "$work/driver"
echo "== video-player start"
${TESTHOST_WRAPPER:-} "$here/testhost" "$bundle/Frameworks/libquayforge.so" --cmdline "app|--mode=video_player" --config "$work/config.json"
echo "== session finished"
