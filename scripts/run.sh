#!/usr/bin/env bash
# Builds the widget and starts it, with the maker's configuration service
# (velmora-service) on loopback announcing this build's own version.
#   scripts/run.sh                the real trending lists
#   scripts/run.sh --offline      the sample lists of tests/fixtures, served on
#                                 loopback, and the address lookups answered by
#                                 the local service: nothing leaves the machine
#   scripts/run.sh --offline --update
#                                 as --offline, but the service announces a newer
#                                 version and offers it on both update paths (its
#                                 cloud-share pages and its release file); the
#                                 program runs from build-run/update-demo/run
#   scripts/run.sh --service URL  another configuration service (http://HOST:PORT)
# Without a display it runs on a virtual one and says how to look at it.
set -euo pipefail
cd "$(dirname "$0")/.."
offline=0
update=0
service=""
usage() {
  echo "usage: scripts/run.sh [--offline [--update]] [--service http://HOST:PORT]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --offline) offline=1 ;;
    --update) update=1 ;;
    --service) [ $# -ge 2 ] || usage; service=$2; shift ;;
    *) usage ;;
  esac
  shift
done
# The update demo needs the local service and the sample lists.
if [ "$update" -eq 1 ] && { [ "$offline" -eq 0 ] || [ -n "$service" ]; }; then usage; fi

scripts/ensure-packages.sh
build=build-run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora velmora-cli sample-sources velmora-service velmora-sign

. scripts/demo-helpers.sh
trap demo_stop_children EXIT

service_options=()
program="$build/velmora"
if [ "$update" -eq 1 ]; then
  demo_update_folder="$PWD/$build/update-demo"
  newer=$(demo_version | awk -F. -v OFS=. '{ $NF = $NF + 1; print }')
  demo_prepare_update "$demo_update_folder" "$build" "$newer"
  program="$demo_update_folder/run/velmora"
  service_options+=(--announce "$newer" --releases "$demo_update_folder/releases"
    --cloud-share Velmora.zip)
fi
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
if [ "$update" -eq 1 ]; then
  # The demo's releases are signed with its own throw-away key.
  demo_set_endpoint "$endpoints" release_key_file "$demo_update_folder/release-key.pem"
fi
if [ -n "$service" ]; then
  demo_set_endpoint "$endpoints" service_base_url "$service"
else
  demo_start_config_service "$build" "$endpoints" "${service_options[@]}"
fi
arguments=(--endpoints "$endpoints")
if [ "$update" -eq 1 ]; then
  # The program an update starts gets no arguments: it finds the services
  # through the endpoints.ini beside it.
  cp "$endpoints" "$demo_update_folder/run/endpoints.ini"
  echo "The service announces version $newer: answer the question with Yes, then try"
  echo "自动更新 (cloud-share pages) or 自动更新2 (direct download). The program in"
  echo "$demo_update_folder/run is replaced and started again; as the service still"
  echo "announces $newer, it asks once more (No opens the main window)."
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  demo_start_virtual_display
  # Nobody can click the agreement on a virtual display: the demo profile
  # takes it as read; a real profile keeps waiting for the user's answer.
  [ "$offline" -eq 1 ] && scripts/accept-agreement.sh "$XDG_CONFIG_HOME"
  echo "No display here: Velmora runs on the virtual display $DISPLAY."
  echo "To look at it: scripts/screenshot.sh writes a picture of the offline demo."
fi
if [ "$offline" -eq 1 ]; then
  cli="$build/tools/velmora-cli/velmora-cli"
  echo "velmora-cli against this demo, from another terminal in $PWD:"
  echo "  XDG_CONFIG_HOME=$XDG_CONFIG_HOME $cli --endpoints $endpoints fetch weibo"
  echo "  XDG_CONFIG_HOME=$XDG_CONFIG_HOME $cli settings show"
fi
echo "Stop it with its close button or Ctrl+C here (both write its settings)."
if [ "$update" -eq 1 ]; then
  # In the foreground (Ctrl+C reaches it), its process id noted first.
  pid_file="$demo_update_folder/started.pid"
  rm -f "$pid_file"
  sh -c 'echo $$ >"$0"; exec "$@"' "$pid_file" "$program" "${arguments[@]}" || true
  # An update ended that run and started the new program on its own: the
  # services stay up while it, and whatever later updates start, run.
  if [ -s "$pid_file" ]; then demo_follow_updates "$(cat "$pid_file")"; fi
else
  "$program" "${arguments[@]}"
fi
