#!/usr/bin/env bash
# What the program costs while it waits in the tray: no supported device, the
# window hidden (a measurement, not a test: it prints figures and never fails
# on them).
#
# One or two builds of the program run in turn on a private Xvfb display with
# a tray (trayer), a private session bus, a fresh data folder and the
# machine's own HID devices (none supported, or the figures mean something
# else). Once the window is shown it is hidden the way a user does it (its
# close button sends it to the tray); after a settling time, over
# SECONDS_EACH seconds:
#   - CPU: time on a CPU of every thread (/proc/PID/task/*/schedstat, in
#     nanoseconds, where the kernel keeps it; else utime+stime in clock
#     ticks), as % of one core;
#   - wake-ups: voluntary + non-voluntary context switches of every thread
#     (/proc/PID/task/*/status), summed, per second.
# Runs alternate between the builds so that changing background load hits
# both alike. Prints every run, the per-thread switches of the first run of
# each build (thread name and what it was waiting in at the end), and the
# medians side by side.
#
# The program waits for devices on a udev monitor where the udev daemon runs
# (/run/udev/control) and on an inotify watch of /dev where it does not
# (builds before that looked every 100 ms there). UDEV picks what the runs
# get, one or more of:
#   host     the machine as it is;
#   standin  (as root, where the daemon does not run, e.g. in a container)
#            a private mount namespace in which an empty /run/udev/control
#            stands in for the daemon's socket: the program takes its udev
#            path, and its monitor hears nothing, as on an idle machine;
#   none     a private mount namespace without /run/udev: the watch on /dev.
# Default: host where the daemon runs, else "standin none".
#
# Usage: bench/idle_wakeups.sh [AFTER [BEFORE]]
#   AFTER  the program to measure (default build/release/bin/orvik)
#   BEFORE another build of it to compare with (optional)
# Environment: RUNS (5), SECONDS_EACH (10), SETTLE (3), UDEV (above),
# DISPLAY_NUM (first display number to try, 95).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-5}
SECONDS_EACH=${SECONDS_EACH:-10}
SETTLE=${SETTLE:-3}
DISPLAY_NUM=${DISPLAY_NUM:-95}
ORVIK=${1:-$repo/build/release/bin/orvik}
BEFORE=${2:-}
TITLE='ORVIK TZ4100 Torunament Brenn RGB'
if [[ -z ${UDEV:-} ]]; then
  if [[ -e /run/udev/control ]]; then UDEV=host; else UDEV="standin none"; fi
fi
for mode in $UDEV; do
  case $mode in
    host) ;;
    standin | none)
      [[ $(id -u) == 0 ]] && unshare -m true 2>/dev/null ||
        { echo "UDEV=$mode needs root and unshare" >&2; exit 1; } ;;
    *) echo "unknown UDEV mode '$mode' (host, standin, none)" >&2; exit 1 ;;
  esac
done

# shellcheck source=bench/xvfb_common.sh
source "$repo/bench/xvfb_common.sh" xdotool dbus-daemon trayer
[[ -z $BEFORE || -x $BEFORE ]] || { echo "no program at $BEFORE" >&2; exit 1; }

read -r DBUS_SESSION_BUS_ADDRESS dbus_pid < <(dbus-daemon --session --fork --print-address=1 \
  --print-pid=1 | paste -s -d ' ')
export DBUS_SESSION_BUS_ADDRESS
trayer --edge top --align right --width 5 --height 24 >/dev/null 2>&1 &
trayer_pid=$!
trap 'kill "$trayer_pid" "$dbus_pid" 2>/dev/null || true; cleanup' EXIT

switches() {  # context switches of every thread of a process, summed
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s + 0 }'
}
thread_switches() {  # one line per thread: tid name switches
  local t name
  for t in /proc/"$1"/task/*; do
    name=$(<"$t/comm") || continue
    awk -v tid="${t##*/}" -v name="$name" \
      '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { printf "%s\t%s\t%d\n", tid, name, s }' \
      "$t/status" 2>/dev/null || true
  done
}

# in_mode MODE PROGRAM: runs the program (in place of this process) with the
# udev of the mode.
in_mode() {
  local mode=$1
  shift
  case $mode in
    host) exec "$@" ;;
    # unshare and sh exec in turn, so the program keeps the pid started.
    standin) exec unshare -m sh -c \
      'mount -t tmpfs none /run && mkdir /run/udev && : >/run/udev/control && exec "$@"' sh "$@" ;;
    none) exec unshare -m sh -c 'mount -t tmpfs none /run && exec "$@"' sh "$@" ;;
  esac
}

