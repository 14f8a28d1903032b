#!/usr/bin/env bash
# End to end on a real X server: the program starts with no device, shows its
# window after the first discovery pass, announces itself on the session bus,
# a second start only wakes the first, and the tray menu's "exit" ends it.
# Then, with an emulated keyboard that loses its first reply to the device
# information (a fault given on the command line), the program reads the
# keyboard's tables once more, the keyboard's page shows its on-screen
# keyboard lit and animated, and the keyboard's profile is on disk.
#   desktop_test.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() {  # seconds, command...
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do ((SECONDS < deadline)) || return 1; sleep 0.1; done
}

display=:120
while [ -e "/tmp/.X11-unix/X${display#:}" ] || [ -e "/tmp/.X${display#:}-lock" ]; do
  display=":$(( ${display#:} + 1 ))"
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
wait_for 10 test -e "/tmp/.X11-unix/X${display#:}" || fail "Xvfb did not start"
export DISPLAY=$display

# A private session bus, so nothing reaches the user's.
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/dbus.out"
address=$(sed -n 1p "$work/dbus.out")
pids+=("$(sed -n 2p "$work/dbus.out")")
export DBUS_SESSION_BUS_ADDRESS=$address
dbus-monitor --address "$address" "type='signal',member='Message'" >"$work/monitor.log" 2>&1 &
pids+=($!)

trayer --edge top --align right --width 5 --height 24 >/dev/null 2>&1 &
pids+=($!)

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$program" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
title="ORVIK TZ4100 Torunament Brenn RGB"
visible() { xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; }
wait_for 15 visible || fail "the window did not appear"
echo "ok: window shown after the first pass"

wait_for 5 grep -q '4695579F-999A-41d4-9FAF-EFFCE93EBF16' "$work/monitor.log" ||
  fail "no start-up announcement on the session bus"
echo "ok: start-up announcement seen by another process"

timeout 10 "$program" >"$work/second.log" 2>&1 || fail "the second start failed ($?)"
kill -0 "$first" 2>/dev/null || fail "the first instance died when the second started"
echo "ok: a second start only wakes the first"

# The tray icon is the program's window docked in trayer's panel.
icon=$(xwininfo -root -tree | grep -E '"orvik": \("orvik" "orvik"\)  22x22' | head -1)
[ -n "$icon" ] || fail "no tray icon"
x=$(sed -E 's/.*\+([0-9]+)\+([0-9]+)$/\1/' <<<"$icon")
y=$(sed -E 's/.*\+([0-9]+)\+([0-9]+)$/\2/' <<<"$icon")
xdotool mousemove $((x + 11)) $((y + 11)) click 3
sleep 0.6
xdotool key Down Return
wait_for 5 bash -c "! kill -0 $first 2>/dev/null" || fail "the tray's exit did not end the program"
wait "$first" || fail "the program ended with status $?"
echo "ok: the tray menu's exit ends the program cleanly"

"$program" --simulate keyboard --sim-fault drop-reply=0x03 --debug >"$work/keyboard.log" 2>&1 &
keyboard=$!
pids+=("$keyboard")
wait_for 15 visible || fail "the window did not appear with an emulated keyboard"
win=$(xdotool search --onlyvisible --name "$title" | head -1)
sleep 2
eval "$(xdotool getwindowgeometry --shell "$win")"
# The on-screen keyboard fills the middle band of the page.
crop="$((WIDTH * 8 / 10))x$((HEIGHT * 3 / 10))+$((X + WIDTH / 10))+$((Y + HEIGHT * 35 / 100))"
# First contact waits out the lost reply (two reply timeouts) before the
# keyboard's effect runs.
for _ in $(seq 20); do
  import -window root -crop "$crop" +repage "$work/keys1.png"
  saturation=$(convert "$work/keys1.png" -colorspace HSL -channel G -separate -format '%[fx:mean]' info:)
  awk -v s="$saturation" 'BEGIN { exit !(s > 0.15) }' && break
  sleep 0.5
done
awk -v s="$saturation" 'BEGIN { exit !(s > 0.15) }' ||
  fail "the on-screen keyboard is not lit (mean saturation $saturation)"
sleep 0.5
import -window root -crop "$crop" +repage "$work/keys2.png"
changed=$(compare -metric AE "$work/keys1.png" "$work/keys2.png" null: 2>&1 || true)
awk -v c="${changed%% *}" 'BEGIN { exit !(c > 1000) }' ||
  fail "the on-screen keyboard does not animate ($changed pixels changed)"
echo "ok: the keyboard page is lit (saturation $saturation) and animated ($changed pixels changed)"

profiles=$XDG_DATA_HOME/"$title"/keyboard
wait_for 5 test -s "$profiles/ProfileList.ini" || fail "no profile list for the keyboard"
ls "$profiles"/*.Json >/dev/null 2>&1 || fail "no profile file for the keyboard"
echo "ok: the keyboard's profile is on disk"
grep -q 'device tables: attempt 1 failed' "$work/keyboard.log" ||
  fail "the lost device-information reply was not met (no retry in the log)"
grep -q 'device tables: attempt 2 failed' "$work/keyboard.log" &&
  fail "the device tables were not read on the second attempt"
echo "ok: a reply lost on purpose is met by a second attempt"
kill "$keyboard"
wait "$keyboard" 2>/dev/null || true
echo "7 passed, 0 failed"
