#!/usr/bin/env bash
# velmora-service under load and under attack, on loopback, side by side with
# a reference: nginx (Debian's) serving the same /renew reply from a file.
# - 200 concurrent clients, 20,000 GET /renew, with and without keep-alive:
#   requests/s, p50/p99/max latency, errors;
# - normal /renew requests (10 clients, 2,000 requests) while 200 clients
#   trickle their headers a byte a second and 200 send nothing;
# - a 100 MiB header flood, a 300 MiB chunked body and 700 whole-file ranges
#   on a 10 MiB file: the reply's status and the service's peak resident
#   memory (VmHWM) through all of them.
# Not part of CI; about a minute.  bench/service_load.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF \
  -DVELMORA_BENCH=ON >/dev/null
cmake --build "$build" --target velmora-service service_load_client >/dev/null
service="$build/tools/velmora-service/velmora-service"
client="$build/bench/service_load_client"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

mkdir -p "$work/releases" "$work/nginx/root"
printf '{"bb_id":"1.2","qzgx":"0","sdgx_lj":""}\n' >"$work/config.json"
head -c $((10 << 20)) /dev/urandom >"$work/releases/velmora"
"$service" --config "$work/config.json" --releases "$work/releases" --port 0 \
  >"$work/service.log" 2>&1 &
pids+=($!)
service_pid=$!
for _ in $(seq 1 100); do grep -q listening "$work/service.log" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on http:\/\/[^:]*:\([0-9]*\).*/\1/p' "$work/service.log")
sign=$(python3 - <<'PY'
# The widget's signature: AES-128-CBC of the salt and a 13-digit stamp.
import base64, subprocess, time
plain = "&pqowieurytnbvcx&" + str(int(time.time() * 1000))
key = (b"mgh2tuzx7bq9ln" + b"\0\0").hex()
out = subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", key, "-iv", "0" * 32],
                     input=plain.encode(), capture_output=True, check=True).stdout
print(base64.b64encode(out).decode())
PY
)
renew="/renew?name=8888&rj_id=Velmora&sign=$sign&ip_dq=x"
curl -sf "http://127.0.0.1:$port$renew" >"$work/nginx/root/renew" || {
  echo "the service did not answer" >&2; exit 1; }

reference_port=
if [ -x /usr/sbin/nginx ]; then
  reference_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; pid $work/nginx/nginx.pid; error_log $work/nginx/error.log;
events { worker_connections 4096; }
http { access_log off; client_body_temp_path $work/nginx/b; proxy_temp_path $work/nginx/p;
  fastcgi_temp_path $work/nginx/f; uwsgi_temp_path $work/nginx/u; scgi_temp_path $work/nginx/s;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$reference_port backlog=4096; root $work/nginx/root;
    location = /renew { default_type text/plain; try_files /renew =404; } } }
CONF
  /usr/sbin/nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  pids+=($!)
  sleep 0.5
fi

rss() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

echo "# 200 clients, 20,000 GET /renew (velmora-service; reference: nginx, one worker, the same reply from a file)"
for mode in keep-alive close; do
  printf '%-10s service   %s\n' "$mode" "$("$client" load "$port" "$renew" 200 20000 "$mode")"
  if [ -n "$reference_port" ]; then
    printf '%-10s reference %s\n' "$mode" "$("$client" load "$reference_port" "$renew" 200 20000 "$mode")"
  fi
done

echo "# 10 clients, 2,000 GET /renew while 200 clients trickle headers and 200 send nothing"
printf 'attacked   service   %s\n' "$("$client" load "$port" "$renew" 10 2000 close --slow 200 --silent 200 --pace 10)"
printf 'quiet      service   %s\n' "$("$client" load "$port" "$renew" 10 2000 close --pace 10)"

echo "# hostile requests: reply status, and the service's resident memory (KiB)"
echo "before     rss $(rss "$service_pid" VmRSS) peak $(rss "$service_pid" VmHWM)"
printf 'headers    100 MiB flood     %s\n' "$("$client" flood "$port" headers 100)"
printf 'chunked    300 MiB body      %s\n' "$("$client" flood "$port" chunked 300)"
printf 'ranges     700 on 10 MiB     %s\n' "$("$client" flood "$port" ranges 0)"
echo "after      rss $(rss "$service_pid" VmRSS) peak $(rss "$service_pid" VmHWM)"
sleep 1.5  # the service flushes its log within a second
echo "# log lines written: $(wc -l <"$work/service.log") ($(wc -c <"$work/service.log") bytes)"
