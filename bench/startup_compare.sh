#!/usr/bin/env bash
# Startup comparison of Orvik with ckb-next's GUI (a measurement, not a test:
# it prints figures and never fails on them).
#
# Both programs are started the same way: as the same ordinary user, on the
# same private Xvfb display (no window manager), with a fresh HOME, XDG
# folders and TMPDIR for every run (as root also a fresh System V IPC
# namespace), their own private D-Bus session (dbus-run-session) and no
# supported device present. Runs alternate between the two programs so
# that changing background load hits both alike.
#
# Measured per run:
#   a) start -> window shown: from just before the launch command to the first
#      poll that sees a viewable, non-transient top-level window with the
#      expected title whose _NET_WM_PID is the GUI process. Polled with
#      xdotool; the poll period is printed (it is the resolution). Times are
#      wall-clock nanoseconds (bash's EPOCHREALTIME, the clock of date +%s%N,
#      read without starting a process).
#   b) VmRSS of the GUI process 3 s after the launch (children and the private
#      dbus-daemon are not counted; children are listed), also for Orvik with
#      one emulated keyboard (--simulate keyboard; its page is built and the
#      keyboard configured by then).
#   c) CPU of the GUI process (utime+stime, all its threads) over 10 s idle,
#      starting 3 s after its window was shown, as % of one core.
#
# Usage: bench/startup_compare.sh            (as root, or as an ordinary user)
# Environment overrides: RUNS (10), WARMUP (1), ORVIK (path to the binary),
# CKB (path to ckb-next's GUI), BENCH_USER (orvikbench), DISPLAY_NUM (first
# display number to try, 90).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-10}
WARMUP=${WARMUP:-1}
ORVIK=${ORVIK:-$repo/build/release/bin/orvik}
CKB=${CKB:-/usr/bin/ckb-next}
BENCH_USER=${BENCH_USER:-orvikbench}
DISPLAY_NUM=${DISPLAY_NUM:-90}

ORVIK_TITLE_RE='^ORVIK TZ4100 Torunament Brenn RGB$'
CKB_TITLE_RE='^ckb-next$'
SHOW_TIMEOUT_S=30   # give up on a run whose window does not appear by then
RSS_AT_S=3          # RSS is read this long after the launch
SETTLE_S=3          # idle CPU window starts this long after the window is shown
IDLE_S=10           # length of the idle CPU window
TERM_GRACE_S=2      # SIGTERM, then SIGKILL after this long

die() { echo "startup_compare: $*" >&2; exit 1; }
note() { echo "startup_compare: $*" >&2; }

# ---------------------------------------------------------------- tools ----
need_tool() {  # need_tool COMMAND DEBIAN_PACKAGE
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    note "'$1' is missing; installing the Debian package '$2'"
    DEBIAN_FRONTEND=noninteractive apt-get install -y "$2" >/dev/null ||
      die "could not install '$2' (needed for '$1'); install it and run again"
    command -v "$1" >/dev/null 2>&1 || die "'$1' still missing after installing '$2'"
  else
    die "'$1' is missing; install the Debian package '$2' (as root: apt-get install -y $2)"
  fi
}
need_tool Xvfb xvfb
need_tool xdotool xdotool
need_tool xprop x11-utils
need_tool xwininfo x11-utils
need_tool dbus-run-session dbus-daemon
need_tool setsid util-linux
need_tool awk gawk
need_tool ps procps

