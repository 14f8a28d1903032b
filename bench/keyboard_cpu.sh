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
# With MODES (effect numbers, e.g. "1 6 7 13"), each effect in turn: the
# program runs on a private session bus and is switched to the effect with
# a game event (Game_Kill, event code 1) once its window is shown; the
# medians end in one line per effect.
#
# Usage: bench/keyboard_cpu.sh
# Environment: RUNS (3), SECONDS_EACH (10), SETTLE (4), MODES (none: the
#              default profile's effect), ORVIK (path to the binary),
#              DISPLAY_NUM (first display number to try, 93).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-3}
SECONDS_EACH=${SECONDS_EACH:-10}
SETTLE=${SETTLE:-4}
ORVIK=${ORVIK:-$repo/build/release/bin/orvik}
DISPLAY_NUM=${DISPLAY_NUM:-93}
MODES=${MODES:-}
TITLE='ORVIK TZ4100 Torunament Brenn RGB'

# shellcheck source=bench/xvfb_common.sh
source "$repo/bench/xvfb_common.sh" xdotool dbus-daemon dbus-send

# A private session bus, for the game events that switch the effect.
read -r DBUS_SESSION_BUS_ADDRESS dbus_pid < <(dbus-daemon --session --fork --print-address=1 \
  --print-pid=1 | paste -s -d ' ')
export DBUS_SESSION_BUS_ADDRESS
trap 'kill "$dbus_pid" 2>/dev/null || true; cleanup' EXIT


summary=()
# shellcheck disable=SC2086  # a list of numbers
for mode in ${MODES:-default}; do
  [[ $mode == default ]] && mode=
  visible=()
  hidden=()
  for run in $(seq "$RUNS"); do
    start_program
    if [[ -n $mode ]]; then
      for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.orvik.Link /org/orvik/Link \
          org.orvik.Link.Post string:Game_Kill uint32:1 "int64:$mode" >/dev/null 2>&1 && break
        sleep 0.2
      done
    fi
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
    echo "${mode:+effect $mode }run $run: visible ${v}% hidden ${h}% of one core"
    visible+=("$v")
    hidden+=("$h")
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
  done
  line="${mode:+effect $mode: }median over $RUNS runs of ${SECONDS_EACH}s: visible $(printf '%s\n' "${visible[@]}" | median)%, hidden $(printf '%s\n' "${hidden[@]}" | median)% of one core"
  echo "$line"
  summary+=("$line")
done
if ((${#summary[@]} > 1)); then printf '%s\n' "${summary[@]}"; fi
