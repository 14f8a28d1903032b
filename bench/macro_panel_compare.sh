#!/usr/bin/env bash
# Two builds of bench/macro_panel_timing side by side (a measurement, not a
# test: it prints figures and never fails on them). Each build runs its
# timing cases RUNS times in one process (median, fastest, slowest in ms);
# the builds take turns, ROUNDS rounds, so that changing background load
# hits both alike. Then each case runs once more in a fresh process of each
# build for its peak resident size (KiB, before and after the operation).
#
# Usage: bench/macro_panel_compare.sh OLD_BINARY NEW_BINARY
# Environment: RUNS (7), ROUNDS (2).
set -euo pipefail

old=${1:?old macro_panel_timing binary}
new=${2:?new macro_panel_timing binary}
ROUNDS=${ROUNDS:-2}
export RUNS=${RUNS:-7}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cases="choose1000 choose3000 import3001 import18000"

echo "timing: $RUNS runs per case and round, $ROUNDS rounds, builds alternating"
for round in $(seq 1 "$ROUNDS"); do
  for build in old new; do
    bin=$old
    [ "$build" = new ] && bin=$new
    echo "--- round $round, $build ($bin)"
    "$bin" 2> >(sort -u >&2)
  done
done

echo
echo "peak resident size, one operation in a fresh process"
printf '%-12s %14s %14s %14s %14s\n' case old_before old_after new_before new_after
for c in $cases; do
  read -r _ _ ob _ oa _ _ < <("$old" --rss "$c" 2>/dev/null)
  read -r _ _ nb _ na _ _ < <("$new" --rss "$c" 2>/dev/null)
  printf '%-12s %14s %14s %14s %14s\n' "$c" "$ob" "$oa" "$nb" "$na"
done
