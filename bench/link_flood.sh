#!/usr/bin/env bash
# The application link under a flood of device queries to a companion that
# never answers (see bench/link_flood/link_flood.cpp for what is measured),
# for the link of this tree and, side by side, of another source tree (an
# older checkout, e.g. a `git worktree` of the previous commit).
#
# Usage: bench/link_flood.sh [OLD_SOURCE_TREE]     (QUERIES=100000 SETTLE_MS=7000 RUNS=1)
# Builds release binaries in a temporary folder; prints one line per run and
# tree, and never fails on the figures.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=${1:-}
QUERIES=${QUERIES:-100000}
SETTLE_MS=${SETTLE_MS:-7000}
RUNS=${RUNS:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # name source
  cmake -S "$repo/bench/link_flood" -B "$work/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVIK_SOURCE="$2" >/dev/null
  cmake --build "$work/$1" -j2 >/dev/null
}

trees=(this)
build this "$repo"
if [[ -n "$old" ]]; then
  build old "$(cd "$old" && pwd)"
  trees=(old this)
fi

echo "link flood: $QUERIES queries to a silent companion, settle ${SETTLE_MS} ms; $(nproc) cores"
for ((run = 1; run <= RUNS; ++run)); do
  for tree in "${trees[@]}"; do
    printf '%-5s %s\n' "$tree" "$("$work/$tree/link_flood" "$QUERIES" "$SETTLE_MS")"
  done
done
