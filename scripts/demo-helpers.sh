# Pieces the run, screenshot and benchmark scripts share (sourced, not run):
# background helpers stopped at exit, the sample-source server, a virtual
# display.

demo_children=()
demo_update_folder=""
# The widget run.sh follows across updates (see demo_follow_updates).
demo_followed_pid=""
demo_stop_children() {
  if [ -n "$demo_followed_pid" ]; then kill "$demo_followed_pid" 2>/dev/null || true; fi
  if [ -n "$demo_update_folder" ]; then
    for pid in $(demo_updated_pids "$demo_update_folder"); do kill "$pid" 2>/dev/null || true; done
  fi
  for pid in "${demo_children[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${demo_runtime_dir:-}" ]; then rm -rf "$demo_runtime_dir"; fi
}

# demo_start_sample_sources BUILD ENDPOINTS_FILE: serves tests/fixtures over
# HTTPS on loopback and waits until ENDPOINTS_FILE points at it.
demo_start_sample_sources() {
  rm -f "$2"
  "$1/tools/sample-sources/sample-sources" --endpoints "$2" >/dev/null &
  demo_children+=($!)
  for _ in $(seq 1 100); do [ -s "$2" ] && break; sleep 0.1; done
}

# demo_version: this build's version (CMakeLists.txt).
demo_version() {
  sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
}

# demo_start_config_service BUILD ENDPOINTS_FILE [--announce VERSION]
# [SERVICE OPTIONS...]: the maker's configuration service on loopback,
# announcing this build's own version (or VERSION), and ENDPOINTS_FILE
# pointed at it (its other entries are kept). The options go to the service:
# --answer-lookups also stands in for the address lookups, --releases and
# --cloud-share serve the update downloads. Its configuration and log live
# beside ENDPOINTS_FILE.
demo_start_config_service() {
  local build=$1 endpoints=$2 folder version
  shift 2
  folder=$(dirname "$endpoints")
  version=$(demo_version)
  if [ "${1:-}" = "--announce" ]; then
    version=$2
    shift 2
  fi
  # zdgx_lj and the digests are left to the service, which knows what it
  # serves.
  printf '{\n  "bb_id": "%s",\n  "qzgx": "0",\n  "sdgx_lj": ""\n}\n' \
    "$version" >"$folder/service-config.json"
  : >"$folder/service.log"
  "$build/tools/velmora-service/velmora-service" --config "$folder/service-config.json" \
    --port 0 --endpoints "$endpoints" "$@" >"$folder/service.log" 2>&1 &
  demo_children+=($!)
  for _ in $(seq 1 100); do grep -q listening "$folder/service.log" && break; sleep 0.1; done
}

# demo_prepare_update FOLDER BUILD VERSION: a run folder FOLDER/run holding a
# copy of the built program (the one an update replaces, so the build's own
# stays as it is) and the releases the service offers: the program file for
# the direct update and Velmora.zip holding it for the cloud-share update,
# each signed for VERSION with a throw-away key FOLDER/release-key.pem (its
# private half beside it) that the demo's endpoints file names.
demo_prepare_update() {
  local folder=$1 build=$2 version=$3
  rm -rf "$folder"
  mkdir -p "$folder/run" "$folder/releases"
  cp "$build/velmora" "$folder/run/velmora"
  cp "$build/velmora" "$folder/releases/velmora"
  python3 - "$folder/releases/Velmora.zip" "$build/velmora" <<'PY'
import sys, zipfile
# Written on Unix, so the entry keeps its executable mode.
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.write(sys.argv[2], "velmora")
PY
  "$build/tools/velmora-sign/velmora-sign" keygen "$folder/release-private.pem" \
    "$folder/release-key.pem"
  "$build/tools/velmora-sign/velmora-sign" sign "$folder/release-private.pem" "$version" \
    "$folder/releases/velmora" "$folder/releases/Velmora.zip" >/dev/null
}

