#!/usr/bin/env bash
# Load time of the viewer page of the largest corpus layout (ihp_s380.gds,
# 570 000 copies): writes the page with this build's morvane and times it
# in headless Chromium, median of several runs.
#   bench/run_viewer_bench.sh [BUILD_DIR] [CORPUS_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=${2:-$root/../shared/corpus}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/frontend/morvane" "$corpus/ihp_s380.gds" -o "$work/ihp_s380.html" 2>/dev/null
ls -l "$work/ihp_s380.html" | awk '{ printf "page: %.1f MB\n", $5 / 1048576 }'
node "$root/bench/viewer_load_bench.js" "$work/ihp_s380.html" "$runs"
