#!/usr/bin/env bash
# Starts Xvfb with openbox on a free display; prints the display number and
# leaves the two process ids in /tmp/velmora-display-N.pids.
set -euo pipefail
xvfb=
for display in $(seq 90 140); do
  if [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; then continue; fi
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do
    if [ -e "/tmp/.X11-unix/X$display" ] || ! kill -0 "$xvfb" 2>/dev/null; then break; fi
    sleep 0.1
  done
  # Runs started at the same moment may pick the same number: the display is
  # ours only when our server lives and holds its lock.
  if kill -0 "$xvfb" 2>/dev/null &&
    [ "$(tr -dc 0-9 <"/tmp/.X$display-lock" 2>/dev/null)" = "$xvfb" ]; then
    break
  fi
  kill "$xvfb" 2>/dev/null || true
  xvfb=
done
if [ -z "$xvfb" ]; then
  echo "start-virtual-display: no free display in :90..:140" >&2
  exit 1
fi
DISPLAY=":$display" openbox >/dev/null 2>&1 &
echo "$xvfb $!" >"/tmp/velmora-display-$display.pids"
sleep 0.5
echo "$display"
