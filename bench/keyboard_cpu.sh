#!/usr/bin/env bash
# CPU use of the whole program with one emulated keyboard connected and its
# live lighting running (a measurement, not a test: it prints figures and
# never fails on them).
#
# The program runs on its own Xvfb display (SCREEN, 1920x1080: the window
# takes its default size for that screen, 1500 x 960 at 144 DPI; 1280x800
# gives the 96-DPI window of 1000 x 640) with a fresh data folder. After a
# settling time, the time on a CPU of every thread of the process is sampled
# over SECONDS_EACH seconds with the window visible, then the window is
# hidden the way a user does it (its close button sends it to the tray) and
# sampled again. Repeated RUNS times; prints each run and the medians, as %
# of one core.
# With MODES (effect numbers, e.g. "1 6 7 13"), each effect in turn: the
# program runs on a private session bus and is switched to the effect with
# a game event (Game_Kill, event code 1) once its window is shown.
# With a second build (BEFORE), the runs alternate between the builds, so
# that changing background load hits both alike, and the medians are shown
# side by side.
#
# Usage: bench/keyboard_cpu.sh [AFTER [BEFORE]]
#   AFTER  the program to measure (default: $ORVIK, else build/release/bin/orvik)
#   BEFORE another build of it to compare with (optional)
# Environment: RUNS (3), SECONDS_EACH (10), SETTLE (4), MODES (none: the
#              default profile's effect), SCREEN (1920x1080),
#              DISPLAY_NUM (first display number to try, 93).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-3}
SECONDS_EACH=${SECONDS_EACH:-10}
SETTLE=${SETTLE:-4}
ORVIK=${1:-${ORVIK:-$repo/build/release/bin/orvik}}
BEFORE=${2:-}
DISPLAY_NUM=${DISPLAY_NUM:-93}
MODES=${MODES:-}
SCREEN=${SCREEN:-1920x1080}
TITLE='ORVIK TZ4100 Torunament Brenn RGB'

# shellcheck source=bench/xvfb_common.sh
source "$repo/bench/xvfb_common.sh" xdotool dbus-daemon dbus-send
[[ -z $BEFORE || -x $BEFORE ]] || { echo "no program at $BEFORE" >&2; exit 1; }

# A private session bus, for the game events that switch the effect.
read -r DBUS_SESSION_BUS_ADDRESS dbus_pid < <(dbus-daemon --session --fork --print-address=1 \
  --print-pid=1 | paste -s -d ' ')
export DBUS_SESSION_BUS_ADDRESS
trap 'kill "$dbus_pid" 2>/dev/null || true; cleanup' EXIT

# run MODE: starts $ORVIK (switched to effect MODE unless empty), measures
# it visible and hidden into $v and $h.
run() {
  local mode=$1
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
    echo "the window did not hide" >&2
    exit 1
  fi
  h=$(sample)
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

labels=(after)
programs=("$ORVIK")
if [[ -n $BEFORE ]]; then
  labels=(before after)
  programs=("$BEFORE" "$ORVIK")
fi
echo "screen $SCREEN; $RUNS runs of ${SECONDS_EACH}s each, settling ${SETTLE}s;" \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!labels[@]}"; do echo "  ${labels[$i]}: ${programs[$i]}"; done
declare -A visible hidden
# shellcheck disable=SC2086  # a list of numbers
for mode in ${MODES:-default}; do
  [[ $mode == default ]] && mode=
  for k in $(seq "$RUNS"); do
    order=("${!labels[@]}")
    if ((k % 2 == 0)); then mapfile -t order < <(printf '%s\n' "${order[@]}" | tac); fi
    for i in "${order[@]}"; do
      ORVIK=${programs[$i]}
      run "$mode"
      key="${mode:-default} ${labels[$i]}"
      visible[$key]+="$v "
      hidden[$key]+="$h "
      printf '  %s%-6s run %d: visible %6s%%  hidden %6s%% of one core\n' \
        "${mode:+effect $mode }" "${labels[$i]}" "$k" "$v" "$h"
    done
  done
done
echo "medians over $RUNS runs (load now $(cut -d' ' -f1-3 /proc/loadavg)):"
for mode in ${MODES:-default}; do
  for label in "${labels[@]}"; do
    key="$mode $label"
    # shellcheck disable=SC2086  # lists of numbers
    printf '  %-14s %-6s visible %6s%%  hidden %6s%% of one core\n' \
      "$([[ $mode == default ]] && echo default || echo "effect $mode")" "$label" \
      "$(printf '%s\n' ${visible[$key]} | median)" "$(printf '%s\n' ${hidden[$key]} | median)"
  done
done
