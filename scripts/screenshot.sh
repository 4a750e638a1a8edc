#!/usr/bin/env bash
# Takes the README's picture: the offline demo on a virtual display, saved
# once the Weibo sample list is filled.
set -euo pipefail
cd "$(dirname "$0")/.."
output="${1:-docs/screenshot.png}"
scripts/ensure-packages.sh
build=build-run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora sample-sources velmora-service

. scripts/demo-helpers.sh
work=$(mktemp -d)
trap 'demo_stop_children; rm -rf "$work"' EXIT
demo_start_offline_world "$build" "$work"
mkdir -p "$(dirname "$output")"
"$build/velmora" --endpoints "$work/endpoints.ini" \
  --settings "$work/newqz.ini" --screenshot "$output"