# demo_updated_pids FOLDER: the processes running FOLDER/run/velmora (the
# program an update started; it runs in a session of its own).
demo_updated_pids() {
  local program=$1/run/velmora link
  for link in /proc/[0-9]*/exe; do
    [ "$(readlink "$link" 2>/dev/null)" = "$program" ] || continue
    link=${link#/proc/}
    echo "${link%/exe}"
  done
}

# demo_successor_of PID: the program an update started to take over from
# PID (the updater puts VELMORA_REPLACES_PID=PID into its environment);
# empty when there is none.
demo_successor_of() {
  local environ
  environ=$(grep -lzx "VELMORA_REPLACES_PID=$1" /proc/[0-9]*/environ 2>/dev/null | head -n 1)
  [ -n "$environ" ] || return 0
  environ=${environ#/proc/}
  echo "${environ%/environ}"
}

# demo_follow_updates PID: waits while PID runs, and then while the program
# each update started in its place runs, by process id: the replaced file's
# /proc/PID/exe reads "(deleted)", so the path says nothing after an update.
demo_follow_updates() {
  local pid=$1 next
  demo_followed_pid=$pid
  while :; do
    next=""
    while [ -z "$next" ] && kill -0 "$pid" 2>/dev/null; do
      next=$(demo_successor_of "$pid")
      [ -n "$next" ] || sleep 1
    done
    [ -n "$next" ] || next=$(demo_successor_of "$pid")
    [ -n "$next" ] || return 0
    pid=$next
    demo_followed_pid=$pid
  done
}

# demo_set_endpoint FILE KEY VALUE: sets one entry of an endpoints.ini,
# keeping the rest of the file.
demo_set_endpoint() {
  local file=$1 key=$2 value=$3
  [ -f "$file" ] || printf '[endpoints]\r\n' >"$file"
  awk -v key="$key" -v value="$value" '
    { line = $0; sub(/\r$/, "", line) }
    line ~ /^\[/ {
      if (in_section && !done) { print key "=" value "\r"; done = 1 }
      in_section = (tolower(line) == "[endpoints]")
    }
    in_section && index(line, key "=") == 1 {
      if (!done) { print key "=" value "\r"; done = 1 }
      next
    }
    { print }
    END {
      if (!done) {
        if (!in_section) print "[endpoints]\r"
        print key "=" value "\r"
      }
    }' "$file" >"$file.new"
  mv "$file.new" "$file"
}

# Starts Xvfb with openbox on a free display and exports DISPLAY (and a
# private XDG_RUNTIME_DIR when there is none, which Qt wants).
demo_start_virtual_display() {
  local display
  display=$(scripts/start-virtual-display.sh)
  demo_children+=($(cat "/tmp/velmora-display-$display.pids"))
  rm -f "/tmp/velmora-display-$display.pids"
  export DISPLAY=":$display"
  demo_use_runtime_dir
}

# Sets XDG_RUNTIME_DIR to a private folder removed at exit when it is unset.
demo_use_runtime_dir() {
  [ -n "${XDG_RUNTIME_DIR:-}" ] && return 0
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/velmora-runtime.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  demo_runtime_dir=$XDG_RUNTIME_DIR
}
demo_runtime_dir=""

# demo_start_offline_world BUILD WORK: the sample sources and the local
# service (answering the address lookups) with WORK/endpoints.ini, a virtual
# display, and a profile in WORK/config whose agreement is accepted — what
# the benchmarks and the screenshot run the program in.
demo_start_offline_world() {
  demo_start_sample_sources "$1" "$2/endpoints.ini"
  demo_start_config_service "$1" "$2/endpoints.ini" --answer-lookups
  demo_start_virtual_display
  export XDG_CONFIG_HOME="$2/config"
  scripts/accept-agreement.sh "$XDG_CONFIG_HOME"
}

# demo_idle_cpu PID SECONDS: after 5 s to settle, the CPU the process uses
# over SECONDS, in % of one core (the process goes on running).
demo_idle_cpu() {
  local before after
  sleep 5
  before=$(demo_cpu_seconds "$1")
  sleep "$2"
  after=$(demo_cpu_seconds "$1")
  awk -v a="$after" -v b="$before" -v s="$2" 'BEGIN { printf "%.3f", (a - b) / s * 100 }'
}

# CPU seconds (user + system) of a process so far.
demo_cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"; }
