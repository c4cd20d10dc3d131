#!/usr/bin/env bash
# A virtual X display with a window manager for the form tests that need window activation,
# focus, modal dialogs and the close button (the offscreen platform hides those faults).
#   x11-display.sh start DIR   starts Xvfb on a free display and openbox on it; writes ":N" to DIR/display
#   x11-display.sh stop DIR    ends both
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?state folder}
mkdir -p "$dir"

stop() {
  for f in "$dir/openbox.pid" "$dir/xvfb.pid"; do
    if [ -f "$f" ]; then
      kill "$(cat "$f")" 2>/dev/null || true
      rm -f "$f"
    fi
  done
  rm -f "$dir/display" "$dir/wm-ready"
}

case "$cmd" in
  stop)
    stop
    ;;
  start)
    stop
    # Detached, with their output in files: ctest waits for every holder of a test's pipes.
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display.tmp" \
      >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
      [ -s "$dir/display.tmp" ] && break
      sleep 0.1
    done
    [ -s "$dir/display.tmp" ] || { echo "Xvfb did not start:"; cat "$dir/xvfb.log"; exit 1; }
    display=":$(tr -d '[:space:]' <"$dir/display.tmp")"
    rm -f "$dir/display.tmp"
    DISPLAY=$display setsid openbox --startup "touch $dir/wm-ready" >"$dir/openbox.log" 2>&1 </dev/null &
    echo $! >"$dir/openbox.pid"
    for _ in $(seq 100); do
      [ -f "$dir/wm-ready" ] && break
      sleep 0.1
    done
    [ -f "$dir/wm-ready" ] || { echo "openbox did not start:"; cat "$dir/openbox.log"; exit 1; }
    echo "$display" >"$dir/display"
    echo "X display $display with openbox"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
