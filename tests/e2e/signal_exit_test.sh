#!/usr/bin/env bash
# The signals that ask a program to end (SIGTERM at logout or from a service
# manager's stop, SIGINT from Ctrl+C, SIGHUP when its terminal closes) end
# the program as the tray's "exit" does: it leaves with status 0, and with
# an emulated keyboard its memories are written, as they are only after the
# orderly shutdown. Also while a notice is open over the window (a keyboard
# that stopped answering; the notice runs a loop of its own).
#   signal_exit_test.sh PROGRAM
set -euo pipefail
program=$1
# shellcheck source=../support/x_session.sh
source "$(dirname "$0")/../support/x_session.sh"

# No display is needed: the window is drawn off screen.
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
start_session_bus
use_private_home

# signal|faults of the emulated keyboard|the log line after which it is sent
cases=(
  "TERM||arrival: slot"
  "INT||arrival: slot"
  "HUP||arrival: slot"
  "TERM|late-reply=0x05:4:2500ms,silent-from=10,unplug-at=18|did not take the settings"
)
for case in "${cases[@]}"; do
  IFS='|' read -r signal faults ready <<<"$case"
  rm -rf "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  memory=$work/memory-$signal-${#faults}
  mkdir -p "$memory"
  log=$work/$signal-${#faults}.log
  # A shell starts a background job with SIGINT ignored, which the program
  # rightly keeps ignored; a terminal's Ctrl+C reaches a program with the
  # default handling.
  env --default-signal=INT "$program" --simulate keyboard ${faults:+--sim-fault "$faults"} \
    --sim-memory "$memory" --debug >"$log" 2>&1 &
  app=$!
  pids+=("$app")
  # Running: the keyboard has been bound and its profile written.
  wait_for 30 bash -c "grep -q '$ready' '$log' && \
    find '$XDG_DATA_HOME' -name '*.Json' 2>/dev/null | grep -q ." ||
    { cat "$log" >&2; fail "SIG$signal: the program did not take the emulated keyboard"; }
  kill -s "$signal" "$app"
  wait_for 20 bash -c "! kill -0 $app 2>/dev/null" ||
    { tail -20 "$log" >&2; fail "SIG$signal did not end the program"; }
  status=0
  wait "$app" || status=$?
  ((status == 0)) || { tail -20 "$log" >&2; fail "SIG$signal: the program ended with status $status"; }
  grep -q '退出测试' "$log" || fail "SIG$signal: the program did not go through its shutdown"
  for part in macros keys params; do
    [[ -s $memory/keyboard_1_$part.bin ]] ||
      fail "SIG$signal: the keyboard's $part memory was not written"
  done
  echo "ok: SIG$signal ends the program in order${faults:+ (a notice open)}"
done