if [ ! -x "$CKB" ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    note "$CKB is missing; installing the Debian package 'ckb-next'"
    DEBIAN_FRONTEND=noninteractive apt-get install -y ckb-next >/dev/null ||
      die "could not install ckb-next"
  fi
  [ -x "$CKB" ] || die "ckb-next's GUI not found at $CKB (apt-get install -y ckb-next, or set CKB=)"
fi

if [ ! -x "$ORVIK" ]; then
  build_dir=$(dirname "$(dirname "$ORVIK")")
  [ -f "$build_dir/CMakeCache.txt" ] ||
    die "$ORVIK is missing and $build_dir is not a configured build tree"
  note "$ORVIK is missing; building it"
  cmake --build "$build_dir" --target orvik -j2 >&2 || die "building orvik failed"
  [ -x "$ORVIK" ] || die "$ORVIK still missing after the build"
fi

# Who runs the programs. ckb-next refuses to run as root, so as root both run
# as an ordinary user made for the purpose.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  command -v runuser >/dev/null 2>&1 || die "'runuser' is missing (Debian package util-linux)"
  if ! id "$BENCH_USER" >/dev/null 2>&1; then
    note "creating the user '$BENCH_USER'"
    useradd -m "$BENCH_USER" || die "could not create the user '$BENCH_USER'"
  fi
  as_user=(runuser -u "$BENCH_USER" --)
  run_user=$BENCH_USER
  run_uid=$(id -u "$BENCH_USER")
  run_gid=$(id -g "$BENCH_USER")
  for prog in "$ORVIK" "$CKB"; do
    "${as_user[@]}" test -x "$prog" || die "the user '$BENCH_USER' cannot run $prog"
  done
else
  run_user=$(id -un)
  run_uid=$(id -u)
  run_gid=$(id -g)
fi

# Each run gets its own System V IPC namespace when we may make one: ckb-next
# keeps its single-instance marker in System V shared memory, and a run ended
# with SIGKILL would otherwise leave it behind for the next run. (Every run
# also gets its own TMPDIR, which is where that marker's key file lives, and
# its own XDG_RUNTIME_DIR, where orvik keeps its single-instance lock.)
isolate=()
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1 && unshare --ipc true 2>/dev/null; then
  isolate=(unshare --ipc)
fi

clk_tck=$(getconf CLK_TCK)

# ------------------------------------------------------ state and cleanup ----
work=$(mktemp -d /tmp/orvik-startup-compare.XXXXXX)
chmod 755 "$work"
xvfb_pid=""
launcher=""   # session leader of the current run (setsid), also its group id

# now: sets NOW to the wall clock in nanoseconds (the clock of date +%s%N),
# without starting a process when bash has EPOCHREALTIME.
if [ -n "${EPOCHREALTIME:-}" ]; then
  now() { local t=$EPOCHREALTIME; NOW=$(( ${t%[.,]*} * 1000000000 + 10#${t#*[.,]} * 1000 )); }
else
  now() { NOW=$(date +%s%N); }
fi

# nap SECONDS: a short sleep without starting a process (read on a FIFO that
# never gets data).
mkfifo "$work/nap"
exec 9<>"$work/nap"
nap() { read -r -t "$1" -u 9 _ || true; }

proc_stat() {  # proc_stat PID: sets STAT to the fields of /proc/PID/stat from "state" on
  local s
  { read -r s <"/proc/$1/stat"; } 2>/dev/null || return 1
  STAT=${s##*) }
}

alive() {  # a process that exists and is not a zombie
  proc_stat "$1" || return 1
  [ "${STAT%% *}" != Z ]
}

wait_gone() {  # wait_gone PID SECONDS; true when it is gone in time
  local pid=$1 deadline
  now; deadline=$((NOW + $2 * 1000000000))
  while alive "$pid"; do
    now; [ "$NOW" -ge "$deadline" ] && return 1
    nap 0.05
  done
}

stop_tree() {  # every process of the current run's session, by its group id
  [ -n "$launcher" ] || return 0
  kill -TERM -- "-$launcher" 2>/dev/null || true
  wait_gone "$launcher" "$TERM_GRACE_S" || kill -KILL -- "-$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  launcher=""
}

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  stop_tree
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait_gone "$xvfb_pid" 2 || kill -KILL "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ------------------------------------------------------------------ X ----
n=$DISPLAY_NUM
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
  n=$((n + 1))
  [ "$n" -lt $((DISPLAY_NUM + 100)) ] || die "no free X display number from :$DISPLAY_NUM on"
done
display=":$n"
# -ac: the bench user may connect (only the local socket listens).
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset -ac >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$n" ] && x_up=1 && break
  alive "$xvfb_pid" || break
  sleep 0.05
done
[ "${x_up:-0}" = 1 ] || { cat "$work/xvfb.log" >&2; die "Xvfb $display did not start"; }
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
xwininfo -root >/dev/null 2>&1 || die "cannot talk to Xvfb on $display"

# -------------------------------------------------------------- helpers ----
below() {  # below PID ANCESTOR: true when PID is ANCESTOR or one of its descendants
  local p=$1 f
  while [ "$p" -gt 1 ]; do
    [ "$p" = "$2" ] && return 0
    proc_stat "$p" || return 1
    read -r _ p _ <<<"$STAT"   # state, ppid
  done
  return 1
}

cpu_ticks() {  # utime + stime of every thread of PID, in clock ticks
  local f
  proc_stat "$1" || return 1
  read -r -a f <<<"$STAT"   # from "state" on: utime and stime are the 12th and 13th
  echo $((f[11] + f[12]))
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

sleep_until() {  # sleep_until NANOSECONDS_SINCE_EPOCH
  local left
  now; left=$(( $1 - NOW ))
  [ "$left" -gt 0 ] && sleep "$(awk -v n="$left" 'BEGIN { printf "%.3f", n / 1e9 }')"
  return 0
}

# shown_window TITLE_RE LAUNCHER COMM: finds a viewable top-level window named
# by the title that is not a dialog (WM_TRANSIENT_FOR unset) and whose
# _NET_WM_PID is a process COMM started by LAUNCHER. Sets WIN and GUI.
shown_window() {
  local id props pid comm
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
    props=$(xprop -id "$id" _NET_WM_PID WM_TRANSIENT_FOR 2>/dev/null) || continue
    [[ $props == *"WM_TRANSIENT_FOR:"*"not found"* ]] || continue
    [[ $props =~ _NET_WM_PID\(CARDINAL\)\ =\ ([0-9]+) ]] || continue
    pid=${BASH_REMATCH[1]}
    { read -r comm <"/proc/$pid/comm"; } 2>/dev/null || continue
    [ "$comm" = "$3" ] && below "$pid" "$2" || continue
    WIN=$id GUI=$pid
    return 0
  done
  return 1
}

describe_windows() {  # every viewable window of PID: title, size, dialog or not
  local id props name geo kind
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null || true); do
    props=$(xprop -id "$id" WM_NAME WM_TRANSIENT_FOR 2>/dev/null) || continue
    name=$(sed -n 's/^WM_NAME([A-Z_]*) = //p' <<<"$props")
    geo=$(xwininfo -id "$id" 2>/dev/null | awk '/-geometry/ { print $2 }')
    kind=main; grep -q '^WM_TRANSIENT_FOR(WINDOW)' <<<"$props" && kind=dialog
    printf '      window 0x%x %s %s %s\n' "$id" "${name:-(no name)}" "$geo" "$kind"
  done
}

declare -A show_ms rss cpu poll_ms stop_how children

# one_run LABEL BINARY COMM TITLE_RE MEASURE(0|1) RUN_NUMBER [PROGRAM ARGUMENTS...]
one_run() {
  local label=$1 bin=$2 comm=$3 title_re=$4 measure=$5 k=$6
  shift 6
  local -a extra=("$@")
  local d gui win t0 t_shown polls=0 deadline
  d=$(mktemp -d "$work/$label.XXXX")
  mkdir -p "$d/home" "$d/config" "$d/cache" "$d/data" "$d/state" "$d/runtime" "$d/tmp"
  chown -R "$run_uid:$run_gid" "$d"
  chmod 700 "$d/home" "$d/runtime" "$d/tmp"

  cd "$d/home"
  now; t0=$NOW
  setsid "${isolate[@]}" "${as_user[@]}" env -i \
    DISPLAY="$display" HOME="$d/home" USER="$run_user" LANG=C.UTF-8 PATH=/usr/bin:/bin \
    XDG_CONFIG_HOME="$d/config" XDG_CACHE_HOME="$d/cache" XDG_DATA_HOME="$d/data" \
    XDG_STATE_HOME="$d/state" XDG_RUNTIME_DIR="$d/runtime" TMPDIR="$d/tmp" \
    dbus-run-session -- "$bin" "${extra[@]}" </dev/null >"$d/log" 2>&1 &
  launcher=$!
  cd "$work"

  deadline=$((t0 + SHOW_TIMEOUT_S * 1000000000))
  while :; do
    polls=$((polls + 1))
    if shown_window "$title_re" "$launcher" "$comm"; then
      now; t_shown=$NOW
      gui=$GUI win=$WIN
      break
    fi
    if ! alive "$launcher"; then
      tail -n 20 "$d/log" >&2 || true
      die "$label (run $k) ended before its window was shown (its output is above)"
    fi
    now
    if [ "$NOW" -gt "$deadline" ]; then
      tail -n 20 "$d/log" >&2 || true
      die "$label (run $k): no viewable window matching /$title_re/ after ${SHOW_TIMEOUT_S}s"
    fi
    nap 0.005
  done
  local ms period
  ms=$(awk -v a="$t0" -v b="$t_shown" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')
  period=$(awk -v a="$t0" -v b="$t_shown" -v n="$polls" 'BEGIN { printf "%.1f", (b - a) / 1e6 / n }')

  if [ "$measure" = 1 ]; then
    sleep_until $((t0 + RSS_AT_S * 1000000000))
    local r c0 c1 w0 w1 pct kids
    r=$(rss_kb "$gui")
    sleep_until $((t_shown + SETTLE_S * 1000000000))
    now; w0=$NOW; c0=$(cpu_ticks "$gui")
    sleep "$IDLE_S"
    now; w1=$NOW; c1=$(cpu_ticks "$gui")
    pct=$(awk -v c="$((c1 - c0))" -v hz="$clk_tck" -v w="$((w1 - w0))" \
      'BEGIN { printf "%.2f", 100 * (c / hz) / (w / 1e9) }')
    kids=$(ps -o comm= --ppid "$gui" 2>/dev/null | paste -sd, - || true)
    show_ms[$label,$k]=$ms; rss[$label,$k]=$r; cpu[$label,$k]=$pct
    poll_ms[$label,$k]=$period; children[$label,$k]=${kids:-none}
    if [ "$k" = 1 ]; then
      echo "    $label: what was on screen in run 1 (GUI pid $gui):"
      describe_windows "$gui"
    fi
  fi

  # SIGTERM to the program, SIGKILL after the grace time; then the rest of
  # its session (dbus-run-session, the private dbus-daemon, runuser).
  local how=term
  kill -TERM "$gui" 2>/dev/null || true
  if ! wait_gone "$gui" "$TERM_GRACE_S"; then
    how=kill
    kill -KILL "$gui" 2>/dev/null || true
    wait_gone "$gui" 2 || true
  fi
  stop_tree
  rm -rf "$d"

  if [ "$measure" = 1 ]; then
    stop_how[$label,$k]=$how
    printf '  run %2d %-8s shown %8s ms (poll %s ms)  RSS %7s kB  idle CPU %5s %%  children: %s  stop: %s\n' \
      "$k" "$label" "$ms" "$period" "${rss[$label,$k]}" "${cpu[$label,$k]}" "${children[$label,$k]}" "$how"
  else
    printf '  warm-up  %-8s shown %8s ms (poll %s ms)\n' "$label" "$ms" "$period"
  fi
}

# --------------------------------------------------------------- the runs ----
start_s=$(date +%s)
ckb_version=$(dpkg-query -W -f='${Version}' ckb-next 2>/dev/null || echo unknown)
echo "Startup comparison: orvik (no device; one emulated keyboard) vs ckb-next GUI, $RUNS runs each (+$WARMUP warm-up), interleaved"
echo "  orvik:    $ORVIK"
echo "  ckb-next: $CKB (package version $ckb_version)"
echo "  display $display (Xvfb 1920x1080x24, no window manager); runs as uid $run_uid;" \
  "fresh HOME/XDG/TMPDIR per run; private D-Bus session;" \
  "${isolate[*]:+own IPC namespace per run; }$(nproc) cores;" \
  "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

run_orvik() { one_run orvik "$ORVIK" orvik "$ORVIK_TITLE_RE" "$@"; }
run_ckb() { one_run ckb-next "$CKB" "$(basename "$CKB" | cut -c1-15)" "$CKB_TITLE_RE" "$@"; }
run_orvik_kb() { one_run orvik-kb "$ORVIK" orvik "$ORVIK_TITLE_RE" "$@" --simulate keyboard; }

for w in $(seq 1 "$WARMUP"); do
  run_orvik 0 "w$w"
  run_ckb 0 "w$w"
  run_orvik_kb 0 "w$w"
done
for k in $(seq 1 "$RUNS"); do
  if [ $((k % 2)) -eq 1 ]; then run_orvik 1 "$k"; run_ckb 1 "$k"; run_orvik_kb 1 "$k"
  else run_orvik_kb 1 "$k"; run_ckb 1 "$k"; run_orvik 1 "$k"; fi
done

# ----------------------------------------------------------------- table ----
stats() {  # stats ARRAY_NAME LABEL FORMAT: "median min max", each printed with FORMAT
  local -n arr=$1
  local k
  for k in $(seq 1 "$RUNS"); do echo "${arr[$2,$k]}"; done | sort -g | awk -v f="$3" '
    { v[NR] = $1 }
    END {
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf f " " f " " f "\n", m, v[1], v[NR]
    }'
}

read -r o_show o_show_min o_show_max <<<"$(stats show_ms orvik %.1f)"
read -r c_show c_show_min c_show_max <<<"$(stats show_ms ckb-next %.1f)"
read -r o_rss o_rss_min o_rss_max <<<"$(stats rss orvik %.0f)"
read -r k_rss k_rss_min k_rss_max <<<"$(stats rss orvik-kb %.0f)"
read -r k_show k_show_min k_show_max <<<"$(stats show_ms orvik-kb %.1f)"
read -r c_rss c_rss_min c_rss_max <<<"$(stats rss ckb-next %.0f)"
read -r o_cpu o_cpu_min o_cpu_max <<<"$(stats cpu orvik %.2f)"
read -r c_cpu c_cpu_min c_cpu_max <<<"$(stats cpu ckb-next %.2f)"
read -r o_poll _ o_poll_max <<<"$(stats poll_ms orvik %.1f)"
read -r c_poll _ c_poll_max <<<"$(stats poll_ms ckb-next %.1f)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
cell() { printf '%s (%s..%s)' "$1" "$2" "$3"; }
met() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { print (a <= f * b) ? "met" : "NOT met" }'; }

echo
echo "Results (median, min..max over $RUNS runs)"
printf '%-30s %-26s %-26s %-7s %s\n' metric "orvik" "ckb-next" ratio "goal"
printf '%-30s %-26s %-26s %-7s %s\n' "window shown (ms)" \
  "$(cell "$o_show" "$o_show_min" "$o_show_max")" "$(cell "$c_show" "$c_show_min" "$c_show_max")" \
  "$(ratio "$o_show" "$c_show")" "< 0.50x: $(met "$o_show" "$c_show" 0.5)"
printf '%-30s %-26s %-26s %-7s %s\n' "RSS 3 s after start (MiB)" \
  "$(cell "$(mib "$o_rss")" "$(mib "$o_rss_min")" "$(mib "$o_rss_max")")" \
  "$(cell "$(mib "$c_rss")" "$(mib "$c_rss_min")" "$(mib "$c_rss_max")")" \
  "$(ratio "$o_rss" "$c_rss")" "< 0.50x: $(met "$o_rss" "$c_rss" 0.5)"
printf '%-30s %-26s %-26s %-7s %s\n' "RSS, one emulated keyboard" \
  "$(cell "$(mib "$k_rss")" "$(mib "$k_rss_min")" "$(mib "$k_rss_max")")" \
  "$(cell "$(mib "$c_rss")" "$(mib "$c_rss_min")" "$(mib "$c_rss_max")")" \
  "$(ratio "$k_rss" "$c_rss")" "< 0.60x: $(met "$k_rss" "$c_rss" 0.6)"
printf '%-30s %-26s %-26s %-7s\n' "window shown, with keyboard" \
  "$(cell "$k_show" "$k_show_min" "$k_show_max")" "" ""
printf '%-30s %-26s %-26s %-7s %s\n' "idle CPU over ${IDLE_S} s (% core)" \
  "$(cell "$o_cpu" "$o_cpu_min" "$o_cpu_max")" "$(cell "$c_cpu" "$c_cpu_min" "$c_cpu_max")" \
  "$(ratio "$o_cpu" "$c_cpu")" "<= 1.00x: $(met "$o_cpu" "$c_cpu" 1)"
echo
echo "Notes: window poll period median orvik $o_poll ms (max $o_poll_max), ckb-next $c_poll ms" \
  "(max $c_poll_max): the shown time is the end of the first poll that saw the window."
echo "  CPU resolution: 1 tick = $((1000 / clk_tck)) ms, i.e. $(awk -v hz="$clk_tck" -v s="$IDLE_S" \
  'BEGIN { printf "%.2f", 100 / hz / s }') % of a core over ${IDLE_S} s."
kills() {  # how many runs of LABEL needed SIGKILL
  local k c=0
  for k in $(seq 1 "$RUNS"); do [ "${stop_how[$1,$k]}" = kill ] && c=$((c + 1)); done
  echo "$c"
}
echo "  Ended only by SIGKILL (no exit within ${TERM_GRACE_S} s of SIGTERM): orvik $(kills orvik)," \
  "ckb-next $(kills ckb-next) of $RUNS runs."
echo "  RSS and CPU are the GUI process alone (not runuser, dbus-run-session or its dbus-daemon)."
echo "  Load average at end: $(cut -d' ' -f1-3 /proc/loadavg); elapsed $(( $(date +%s) - start_s )) s."
