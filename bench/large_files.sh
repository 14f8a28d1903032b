#!/usr/bin/env bash
# Start-up cost with the largest settings file of each kind the program
# accepts (a measurement, not a test: it prints figures and never fails on
# them). For each case a fresh data folder gets one planted file just under
# its kind's limit, the program starts with an emulated keyboard on its own
# Xvfb display, and the script reports the time until the window is shown,
# the CPU time the process used in its first seconds (the keyboard's profile
# is loaded 0.5 s after the keyboard arrives, after the window is shown) and
# its peak resident memory (VmHWM). Repeated RUNS times; medians.
#
# Usage: bench/large_files.sh
# Environment: RUNS (3), WAIT (6 seconds per run), ORVIK (path to the binary),
#              DISPLAY_NUM (first display number to try, 91).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-3}
WAIT=${WAIT:-6}
ORVIK=${ORVIK:-$repo/build/release/bin/orvik}
DISPLAY_NUM=${DISPLAY_NUM:-91}
TITLE='ORVIK TZ4100 Torunament Brenn RGB'
shipped=$repo/resources/DefaultData

# shellcheck source=bench/xvfb_common.sh
source "$repo/bench/xvfb_common.sh" python3

# plant CASE FOLDER: the keyboard's data folder with one file at its limit.
plant() {
  python3 - "$1" "$2" "$shipped" <<'EOF'
import json, os, sys
case, folder, shipped = sys.argv[1:4]
KiB = 1024
limits = {"profile": 2048 * KiB, "list": 512 * KiB, "config": 512 * KiB,
          "macros": 512 * KiB, "mac": 1024 * KiB, "light": 1024 * KiB}
os.makedirs(folder, exist_ok=True)
pid = "2026_01_01_00_00_00_000"

def write(name, value):
    with open(os.path.join(folder, name), "w", newline="") as f:
        f.write(json.dumps(value, indent=3, separators=(",", " : ")).replace("\n", "\r\n") + "\r\n")

def grow(make, key_path, limit):
    # Appends to the list at key_path until the file is just under limit.
    doc = make(0)
    entries = 256
    while True:
        text = json.dumps(make(entries), indent=3, separators=(",", " : "))
        size = len(text.encode()) + text.count("\n") + 2
        if size > limit * 0.97:
            return make(max(entries * 9 // 10, 1))
        entries = entries * 11 // 10 + 1

profile = json.load(open(os.path.join(shipped, "keyboard.Json")))
profile["profilename"] = "planted"
profile["profileUUID"] = pid
lst = {"profilelist": [{"profilename": "planted", "profileUUID": pid, "profileislink": 0,
                        "profilelinkmame": ""}], "profileselect": 0}
if case == "profile":
    def make(n):
        p = json.loads(json.dumps(profile))
        colours = [{"Alpha": 255, "Blue": i % 256, "Green": 7, "Red": 9} for i in range(126)]
        p["Device"][0]["CustomLightMode"]["LightColorInfo"] = [colours] * max(n // 126, 1)
        return p
    profile = grow(make, None, limits["profile"])
if case == "list":
    def make(n):
        l = json.loads(json.dumps(lst))
        l["profilelist"] += [{"profilename": "p%d" % i, "profileUUID": "2025_%06d" % i,
                              "profileislink": 0, "profilelinkmame": ""} for i in range(n)]
        return l
    lst = grow(make, None, limits["list"])
write(pid + ".Json", profile)
write("ProfileList.ini", lst)
if case == "config":
    config = json.load(open(os.path.join(shipped, "velto_light.config")))
    def make(n):
        c = json.loads(json.dumps(config))
        c["LightInfo"][0] = c["LightInfo"][0] + [{"LightName": "effect %d" % i, "Guid": "g%d" % i}
                                                 for i in range(n)]
        return c
    write("velto_light.config", grow(make, None, limits["config"]))
if case == "macros":
    def make(n):
        return {"MacroInfo": [{"MacroName": "macro %d" % i, "Guid": "m%d" % i} for i in range(n)]}
    write("macro.config", grow(make, None, limits["macros"]))
if case == "mac":
    write("macro.config", {"MacroInfo": [{"MacroName": "long", "Guid": "long"}]})
    def make(n):
        return {"Events": [{"Type": 10, "Button": 4 + i % 20, "Action": "down" if i % 2 == 0 else "up",
                            "Delay": "20"} for i in range(n)]}
    write("long.mac", grow(make, None, limits["mac"]))
if case == "light":
    profile["Device"][0]["LightInfo"]["SelectItem"] = 0
    write(pid + ".Json", profile)
    config = json.load(open(os.path.join(shipped, "velto_light.config")))
    config["LightInfo"][0][0] = {"LightName": "long", "Guid": "long"}
    write("velto_light.config", config)
    def make(n):
        return {"LEDEffectList": [{"LEDREGMode": i % 6, "LEDBrightness": 4, "LEDSpeed": 2,
                                   "LEDDirection": 0, "LEDMultiColor": 1, "red": 1, "green": 2,
                                   "blue": 3, "Time": 100, "Cyle": 1} for i in range(n)]}
    write("long.light", grow(make, None, limits["light"]))
EOF
}


printf '%-9s %10s %12s %12s %s\n' case "shown (s)" "CPU (s)" "peak RSS" "planted file"
for case in none profile list config macros mac light; do
  shown=()
  cpu=()
  rss=()
  size=""
  for run in $(seq "$RUNS"); do
    rm -rf "$work/home" && mkdir -p "$work/home"
    folder="$work/home/data/$TITLE/keyboard"
    if [[ $case != none ]]; then
      plant "$case" "$folder"
      size=$(find "$folder" -type f -printf '%s %f\n' | sort -n | tail -1)
    fi
    start=$(date +%s%N)
    HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config \
      XDG_RUNTIME_DIR=$work/home "$ORVIK" --simulate keyboard >"$work/log" 2>&1 &
    app_pid=$!
    t=""
    for _ in $(seq 1000); do
      if xdotool search --onlyvisible --name "^$TITLE\$" >/dev/null 2>&1; then
        t=$(( $(date +%s%N) - start )); break
      fi
      sleep 0.02
    done
    [[ -n $t ]] || { echo "$case: the window did not appear" >&2; cat "$work/log" >&2; exit 1; }
    sleep "$WAIT"
    stat=$(<"/proc/$app_pid/stat"); stat=${stat##*) }; read -r -a f <<<"$stat"
    hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$app_pid/status")
    kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
    shown+=("$(awk -v n="$t" 'BEGIN { printf "%.2f", n / 1e9 }')")
    cpu+=("$(awk -v d=$((f[11] + f[12])) -v hz="$ticks" 'BEGIN { printf "%.2f", d / hz }')")
    rss+=("$hwm")
  done
  printf '%-9s %10s %12s %9s MB %s\n' "$case" "$(printf '%s\n' "${shown[@]}" | median)" \
    "$(printf '%s\n' "${cpu[@]}" | median)" \
    "$(( $(printf '%s\n' "${rss[@]}" | median) / 1024 ))" "$size"
done
