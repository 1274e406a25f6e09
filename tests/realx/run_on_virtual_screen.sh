#!/usr/bin/env bash
# Runs a program on a virtual X screen of its own, on a free display, and removes the screen
# afterwards.
#   run_on_virtual_screen.sh [--window-manager] PROGRAM [ARGS...]
# With --window-manager, openbox runs on the screen before the program starts; the program is
# told so by REALX_WINDOW_MANAGER=1 and waits until the manager has taken the screen.
set -euo pipefail
wm=0
if [ "${1:-}" = --window-manager ]; then
  wm=1
  shift
fi
work=$(mktemp -d)
server=""
manager=""
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb

if [ "$wm" = 1 ]; then
  # The manager's own settings; openbox keeps its session files under this home.
  HOME="$work" XDG_CONFIG_HOME="$work" openbox --sm-disable 2>"$work/openbox.log" &
  manager=$!
  export REALX_WINDOW_MANAGER=1
else
  export REALX_WINDOW_MANAGER=0
fi
status=0
"$@" || status=$?
exit "$status"
