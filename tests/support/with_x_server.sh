#!/usr/bin/env bash
# Runs one test program on a private Xvfb display with openbox as the window
# manager, so window-manager hints (_NET_WM_STATE) really take effect.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
display=$("$here/../../scripts/start-virtual-display.sh")
pids=$(cat "/tmp/velmora-display-$display.pids")
cleanup() {
  kill $pids 2>/dev/null || true
  rm -f "/tmp/velmora-display-$display.pids"
  if [ -n "${runtime_dir:-}" ]; then rm -rf "$runtime_dir"; fi
}
trap cleanup EXIT
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/velmora-runtime.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  runtime_dir=$XDG_RUNTIME_DIR
  export XDG_RUNTIME_DIR
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
