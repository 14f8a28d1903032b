# Sourced by the benchmark scripts that start the program on a private Xvfb
# display. Before sourcing set DISPLAY_NUM (the first display number to try),
# ORVIK (the program) and optionally SCREEN (the display's size, WIDTHxHEIGHT,
# 1280x800 when unset); afterwards $work is a scratch folder, $app_pid is
# for the script to set, and both the program and Xvfb are stopped at exit.
# Also: start_program ARGS... (the program with an emulated keyboard, a fresh
# home in $work/home and ARGS, its log in $work/log; sets $app_pid and, once
# its window is shown, $win), cpu_ticks PID, cpu_ns PID, sample (CPU of
# $app_pid over $SECONDS_EACH seconds) and median (of the numbers on stdin).
# shellcheck shell=bash

for tool in Xvfb xdotool "$@"; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/setup installs it)" >&2; exit 1; }
done
[[ -x $ORVIK ]] || { echo "no program at $ORVIK (build it first)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

while [[ -e /tmp/.X11-unix/X$DISPLAY_NUM || -e /tmp/.X$DISPLAY_NUM-lock ]]; do
  DISPLAY_NUM=$((DISPLAY_NUM + 1))
done
Xvfb ":$DISPLAY_NUM" -screen 0 "${SCREEN:-1280x800}x24" -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$DISPLAY_NUM"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

ticks=$(getconf CLK_TCK)
cpu_ticks() {  # utime + stime of a process, in clock ticks
  local stat
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }  # fields after the command name
  read -r -a f <<<"$stat"
  echo $((f[11] + f[12]))
}
cpu_ns() {  # time on a CPU of every thread of a process, in ns; ticks when unknown
  if [[ -r /proc/$1/schedstat ]]; then
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s + 0 }'
  else
    echo $(($(cpu_ticks "$1") * 1000000000 / ticks))
  fi
}
sample() {  # percent of one core over SECONDS_EACH seconds
  local a b t0 t1
  a=$(cpu_ns "$app_pid"); t0=$(date +%s%N)
  sleep "$SECONDS_EACH"
  b=$(cpu_ns "$app_pid"); t1=$(date +%s%N)
  awk -v d=$((b - a)) -v ns=$((t1 - t0)) 'BEGIN { printf "%.2f", 100 * d / ns }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
start_program() {
  rm -rf "$work/home" && mkdir -p -m 700 "$work/home"
  HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config \
    XDG_RUNTIME_DIR=$work/home "$ORVIK" --simulate keyboard "$@" >"$work/log" 2>&1 &
  app_pid=$!
  win=
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n1 || true)
    [[ -n $win ]] && return 0
    sleep 0.1
  done
  echo "the window did not appear" >&2
  cat "$work/log" >&2
  exit 1
}
