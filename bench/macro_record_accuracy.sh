#!/usr/bin/env bash
# How accurately a recording keeps the pauses between keys: the program on
# its own Xvfb display with an emulated keyboard, its Macros tab, a new
# macro recorded while xdotool types a, b, c, d ... with known pauses (50,
# 120 and 300 ms in turn) in one run of its own (so the pauses are the X
# server's, not process starts; each key without xdotool's own 12 ms
# between press and release), then the delays the macro file holds
# after each key's release compared with the pauses. Prints the median and
# the largest error over ROUNDS pauses (a measurement, not a test).
#
# Usage: bench/macro_record_accuracy.sh
# Environment: ROUNDS (20 rounds of the three pauses), ORVIK, DISPLAY_NUM.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROUNDS=${ROUNDS:-20}
ORVIK=${ORVIK:-$repo/build/release/bin/orvik}
DISPLAY_NUM=${DISPLAY_NUM:-96}
TITLE='ORVIK TZ4100 Torunament Brenn RGB'

# shellcheck source=bench/xvfb_common.sh
source "$repo/bench/xvfb_common.sh" xdotool python3

start_program
sleep 2
eval "$(xdotool getwindowgeometry --shell "$win")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep 0.5; }
click 268 158  # the Macros tab
click 30 583   # a new macro
click 858 231  # start recording

pauses=(50 120 300)
keys=(a b c d e f g h i j k l m n o p q r s t u v w x y z)
command=()
expected=()
n=0
for round in $(seq "$ROUNDS"); do
  for pause in "${pauses[@]}"; do
    command+=(key --delay 0 "${keys[$((n % 26))]}" sleep "$(awk -v p="$pause" 'BEGIN { printf "%.3f", p / 1000 }')")
    expected+=("$pause")
    n=$((n + 1))
  done
done
command+=(key --delay 0 "${keys[$((n % 26))]}")
xdotool "${command[@]}"
sleep 0.5
click 858 231  # stop: the macro is saved

macro=$(ls "$work/home/data/$TITLE/keyboard/"*.mac | head -n1)
python3 - "$macro" "${expected[@]}" <<'PY'
import json, statistics, sys
events = json.load(open(sys.argv[1], encoding="utf-8"))["Events"]
expected = [int(v) for v in sys.argv[2:]]
# The delay after each key's release is the pause before the next key.
released = [int(e["Delay"]) for e in events if e["Type"] == 10 and e["Action"] != "down"]
errors = [abs(got - want) for got, want in zip(released, expected)]
if len(errors) != len(expected):
    sys.exit("recorded %d releases with pauses, expected %d" % (len(errors), len(expected)))
print("%d pauses (50, 120, 300 ms): error median %.1f ms, largest %d ms, mean %.1f ms"
      % (len(errors), statistics.median(errors), max(errors), statistics.mean(errors)))
PY
