#!/usr/bin/env bash
# Key capture, measured on a private Xvfb display with an emulated keyboard:
#   1. CPU of the idle program (its keyboard page shown) with the input hook
#      installed (the capture edit focused, the keyboard taken) against not
#      installed, alternating, SECONDS_EACH seconds per sample, RUNS pairs;
#   2. key press (XTest, as xdotool sends it) to the captured key's name on
#      screen, PRESSES presses (bench/capture_latency).
#   bench/key_capture.sh
# Environment: ORVIK (the program, build/release/bin/orvik), LATENCY (the
# latency tool, build/release/bench/capture_latency), RUNS (3),
# SECONDS_EACH (10), PRESSES (50), DISPLAY_NUM (first display number, 95).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-3}
SECONDS_EACH=${SECONDS_EACH:-10}
PRESSES=${PRESSES:-50}
ORVIK=${ORVIK:-$repo/build/release/bin/orvik}
LATENCY=${LATENCY:-$repo/build/release/bench/capture_latency}
DISPLAY_NUM=${DISPLAY_NUM:-95}
TITLE='ORVIK TZ4100 Torunament Brenn RGB'

# shellcheck source=bench/xvfb_common.sh
source "$repo/bench/xvfb_common.sh" xdotool
[[ -x $LATENCY ]] || { echo "no latency tool at $LATENCY (build it first)" >&2; exit 1; }


start_program --debug
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win")"
# Layout coordinates (1000 x 640 at 96 DPI) on the screen.
at() { echo "$((X + $1 * WIDTH / 1000)) $((Y + $2 * HEIGHT / 640))"; }
click() {
  # shellcheck disable=SC2046  # two numbers
  xdotool mousemove $(at "$1" "$2") click 1
  sleep 0.5
}
taken() { grep -c 'key capture: the keyboard is taken' "$work/log" || true; }
click 198 158  # the Keys tab
click 115 209  # Esc

off=()
on=()
for run in $(seq "$RUNS"); do
  click 898 158  # the profile name: no capture
  off+=("$(sample)")
  before=$(taken)
  click 496 469  # the capture edit: the keyboard is taken
  [[ $(taken) -gt $before ]] || { echo "run $run: the keyboard was not taken" >&2; exit 1; }
  on+=("$(sample)")
  echo "run $run: hook not installed ${off[-1]}%, installed ${on[-1]}% of one core"
done
echo "median over $RUNS runs of ${SECONDS_EACH}s: not installed $(printf '%s\n' "${off[@]}" | median)%," \
  "installed $(printf '%s\n' "${on[@]}" | median)% of one core"

# The capture edit's text, inside its border.
read -r ex ey < <(at 392 460)
read -r ex2 ey2 < <(at 600 478)
"$LATENCY" "$ex" "$ey" $((ex2 - ex)) $((ey2 - ey)) "$PRESSES" | tail -n 1
