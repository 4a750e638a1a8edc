#!/usr/bin/env bash
# Idle CPU of the widget with keyword watch on and keyword alerts off, then
# on, against the offline sample sources on a private virtual display.
# Not part of CI: it takes about a minute and a half.
set -euo pipefail
cd "$(dirname "$0")/.."
idle_seconds="${IDLE_SECONDS:-30}"
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF \
  -DVELMORA_BENCH=ON >/dev/null
cmake --build "$build" --target velmora sample-sources velmora-service velmora-cli >/dev/null

. scripts/demo-helpers.sh
work=$(mktemp -d)
trap 'demo_stop_children; rm -rf "$work"' EXIT
demo_start_offline_world "$build" "$work"
cli="$build/tools/velmora-cli/velmora-cli"


# idle_cpu ALERTS: percent of one core over the idle time, and the threads
# the process holds by then.
idle_cpu() {
  local folder="$work/alerts-$1" pid percent threads
  mkdir -p "$folder"
  "$cli" settings set keyword_watch true "$folder/newqz.ini"
  "$cli" settings set keywords 暴雨 "$folder/newqz.ini"
  printf '[alerts]\nenabled=%s\n' "$([ "$1" = on ] && echo 1 || echo 0)" >"$folder/features.ini"
  "$build/velmora" --endpoints "$work/endpoints.ini" --settings "$folder/newqz.ini" \
    >/dev/null 2>&1 &
  pid=$!
  percent=$(demo_idle_cpu "$pid" "$idle_seconds")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  printf '%s %% of one core, %d threads' "$percent" "$threads"
}
echo "idle CPU over ${idle_seconds} s, keyword watch on:"
echo "  alerts off: $(idle_cpu off)"
echo "  alerts on:  $(idle_cpu on)"
