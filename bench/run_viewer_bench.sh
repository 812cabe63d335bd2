#!/usr/bin/env bash
# The viewer page at full-chip scale, in headless Chromium with software
# WebGL (bench/viewer_load_bench.js): the page's bytes, the time to its
# first frame, the longest task that kept the tab from answering, the
# tab's peak memory, and what a frame draws at the whole-layout view, at
# 50 %, 10 % and 3 % of the width and in an oblique close-up. Pages of the
# bench's full chip (make_fullchip_layout, about 1.2 million copies),
# ihp_s540_s565 (15 million) and ihp_sram_2p_64x22 (37 000; also compared
# with its picture drawn in full), written by this build's morvane.
#   bench/run_viewer_bench.sh [BUILD_DIR] [CORPUS_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=${2:-$root/../shared/corpus}
runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/make_fullchip_layout" 1 "$work/fullchip.gds" >/dev/null
pages=("$work/fullchip.gds")
for name in ihp_s540_s565 ihp_sram_2p_64x22; do
  [ -f "$corpus/$name.gds" ] && pages+=("$corpus/$name.gds")
done
for layout in "${pages[@]}"; do
  name=$(basename "$layout" .gds)
  "$build/frontend/morvane" "$layout" -o "$work/$name.html" 2>/dev/null
  extra=()
  [ "$name" = ihp_sram_2p_64x22 ] && extra=(--compare)
  node "$root/bench/viewer_load_bench.js" "$work/$name.html" "$runs" "${extra[@]}"
  rm -f "$work/$name.html"
done
