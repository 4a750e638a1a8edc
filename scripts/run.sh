#!/usr/bin/env bash
# Builds the widget and starts it, with the maker's configuration service
# (velmora-service) on loopback announcing this build's own version.
#   scripts/run.sh                the real trending lists
#   scripts/run.sh --offline      the sample lists of tests/fixtures, served on
#                                 loopback, and the address lookups answered by
#                                 the local service: nothing leaves the machine
#   scripts/run.sh --service URL  another configuration service (http://HOST:PORT)
# Without a display it runs on a virtual one and says how to look at it.
set -euo pipefail
cd "$(dirname "$0")/.."
offline=0
service=""
usage() { echo "usage: scripts/run.sh [--offline] [--service http://HOST:PORT]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --offline) offline=1 ;;
    --service) [ $# -ge 2 ] || usage; service=$2; shift ;;
    *) usage ;;
  esac
  shift
done

scripts/ensure-packages.sh
build=build-run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora velmora-cli sample-sources velmora-service

. scripts/demo-helpers.sh
trap demo_stop_children EXIT

service_options=()
if [ "$offline" -eq 1 ]; then
  endpoints="$build/offline-endpoints.ini"
  demo_start_sample_sources "$build" "$endpoints"
  service_options+=(--answer-lookups)
  # The demo keeps its settings apart from the user's own.
  export XDG_CONFIG_HOME="$PWD/$build/offline-config"
else
  # The user's own overrides beside the executable, if any, carry over.
  endpoints="$build/run-endpoints.ini"
  rm -f "$endpoints"
  [ -f "$build/endpoints.ini" ] && cp "$build/endpoints.ini" "$endpoints"
fi
if [ -n "$service" ]; then
  demo_set_endpoint "$endpoints" service_base_url "$service"
else
  demo_start_config_service "$build" "$endpoints" "${service_options[@]}"
fi
arguments=(--endpoints "$endpoints")

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  demo_start_virtual_display
  # Nobody can click the agreement on a virtual display: the demo profile
  # takes it as read; a real profile keeps waiting for the user's answer.
  [ "$offline" -eq 1 ] && scripts/accept-agreement.sh "$XDG_CONFIG_HOME"
  echo "No display here: Velmora runs on the virtual display $DISPLAY."
  echo "To look at it: scripts/screenshot.sh writes a picture of the offline demo."
fi
echo "Stop it with its close button or Ctrl+C here (both write its settings)."
"$build/velmora" "${arguments[@]}"
