#!/usr/bin/env bash
# Runs a program on its own Xvfb display inside a private D-Bus session, so GUI tests never touch
# the user's desktop and never share a bus with each other.
set -euo pipefail
tmp="$(mktemp -d)"
cleanup() {
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkfifo "$tmp/displayfd"
Xvfb -displayfd 4 -screen 0 1400x900x24 -nolisten tcp 4>"$tmp/displayfd" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$tmp/displayfd"
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# The web engine's sandbox cannot run as root, and there is no GPU here.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --disable-dev-shm-usage}"
dbus-run-session -- "$@"
