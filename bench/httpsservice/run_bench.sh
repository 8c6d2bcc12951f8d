#!/usr/bin/env bash
# Requests per second with wrk against the bridge and against nginx answering a static
# text, both on loopback with the same certificate, TLS 1.2 only and one request per
# connection (the bridge closes every connection). Usage:
#   bench/httpsservice/run_bench.sh [build dir] [seconds] [connections]
# Note: the bridge refuses a command asked again within half a second, so most of its
# answers under load are that refusal; each is a complete TLS exchange all the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-5}
connections=${3:-64}
threads=8
work=$(mktemp -d /tmp/bridge-bench.XXXXXX)
service_pid=""; nginx_pid=""; guard=/cumbrel_bench_guard_$$
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  sleep 0.5; rm -rf "$work"; rm -f "/dev/shm/sem.${guard#/}"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$work/conf" "$work/nginx" "$work/run"; chmod 700 "$work/run"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=localhost \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$work/conf/server_private_key.pem" -out "$work/conf/server_certificate.pem" 2>/dev/null
chmod 600 "$work/conf/server_private_key.pem"

bridge_port=$(free_port)
# A guard and queues of its own, so the bench never meets another bridge of this user.
printf 'kernel_queue=cumbrel_bench_kernel_%s\nservice_queue=cumbrel_bench_service_%s\n' $$ $$ >"$work/conf/service.conf"
CUMBREL_SERVICE_GUARD=$guard CUMBREL_SERVICE_FOLDER=$work/conf CUMBREL_SERVICE_BASE_PORT=$bridge_port CUMBREL_SERVICE_PORT_COUNT=1 \
XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run "$build/bin/cumbrel_service" >"$work/service.log" 2>&1 &
service_pid=$!

nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 4096; }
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

rate() {
  wrk -t$threads -c"$connections" -d"${seconds}s" -H "Origin: https://www.tolmera.com" "$1" | tee -a "$work/wrk.log" |
    awk '/Requests\/sec/ {print $2}'
}
bridge=$(rate "https://127.0.0.1:$bridge_port/pemmet?method=GetVersion")
nginx_rate=$(rate "https://127.0.0.1:$nginx_port/pemmet?method=GetVersion")
grep -E "requests in|Socket errors|Non-2xx" "$work/wrk.log" || true
echo "bridge requests/s: $bridge"
echo "nginx  requests/s: $nginx_rate"
python3 -c "print('ratio bridge/nginx: %.2f' % ($bridge / $nginx_rate))"
