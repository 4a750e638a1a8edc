#!/usr/bin/env bash
# Runs one test program inside a headless weston session, as a Wayland desktop
# would hold it: WAYLAND_DISPLAY names weston's socket, XDG_SESSION_TYPE is
# "wayland" and, with --xwayland, DISPLAY names weston's XWayland server.
# The test program itself runs on X11 (XWayland) or offscreen without it; it
# starts the widget without QT_QPA_PLATFORM, so the widget chooses as under a
# real session.
set -euo pipefail
xwayland=0
if [ "${1:-}" = "--xwayland" ]; then
  xwayland=1
  shift
fi
runtime=$(mktemp -d /tmp/velmora-weston.XXXXXX)
chmod 700 "$runtime"
weston_pid=
cleanup() {
  if [ -n "$weston_pid" ]; then
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
# XWayland's sockets live here; a fresh machine may not have the folder yet.
mkdir -p /tmp/.X11-unix 2>/dev/null && chmod 1777 /tmp/.X11-unix 2>/dev/null || true
socket=wayland-velmora
args=(--backend=headless-backend.so "--socket=$socket" --width=1920 --height=1080
      --idle-time=0 "--log=$runtime/weston.log")
if [ "$xwayland" = 1 ]; then args+=(--xwayland); fi
XDG_RUNTIME_DIR="$runtime" weston "${args[@]}" >/dev/null 2>&1 &
weston_pid=$!
display=
for _ in $(seq 1 200); do
  if ! kill -0 "$weston_pid" 2>/dev/null; then break; fi
  if [ -S "$runtime/$socket" ]; then
    if [ "$xwayland" = 0 ]; then break; fi
    display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$runtime/weston.log")
    if [ -n "$display" ]; then break; fi
  fi
  sleep 0.05
done
if ! [ -S "$runtime/$socket" ] || { [ "$xwayland" = 1 ] && [ -z "$display" ]; }; then
  echo "with_weston: weston did not come up:" >&2
  cat "$runtime/weston.log" >&2 || true
  exit 1
fi
export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
if [ "$xwayland" = 1 ]; then
  export DISPLAY="$display" QT_QPA_PLATFORM=xcb
else
  unset DISPLAY
  export QT_QPA_PLATFORM=offscreen
fi
status=0
"$@" || status=$?
if [ "$status" != 0 ]; then
  echo "with_weston: weston's log:" >&2
  tail -n 40 "$runtime/weston.log" >&2 || true
fi
exit "$status"
