#!/usr/bin/env bash
# Requests per second with wrk for the commands a page sends (GetVersion, the list command
# DownloadSelfOwnItems, the guarded GetPcCode with its secret) against nginx answering a
# static text: loopback, the same certificate, TLS 1.2 only, one request per connection
# (the bridge closes every connection), the same number of threads or processes serving.
# Runs alternate between the two, several rounds, medians. Then the answer time of a page's
# request while 1000 idle connections are held open, for the bridge and for nginx.
# Usage: bench/httpsservice/run_bench.sh [build dir] [seconds per run] [rounds] [connections]
# IO_THREADS (default 8): the bridge's I/O threads and nginx's worker processes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-4}
rounds=${3:-5}
connections=${4:-64}
io=${IO_THREADS:-8}
threads=8
work=$(mktemp -d /tmp/bridge-bench.XXXXXX)
server_pid=""; nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  sleep 0.5; rm -rf "$work"
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$work/conf/tmp" "$work/nginx"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=localhost \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$work/conf/server_private_key.pem" -out "$work/conf/server_certificate.pem" 2>/dev/null
chmod 600 "$work/conf/server_private_key.pem"
secret=$(openssl rand -hex 32)

bridge_port=$(free_port)
"$build/bench/bridge_bench_server" "$work/conf" "$bridge_port" "$secret" "$io" >"$work/bridge.log" 2>&1 &
server_pid=$!

nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $io;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
worker_rlimit_nofile 20000;
events { worker_connections 8192; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_protocols TLSv1.2;
    ssl_certificate $work/conf/server_certificate.pem;
    ssl_certificate_key $work/conf/server_private_key.pem;
    location / { default_type application/json; return 200 '{"version":"8.8.5","error":0}'; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" &
nginx_pid=$!

for port in $bridge_port $nginx_port; do
  for _ in $(seq 100); do (echo >/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done
done

list='<download><downloaditem downloadType="1" serverPath="/docs/report.pdf" size="1200" isDir="FALSE"/></download>'
list_body="filelist=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$list")"
cat >"$work/get.lua" <<'LUA'
wrk.headers["Origin"] = "https://www.tolmera.com"
LUA
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = "$list_body"
wrk.headers["Origin"] = "https://www.tolmera.com"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA

declare -A targets=(
  [GetVersion]="get.lua /pemmet?method=GetVersion"
  [DownloadSelfOwnItems]="post.lua /pemmet?method=DownloadSelfOwnItems&uk=1"
  [GetPcCode+secret]="get.lua /pemmet?method=GetPcCode&secret=$secret"
)
rate() {  # port script target
  wrk -t$threads -c"$connections" -d"${seconds}s" -s "$work/$2" "https://127.0.0.1:$1$3" >"$work/run.log" 2>&1
  cat "$work/run.log" >>"$work/wrk.log"
  if grep -qE "Non-2xx|Socket errors" "$work/run.log"; then grep -E "Non-2xx|Socket errors" "$work/run.log" >&2; fi
  awk '/Requests\/sec/ {print $2}' "$work/run.log"
}
: >"$work/rates"
for round in $(seq "$rounds"); do
  for name in GetVersion DownloadSelfOwnItems GetPcCode+secret; do
    read -r script target <<<"${targets[$name]}"
    # Alternate which peer goes first, so neither always meets a warmer machine.
    if (( round % 2 )); then order="bridge nginx"; else order="nginx bridge"; fi
    for peer in $order; do
      port=$bridge_port; [ "$peer" = nginx ] && port=$nginx_port
      echo "$name $peer $(rate "$port" "$script" "$target")" >>"$work/rates"
    done
  done
done

held() {  # port: ms of 50 page requests while 1000 idle connections are held open
  python3 - "$1" <<'PY'
import socket, ssl, statistics, sys, time
port = int(sys.argv[1])
idle = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port))
    idle.append(s)
ctx = ssl.create_default_context()
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE
times = []
for _ in range(50):
    t0 = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as raw, ctx.wrap_socket(raw) as s:
        s.sendall(b"GET /pemmet?method=GetVersion HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  b"Origin: https://www.tolmera.com\r\nConnection: close\r\n\r\n")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    times.append((time.perf_counter() - t0) * 1000)
    assert data.startswith(b"HTTP/1.1 200"), data[:80]
times.sort()
print("%.2f %.2f %.2f" % (statistics.median(times), times[int(len(times) * 0.95) - 1], times[-1]))
PY
}
bridge_held=$(held "$bridge_port")
nginx_held=$(held "$nginx_port")

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); cores: $(nproc); serving threads/processes: $io"
python3 - "$work/rates" "$bridge_held" "$nginx_held" <<'PY'
import statistics, sys
rates = {}
for line in open(sys.argv[1]):
    name, peer, value = line.split()
    rates.setdefault(name, {}).setdefault(peer, []).append(float(value))
# Each round's two runs are back to back: their ratio sees the same machine load, so the
# median of the rounds' ratios is the figure to quote on a busy machine.
for name, peers in rates.items():
    b, n = statistics.median(peers["bridge"]), statistics.median(peers["nginx"])
    paired = statistics.median(x / y for x, y in zip(peers["bridge"], peers["nginx"]))
    print("%-22s bridge %9.0f req/s  nginx %9.0f req/s  ratio of medians %.2f  median of round ratios %.2f"
          "  (runs: %s | %s)" % (name, b, n, b / n, paired, " ".join("%.0f" % v for v in peers["bridge"]),
                                 " ".join("%.0f" % v for v in peers["nginx"])))
b = sys.argv[2].split()
n = sys.argv[3].split()
print("page request with 1000 idle connections held (median / p95 / max ms): bridge %s / %s / %s, nginx %s / %s / %s"
      % (b[0], b[1], b[2], n[0], n[1], n[2]))
PY
