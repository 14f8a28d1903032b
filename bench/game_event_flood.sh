#!/usr/bin/env bash
# A burst of game events on the application link, for the program of this
# tree and, side by side, of an older commit: how long the keyboard keeps
# changing after the burst and when the last event's effect is on it (see
# bench/game_event_flood.cpp for what is measured).
#
# Usage: bench/game_event_flood.sh [OLD_COMMIT]   (EVENTS=10000 QUIET_MS=3000 RUNS=1)
# This tree's program is built in build/release (configured as README says);
# the old commit is exported to a temporary folder, given this measurement
# and built there with the same options (the build cache makes that quick).
# Runs alternate between the two; prints one line per run and tree, and
# never fails on the figures.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=${1:-}
EVENTS=${EVENTS:-10000}
QUIET_MS=${QUIET_MS:-3000}
RUNS=${RUNS:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVIK_WERROR=ON
       "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
       "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

build() {  # source tree
  [[ -f "$1/build/release/build.ninja" ]] || cmake -S "$1" -B "$1/build/release" "${flags[@]}" >/dev/null
  nice cmake --build "$1/build/release" -j2 --target game_event_flood >/dev/null
}

trees=(this)
build "$repo"
declare -A bins=([this]="$repo/build/release/bench/game_event_flood")
if [[ -n "$old" ]]; then
  mkdir -p "$work/old"
  git -C "$repo" archive "$old" | tar -x -C "$work/old"
  cp "$repo/bench/game_event_flood.cpp" "$repo/bench/game_event_flood.cmake" "$work/old/bench/"
  grep -q game_event_flood.cmake "$work/old/bench/CMakeLists.txt" ||
    printf '\ninclude(game_event_flood.cmake)\n' >>"$work/old/bench/CMakeLists.txt"
  build "$work/old"
  bins[old]="$work/old/build/release/bench/game_event_flood"
  trees=(old this)
fi

echo "game event burst: $EVENTS events, quiet after ${QUIET_MS} ms; $(nproc) cores"
for ((run = 1; run <= RUNS; ++run)); do
  for tree in "${trees[@]}"; do
    printf '%-5s %s\n' "$tree" "$("${bins[$tree]}" "$EVENTS" "$QUIET_MS" 2>/dev/null || echo failed)"
  done
done
