#!/usr/bin/env bash
# Start-up, memory and idle CPU of the widget, side by side with a bare Qt
# Widgets window of the same size (and, for memory, with the floor: that
# window showing the first list's titles after one HTTPS request through
# libcurl), on a private virtual display:
# - cold start to the first filled list (offline sample sources) against
#   the bare window's start to its first paint;
# - resident memory at that moment;
# - CPU used over 60 s idle with docking on (window free, and docked at the
#   top edge), and off for reference.
# Not part of CI: it takes about four minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-7}"
idle_seconds="${IDLE_SECONDS:-60}"
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF \
  -DVELMORA_BENCH=ON >/dev/null
cmake --build "$build" --target velmora sample-sources velmora-service bare_window floor_window velmora-cli >/dev/null

. scripts/demo-helpers.sh
work=$(mktemp -d)
trap 'demo_stop_children; rm -rf "$work"' EXIT
demo_start_offline_world "$build" "$work"

# Runs a program that prints "filled_at_ns N", "resident_kib K" and (a second
# later) "settled_resident_kib S"; prints "<milliseconds from launch> K S".
measure() {
  local started report
  started=$(date +%s%N)
  report=$("$@")
  awk -v started="$started" '
    /^filled_at_ns/ { ms = ($2 - started) / 1e6 }
    /^resident_kib/ { kib = $2 }
    /^settled_resident_kib/ { settled = $2 }
    END { printf "%.1f %d %d\n", ms, kib, settled }' <<<"$report"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The floor window shows the titles the widget shows first, fetched the same way.
endpoint() { sed -n "s/^$1=//p" "$work/endpoints.ini" | tr -d '\r'; }
"$build/tools/velmora-cli/velmora-cli" fetch weibo --endpoints "$work/endpoints.ini" |
  cut -f5 | head -16 >"$work/titles.txt"
floor_request=("$work/titles.txt"
  "https://$(endpoint weibo_api)/2/guest/page?containerid=106003&filter_type=realtimehot"
  "$(endpoint ca_file)")

: >"$work/bare" && : >"$work/floor" && : >"$work/velmora"
for _ in $(seq 1 "$runs"); do
  measure "$build/bench/bare_window" >>"$work/bare"
  measure "$build/bench/floor_window" "${floor_request[@]}" >>"$work/floor"
  measure "$build/velmora" --startup-report --endpoints "$work/endpoints.ini" \
    --settings "$work/start.ini" >>"$work/velmora"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
bare_ms=$(cut -d' ' -f1 "$work/bare" | median)
velmora_ms=$(cut -d' ' -f1 "$work/velmora" | median)
# kib COLUMN FILE: the median resident memory in that column.
kib() { cut -d' ' -f"$1" "$2" | median; }
echo "start (median of $runs): bare window ${bare_ms} ms, velmora to first filled list ${velmora_ms} ms," \
  "ratio $(ratio "$velmora_ms" "$bare_ms")"
for moment in "2 at the first filled list (first paint)" "3 a second later, settled"; do
  column=${moment%% *}
  bare_kib=$(kib "$column" "$work/bare")
  floor_kib=$(kib "$column" "$work/floor")
  velmora_kib=$(kib "$column" "$work/velmora")
  echo "resident memory ${moment#* }: bare window ${bare_kib} KiB, velmora ${velmora_kib} KiB," \
    "ratio $(ratio "$velmora_kib" "$bare_kib"); floor (titles + one HTTPS request) ${floor_kib} KiB," \
    "$(ratio "$floor_kib" "$bare_kib") of the bare window, velmora $(ratio "$velmora_kib" "$floor_kib") of it"
done

# idle_cpu DOCKING [X,Y]: the window left alone (at X,Y when given).
idle_cpu() {
  local settings="$work/idle-$1.ini" pid position=()
  [ -n "${2:-}" ] && position=(--position "$2")
  "$build/tools/velmora-cli/velmora-cli" settings set dock_at_edge "$1" "$settings"
  "$build/velmora" --endpoints "$work/endpoints.ini" --settings "$settings" "${position[@]}" \
    >/dev/null 2>&1 &
  pid=$!
  demo_idle_cpu "$pid" "$idle_seconds"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
on=$(idle_cpu true)
docked=$(idle_cpu true 300,-100)
off=$(idle_cpu false)
echo "idle CPU over ${idle_seconds} s: docking on ${on} % of one core," \
  "docked and hidden at the top edge ${docked} %, docking off ${off} %"
