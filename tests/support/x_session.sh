# The private desktop session of the end-to-end scripts, sourced by them:
#   work                 a temporary folder, removed when the script ends
#   pids                 processes killed when the script ends
#   fail MESSAGE         says FAIL: MESSAGE and ends the script
#   wait_for SECONDS CMD...  runs CMD every 0.1 s until it succeeds
#   start_x_server       Xvfb on a free display (exports DISPLAY)
#   start_session_bus    a dbus-daemon of our own (exports its address)
#   use_private_home     HOME, XDG data, config, cache and runtime folders
#                        inside $work, so nothing reaches the user's
# shellcheck shell=bash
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

start_x_server() {
  # Xvfb picks a free display itself and writes its number once it takes
  # clients.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  pids+=($!)
  wait_for 10 test -s "$work/display" || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
  DISPLAY=":$(head -1 "$work/display")"
  export DISPLAY
}

start_session_bus() {
  dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/dbus.out"
  pids+=("$(sed -n 2p "$work/dbus.out")")
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/dbus.out")
  export DBUS_SESSION_BUS_ADDRESS
}

use_private_home() {
  export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
  export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}
