#!/usr/bin/env bash
# End to end on a real X server: the program starts with no device, shows its
# window after the first discovery pass, announces itself on the session bus,
# a second start only wakes the first, and the tray menu's "exit" ends it.
# Then, with an emulated keyboard that loses its first reply to the device
# information (a fault given on the command line), the program reads the
# keyboard's tables once more, the keyboard's page shows its on-screen
# keyboard lit and animated (a static effect standing still), and the
# keyboard's profile is on disk; its profile panel adds, switches, renames
# and deletes profiles; a macro is recorded from the keyboard and the mouse,
# and reaches the keyboard's macro memory.
# On that page the key assignment panel captures a key from the keyboard
# (the program holds the keyboard only while the capture edit has the
# focus, and the lock keys keep toggling meanwhile) and saves it to the
# profile, and a game event from another program is checked before it is
# taken. A keyboard whose firmware is older than its model's minimum stops
# the program with a question; declining it ends the program through its
# shutdown.
#   desktop_test.sh PROGRAM KEY_WITNESS
set -euo pipefail
program=$1
witness=$2
# shellcheck source=../support/x_session.sh
source "$(dirname "$0")/../support/x_session.sh"

start_x_server
# The X server above, whatever platform the caller's environment names.
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# A private session bus, so nothing reaches the user's.
start_session_bus
dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" "type='signal',member='Message'" >"$work/monitor.log" 2>&1 &
pids+=($!)

trayer --edge top --align right --width 5 --height 24 >/dev/null 2>&1 &
pids+=($!)

use_private_home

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

# The tray icon is the program's window docked in trayer's panel; its menu
# opens on a right click.
open_tray_menu() {
  local icon x y
  icon=$(xwininfo -root -tree | grep -E '"orvik": \("orvik" "orvik"\)  22x22' | head -1)
  [ -n "$icon" ] || fail "no tray icon"
  x=$(sed -E 's/.*\+([0-9]+)\+([0-9]+)$/\1/' <<<"$icon")
  y=$(sed -E 's/.*\+([0-9]+)\+([0-9]+)$/\2/' <<<"$icon")
  xdotool mousemove $((x + 11)) $((y + 11)) click 3
  sleep 0.6
}
open_tray_menu
xdotool key Up Return  # "Exit", the last item
wait_for 5 bash -c "! kill -0 $first 2>/dev/null" || fail "the tray's exit did not end the program"
wait "$first" || fail "the program ended with status $?"
echo "ok: the tray menu's exit ends the program cleanly"

mkdir -p "$work/memory"
"$program" --simulate keyboard --sim-fault drop-reply=0x03 --sim-memory "$work/memory" --debug \
  >"$work/keyboard.log" 2>&1 &
keyboard=$!
pids+=("$keyboard")
wait_for 15 visible || fail "the window did not appear with an emulated keyboard"
win=$(xdotool search --onlyvisible --name "$title" | head -1)
sleep 2
eval "$(xdotool getwindowgeometry --shell "$win")"
# The program lights the keys while its window is active or under the
# pointer; the pointer may still be where the tray menu was, so it goes
# over the window's title bar as a user's would.
xdotool mousemove $((X + WIDTH / 2)) $((Y + 20))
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

post() {
  dbus-send --session --print-reply --dest=org.orvik.Link /org/orvik/Link org.orvik.Link.Post \
    "string:$1" "uint32:$2" "int64:$3" >/dev/null 2>&1
}
# A static effect (6) stands still on screen once it has been drawn.
post Game_Kill 1 6 || fail "Game_Kill (1, 6) was refused"
sleep 1.5
import -window root -crop "$crop" +repage "$work/keys3.png"
sleep 1
import -window root -crop "$crop" +repage "$work/keys4.png"
changed=$(compare -metric AE "$work/keys3.png" "$work/keys4.png" null: 2>&1 || true)
[ "${changed%% *}" = 0 ] || fail "the on-screen keyboard moves in a static effect ($changed pixels changed)"
compare -metric AE "$work/keys2.png" "$work/keys3.png" null: >/dev/null 2>&1 &&
  fail "the static effect did not reach the on-screen keyboard"
post Game_Kill 1 3 || fail "Game_Kill (1, 3) was refused"
sleep 1
import -window root -crop "$crop" +repage "$work/keys5.png"
sleep 0.5
import -window root -crop "$crop" +repage "$work/keys6.png"
changed=$(compare -metric AE "$work/keys5.png" "$work/keys6.png" null: 2>&1 || true)
awk -v c="${changed%% *}" 'BEGIN { exit !(c > 1000) }' ||
  fail "the on-screen keyboard does not move again after the static effect ($changed pixels changed)"
echo "ok: a static effect stands still on screen; a moving one after it moves again"

