#!/usr/bin/env bash
# CPU use of the whole program with one emulated keyboard connected and its
# live lighting running (a measurement, not a test: it prints figures and
# never fails on them).
#
# The program runs on its own Xvfb display with a fresh data folder. After a
# settling time, utime+stime of the process (all threads) is sampled over
# SECONDS_EACH seconds with the window visible, then the window is hidden the way
# a user does it (its close button sends it to the tray) and sampled again.
# Repeated RUNS times; prints each run and the medians, as % of one core.
#
# Usage: bench/keyboard_cpu.sh
# Environment: RUNS (3), SECONDS_EACH (10), SETTLE (4), ORVIK (path to the binary),
#              DISPLAY_NUM (first display number to try, 93).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-3}
SECONDS_EACH=${SECONDS_EACH:-10}
SETTLE=${SETTLE:-4}
ORVIK=${ORVIK:-$repo/build/release/bin/orvik}
DISPLAY_NUM=${DISPLAY_NUM:-93}
TITLE='ORVIK TZ4100 Torunament Brenn RGB'

# shellcheck source=bench/xvfb_common.sh
source "$repo/bench/xvfb_common.sh" xdotool


visible=()
hidden=()
for run in $(seq "$RUNS"); do
  rm -rf "$work/home" && mkdir -p "$work/home"
  HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config \
    XDG_RUNTIME_DIR=$work/home "$ORVIK" --simulate keyboard >"$work/log" 2>&1 &
  app_pid=$!
  win=
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n1 || true)
    [[ -n $win ]] && break
    sleep 0.1
  done
  [[ -n $win ]] || { echo "run $run: the window did not appear" >&2; cat "$work/log" >&2; exit 1; }
  sleep "$SETTLE"
  v=$(sample)
  # The close button sits at the right end of the title bar.
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH - 26)) $((Y + 24)) click 1
  sleep 1
  if xdotool search --onlyvisible --name "^$TITLE\$" >/dev/null 2>&1; then
    echo "run $run: the window did not hide" >&2
    exit 1
  fi
  h=$(sample)
  echo "run $run: visible ${v}% hidden ${h}% of one core"
  visible+=("$v")
  hidden+=("$h")
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
done
echo "median over $RUNS runs of ${SECONDS_EACH}s: visible $(printf '%s\n' "${visible[@]}" | median)%," \
  "hidden $(printf '%s\n' "${hidden[@]}" | median)% of one core"
