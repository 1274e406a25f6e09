#!/usr/bin/env bash
# Runs a program on a virtual X screen of its own, on a free display, and removes the screen
# afterwards.
#   run_on_virtual_screen.sh [--window-manager] [--each-test] PROGRAM [ARGS...]
# With --window-manager, openbox runs on the screen before the program starts; the program is
# told so by REALX_WINDOW_MANAGER=1 and waits until the manager has taken the screen.
# With --each-test, PROGRAM is a GoogleTest program run once for each of its tests (ARGS may
# hold a --gtest_filter), so that a test that crashes the program does not hide the others.
set -euo pipefail
wm=0
each=0
while [ $# -gt 0 ]; do
  case "$1" in
    --window-manager) wm=1; shift ;;
    --each-test) each=1; shift ;;
    *) break ;;
  esac
done
work=$(mktemp -d)
server=""
manager=""
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped from outside (a test timeout, Ctrl+C, a closed pipe): the screen goes too.
trap 'exit 1' INT TERM HUP PIPE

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
# Under AddressSanitizer, two of its checks are left to the offscreen window tests:
# - strict string checks: the X keyboard library hands strndup() names that are not
#   terminated (safe, since strndup stops at its bound);
# - leak detection: at the end of a program that ran on a real X server, the leak checker's
#   own tracer dies with SIGSEGV in about half the runs (it stops every thread, and Qt's X
#   event and session-bus threads are still there). Memory errors are still caught.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:detect_leaks=0"
fi
export QT_QPA_PLATFORM=xcb

if [ "$wm" = 1 ]; then
  # The manager's own settings; openbox keeps its session files under this home.
  HOME="$work" XDG_CONFIG_HOME="$work" openbox --sm-disable 2>"$work/openbox.log" &
  manager=$!
  export REALX_WINDOW_MANAGER=1
else
  export REALX_WINDOW_MANAGER=0
fi
if [ "$each" = 0 ]; then
  status=0
  "$@" || status=$?
  exit "$status"
fi

program=$1
shift
names=$("$program" "$@" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
passed=0
failed=()
for name in $names; do
  if "$program" "$@" --gtest_filter="$name"; then
    passed=$((passed + 1))
  else
    failed+=("$name")
  fi
done
for name in "${failed[@]}"; do
  echo "FAILED: $name"
done
echo "${passed} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