# run MODE PROGRAM: starts it, hides its window, measures; prints "CPU
# WAKEUPS". With SHOW_THREADS=1 also prints the per-thread switches to stderr.
run() {
  local mode=$1 program=$2 a b t0 t1 s0 s1 before_threads
  rm -rf "$work/home" && mkdir -p -m 700 "$work/home"
  (HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config \
    XDG_RUNTIME_DIR=$work/home in_mode "$mode" "$program" >"$work/log" 2>&1) &
  app_pid=$!
  win=
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n1 || true)
    [[ -n $win ]] && break
    sleep 0.1
  done
  [[ -n $win ]] || { echo "the window did not appear" >&2; cat "$work/log" >&2; exit 1; }
  sleep 1
  # The close button sits at the right end of the title bar.
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH - 26)) $((Y + 24)) click 1
  xdotool mousemove 0 500
  sleep 0.5
  if xdotool search --onlyvisible --name "^$TITLE\$" >/dev/null 2>&1; then
    echo "the window did not hide" >&2
    exit 1
  fi
  sleep "$SETTLE"
  before_threads=$(thread_switches "$app_pid")
  a=$(cpu_ns "$app_pid"); s0=$(switches "$app_pid"); t0=$(date +%s%N)
  sleep "$SECONDS_EACH"
  b=$(cpu_ns "$app_pid"); s1=$(switches "$app_pid"); t1=$(date +%s%N)
  if [[ ${SHOW_THREADS:-0} == 1 ]]; then
    {
      echo "    per thread over ${SECONDS_EACH}s (tid, name, switches, waiting in):"
      join -t $'\t' <(sort <<<"$before_threads") <(thread_switches "$app_pid" | sort) |
        while IFS=$'\t' read -r tid name s_a _ s_b; do
          printf '      %-8s %-16s %6d   %s\n' "$tid" "$name" $((s_b - s_a)) \
            "$(cat "/proc/$app_pid/task/$tid/wchan" 2>/dev/null || echo ?)"
        done
    } >&2
  fi
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  awk -v d=$((b - a)) -v ns=$((t1 - t0)) -v w=$((s1 - s0)) \
    'BEGIN { printf "%.4f %.2f\n", 100 * d / ns, w / (ns / 1e9) }'
}

labels=(after)
programs=("$ORVIK")
if [[ -n $BEFORE ]]; then
  labels=(before after)
  programs=("$BEFORE" "$ORVIK")
fi
declare -A cpu wake
echo "idle, no device, window hidden: $RUNS runs of ${SECONDS_EACH}s each, settling ${SETTLE}s;" \
  "udev: $UDEV; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!labels[@]}"; do echo "  ${labels[$i]}: ${programs[$i]}"; done
for k in $(seq "$RUNS"); do
  order=("${!labels[@]}")
  if ((k % 2 == 0)); then mapfile -t order < <(printf '%s\n' "${order[@]}" | tac); fi
  for mode in $UDEV; do
    for i in "${order[@]}"; do
      key="${labels[$i]} udev=$mode"
      [[ $k == 1 ]] && echo "  $key, run 1:" >&2
      read -r c w < <(SHOW_THREADS=$([[ $k == 1 ]] && echo 1 || echo 0) run "$mode" "${programs[$i]}")
      cpu[$key]+="$c "
      wake[$key]+="$w "
      printf '  run %d %-20s CPU %7s %% of a core  %6s wake-ups/s\n' "$k" "$key" "$c" "$w"
    done
  done
done
echo "medians over $RUNS runs:"
for mode in $UDEV; do
  for label in "${labels[@]}"; do
    key="$label udev=$mode"
    # shellcheck disable=SC2086  # lists of numbers
    printf '  %-20s CPU %7s %% of a core  %6s wake-ups/s\n' "$key" \
      "$(printf '%s\n' ${cpu[$key]} | median)" "$(printf '%s\n' ${wake[$key]} | median)"
  done
done
if [[ ! -r /proc/self/schedstat ]]; then
  echo "  CPU resolution: 1 tick = $((1000 / ticks)) ms, i.e. $(awk -v hz="$ticks" -v s="$SECONDS_EACH" \
    'BEGIN { printf "%.3f", 100 / hz / s }') % of a core over ${SECONDS_EACH}s."
fi