profiles=$XDG_DATA_HOME/"$title"/keyboard
wait_for 5 test -s "$profiles/ProfileList.ini" || fail "no profile list for the keyboard"
ls "$profiles"/*.Json >/dev/null 2>&1 || fail "no profile file for the keyboard"
echo "ok: the keyboard's profile is on disk"
grep -q 'device tables: attempt 1 failed' "$work/keyboard.log" ||
  fail "the lost device-information reply was not met (no retry in the log)"
grep -q 'device tables: attempt 2 failed' "$work/keyboard.log" &&
  fail "the device tables were not read on the second attempt"
echo "ok: a reply lost on purpose is met by a second attempt"

# Window coordinates of the layout (at 96 DPI, 1000 x 640) on the screen.
at() { echo "$((X + $1 * WIDTH / 1000)) $((Y + $2 * HEIGHT / 640))"; }
click() {
  # shellcheck disable=SC2046  # two numbers
  xdotool mousemove $(at "$1" "$2") click 1
  sleep 0.4
}
count() { grep -c "$1" "$work/keyboard.log" || true; }
caps() { xset q | grep -o 'Caps Lock: *[a-z]*' | awk '{ print $3 }'; }
witness_grabs() {  # another client can take the keyboard
  local out
  out=$(timeout 5 "$witness" --grab 2>&1 | head -n 1 || true)
  [ "$out" = grabbed ]
}
assignment() {  # what Esc does in the keyboard's profile
  python3 -c 'import glob, json, sys
for path in glob.glob(sys.argv[1] + "/*.Json"):
    print(json.load(open(path, encoding="utf-8"))["Device"][0]["KeyList"][0]["Assignment"])' "$profiles"
}
# The profile panel through its real buttons: add, switch, rename, delete.
listed() {  # the names in the profile list, then the selected index
  python3 -c 'import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
print(",".join(e["profilename"] for e in d["profilelist"]), d["profileselect"])' "$profiles/ProfileList.ini"
}
click 810 158  # the profile buttons
click 468 158  # add
wait_for 5 test "$(listed)" = "profile1,profile2 1" || fail "adding a profile left the list as $(listed)"
click 720 158  # the drop-down, then its second item
click 720 218
sleep 1
click 890 158  # the name edit: the chosen profile renamed
xdotool key ctrl+a type Racing
click 970 158
wait_for 5 test "$(listed)" = "profile1,Racing 1" ||
  fail "switching to and renaming the second profile left the list as $(listed)"
racing=$(python3 -c 'import json, sys
print(json.load(open(sys.argv[1], encoding="utf-8"))["profilelist"][1]["profileUUID"])' "$profiles/ProfileList.ini")
grep -q '"profilename" : "Racing"' "$profiles/$racing.Json" || fail "the renamed profile's file keeps its old name"
click 500 158  # delete
wait_for 5 test "$(listed)" = "profile1 0" || fail "deleting the profile left the list as $(listed)"
[ -e "$profiles/$racing.Json" ] && fail "the deleted profile's file is still there"
sleep 1
echo "ok: a profile is added, switched to, renamed and deleted through the panel's buttons"
# A macro recorded from the keyboard and the mouse on the Macros tab: A,
# 120 ms, B, a middle click away from the buttons.
click 268 158  # the Macros tab
click 30 583   # a new macro, then start recording
click 858 231
xdotool key --delay 0 a sleep 0.12 key --delay 0 b
# shellcheck disable=SC2046  # two numbers
xdotool mousemove $(at 600 420) click 2
sleep 0.3
click 858 231  # stop: the macro is saved
recorded() {  # type:button:action of each event of the keyboard's first macro file
  python3 -c 'import glob, json, sys
files = sorted(glob.glob(sys.argv[1] + "/*.mac"))
events = json.load(open(files[0], encoding="utf-8"))["Events"] if files else []
print(" ".join("%s:%s:%s" % (e["Type"], e["Button"], e["Action"]) for e in events))' "$profiles"
}
wait_for 5 test "$(recorded)" = "10:4:down 10:4:up 10:5:down 10:5:up 1:4:down 1:4:up" ||
  fail "the recorded macro holds $(recorded)"
pause=$(python3 -c 'import glob, json, sys
print(json.load(open(sorted(glob.glob(sys.argv[1] + "/*.mac"))[0], encoding="utf-8"))["Events"][1]["Delay"])' "$profiles")
((pause >= 100 && pause <= 250)) || fail "the 120 ms pause after A was recorded as $pause ms"
grep -q '"macro_1"' "$profiles/macro.config" || fail "the new macro is not in the macro list"
witness_grabs || fail "another program cannot take the keyboard after the recording"
echo "ok: a macro recorded from the keyboard and the mouse is listed and saved (the pause as $pause ms); the keyboard is given back"
click 198 158  # the Keys tab
click 115 209  # Esc
click 496 469  # the capture edit
wait_for 5 test "$(count 'key capture: the keyboard is taken')" -ge 1 ||
  fail "focusing the capture edit did not take the keyboard"
# Taking the keyboard makes the window look left to the toolkit; it must
# not give the keyboard back for that and take it again, over and over.
sleep 1
[ "$(count 'key capture: the keyboard is taken')" -eq 1 ] ||
  fail "the keyboard was taken $(count 'key capture: the keyboard is taken') times for one focus"
[ "$(caps)" = off ] || fail "Caps Lock was on before the test"
xdotool key Caps_Lock
sleep 0.3
[ "$(caps)" = on ] || fail "Caps Lock does not toggle while the keyboard is taken"
xdotool key Caps_Lock ctrl+b
sleep 0.5
[ "$(caps)" = off ] || fail "Caps Lock did not toggle back"
echo "ok: focusing the capture edit takes the keyboard; Caps Lock still toggles"
click 898 158  # the profile name: the capture edit loses the focus
wait_for 5 test "$(count 'key capture: the keyboard is given back')" -ge 1 ||
  fail "leaving the capture edit did not give the keyboard back"
witness_grabs || fail "another program cannot take the keyboard after the capture"
click 898 576  # Save to keyboard
# Ctrl+B: type 0x20, left Ctrl 0x01, usage 0x05.
wait_for 10 test "$(assignment)" = "$(((0x20 << 16) | (0x01 << 8) | 0x05))" ||
  fail "the captured Ctrl+B is not in the profile (Esc holds $(assignment))"
echo "ok: the key typed is captured (Ctrl+B) and saved to the profile; leaving the edit gives the keyboard back"
click 496 469  # the capture edit again, then the window's close button
wait_for 5 test "$(count 'key capture: the keyboard is taken')" -ge 2 ||
  fail "the capture edit did not take the keyboard again"
click 973 23
wait_for 5 test "$(count 'key capture: the keyboard is given back')" -ge 2 ||
  fail "hiding the window did not give the keyboard back"
witness_grabs || fail "another program cannot take the keyboard after the window was hidden"
echo "ok: hiding the window while capturing gives the keyboard back"

post Game_Kill 5 3 && fail "a game event with event code 5 was taken"
post Game_Kill 1 99 && fail "a game event naming no effect of the keyboard was taken"
post Game_Kill 1 3 || fail "Game_Kill (1, 3) was refused"
echo "ok: a game event is checked against the keyboard's effects before it is taken"

# The tray's exit; the emulated keyboard's memories are then on disk. Its
# macro memory holds the recorded macro, sent with the key assignments.
open_tray_menu
xdotool key Up Return  # "Exit", the last item
wait_for 10 bash -c "! kill -0 $keyboard 2>/dev/null" || fail "the tray's exit did not end the program"
wait "$keyboard" || fail "the program with the emulated keyboard ended with status $?"
python3 - "$work/memory/keyboard_1_macros.bin" "$profiles" <<'PY' || fail "the keyboard's macro memory does not hold the recorded macro"
import glob, json, struct, sys
memory = open(sys.argv[1], "rb").read()
events = json.load(open(sorted(glob.glob(sys.argv[2] + "/*.mac"))[0], encoding="utf-8"))["Events"]
magic, total, count = struct.unpack_from("<HHH", memory, 0)
assert magic == 0x55AA and count == 1, (hex(magic), count)
assert total == 16 + 6 + 4 * len(events), total
offset, = struct.unpack_from("<H", memory, 16)
n, = struct.unpack_from("<H", memory, offset)
assert n == len(events), n
for i, e in enumerate(events):
    got = memory[offset + 4 + 4 * i:offset + 8 + 4 * i]
    delay = int(e["Delay"])
    want = bytes([delay & 0xFF, delay >> 8, int(e["Type"]) | (0x80 if e["Action"] == "down" else 0), int(e["Button"])])
    assert got == want, (i, got.hex(), want.hex())
PY
echo "ok: the keyboard's macro memory holds the recorded macro"

mkdir -p "$work/gate"
"$program" --simulate keyboard:b1@258 --sim-memory "$work/gate" --debug >"$work/gate.log" 2>&1 &
gate=$!
pids+=("$gate")
question() { xdotool search --onlyvisible --name '^msgwnd$' 2>/dev/null | head -1; }
asked() { [ -n "$(question)" ]; }
wait_for 20 asked || fail "no firmware question for a keyboard below its minimum"
sleep 0.3
xdotool windowfocus --sync "$(question)" key Escape
wait_for 10 bash -c "! kill -0 $gate 2>/dev/null" || fail "declining the firmware update did not end the program"
wait "$gate" || fail "declining the firmware update ended the program with status $?"
# The emulated keyboard's memories are written once the program's loop has
# ended, after its threads stopped.
test -s "$work/gate/keyboard_1_params.bin" || fail "the program did not end through its shutdown"
echo "ok: declining the firmware update ends the program with 0 through its shutdown"
echo "16 passed, 0 failed"
