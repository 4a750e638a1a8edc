#!/usr/bin/env bash
# Time and peak memory of velmora-cli against hostile replies, served over
# HTTPS on loopback: the Toutiao search page of overlapping "url=http"
# markers (320 KB and 32 MiB) and one whose first address is 32 MiB long,
# 30 MB nested and flat JSON arrays as the Weibo reply, and a flat array one
# byte over the 32 MiB reply cap.
#   bench/hostile_replies.sh [BUILD]   (BUILD: a release build, default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cli="$build/tools/velmora-cli/velmora-cli"
[ -x "$cli" ] || { echo "build $cli first (cmake --build $build --target velmora-cli)" >&2; exit 2; }
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
cap = 32 << 20
def write(name, data):
    with open(f"{work}/{name}", "wb") as f:
        f.write(data)
def overlap(size):
    marker = b"url=http"
    return marker * ((size - 4) // len(marker)) + b"&amp"
write("overlap_320k", overlap(320 << 10))
write("overlap_32m", overlap(cap - 16))
write("long_address", b"url=https://a.example/" + b"x" * (cap - 64) + b"&amp url=http://b&amp")
half = 15 * 1000 * 1000
write("nested_30m", b"[" * half + b"]" * half)
write("flat_30m", b"[" + b"0," * (half - 1) + b"0]")
write("flat_over_cap", b"[" + b"0," * ((cap - 1) // 2) + b"0]")
PY

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
    -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
cat >"$work/server.py" <<'PY'
import http.server, os, ssl, sys
work, port_file = sys.argv[1], sys.argv[2]
routes = {}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        name = open(f"{work}/serve{path.replace('/', '_')}").read().strip() \
            if os.path.exists(f"{work}/serve{path.replace('/', '_')}") else None
        body = open(name, "rb").read() if name else b""
        self.send_response(200 if name else 404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(f"{work}/cert.pem", f"{work}/key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
open(port_file, "w").write(str(server.server_address[1]))
server.serve_forever()
PY
python3 "$work/server.py" "$work" "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
host="127.0.0.1:$(cat "$work/port")"

# velmora-cli reads endpoints.ini beside itself.
cp "$cli" "$work/velmora-cli"
{
    echo "[endpoints]"
    for key in weibo_api baidu_board toutiao_api toutiao_search douyin_creator; do
        echo "$key=$host"
    done
    echo "ca_file=$work/cert.pem"
} >"$work/endpoints.ini"
cp tests/fixtures/toutiao_suggest.json "$work/suggest"
echo "$work/suggest" >"$work/serve_api_suggest_words_"

# Serves FILE for ROUTE, then runs velmora-cli ARGS under /usr/bin/time.
measure() {
    local label=$1 route=$2 file=$3
    shift 3
    echo "$work/$file" >"$work/serve${route//\//_}"
    local out
    out=$(XDG_CONFIG_HOME="$work/config" /usr/bin/time -v "$work/velmora-cli" "$@" 2>&1 >/dev/null || true)
    local user sys rss message
    user=$(sed -n 's/.*User time (seconds): //p' <<<"$out")
    sys=$(sed -n 's/.*System time (seconds): //p' <<<"$out")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' <<<"$out")
    message=$(grep -m1 '^velmora-cli' <<<"$out" || echo "(no message)")
    awk -v label="$label" -v user="$user" -v sys="$sys" -v rss="$rss" -v message="$message" \
        'BEGIN { printf "%-26s cpu %5.2f s  peak %7.1f MB  %s\n", label, user + sys, rss / 1024, message }'
}

measure "toutiao overlap 320 KB" /search/ overlap_320k open toutiao 0
measure "toutiao overlap 32 MiB" /search/ overlap_32m open toutiao 0
measure "toutiao 32 MiB address" /search/ long_address open toutiao 0
measure "weibo nested 30 MB" /2/guest/page nested_30m fetch weibo
measure "weibo flat 30 MB" /2/guest/page flat_30m fetch weibo
measure "weibo flat over the cap" /2/guest/page flat_over_cap fetch weibo
