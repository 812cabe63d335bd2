#!/usr/bin/env bash
# How long the morvane tool takes, and how much memory it needs, to turn a
# layout into a glTF scene, beside the time the library takes to parse it:
#
#   bench/run_scene_bench.sh [COPIES]
#
# 1. Builds morvane, parse_bench and make_instance_layout in Release, in
#    build-bench/ of the source tree (MORVANE_BENCH_BUILD_DIR overrides it).
# 2. Writes three layouts of COPIES (default one million) placed copies of a
#    small cell to ${TMPDIR:-/tmp}/morvane-scene-bench: one array reference
#    (array), rows of single references (nested: a small file that expands
#    to a node per copy), and single references all in the top (flat).
# 3. Converts each, and the two largest corpus files (asap7_28_r, the most
#    bytes; ihp_s540_s565, the most copies) when the corpus folder is there
#    (MORVANE_CORPUS_DIR, default ../shared/corpus beside the source tree),
#    with the process description made for them; prints the parse time
#    (parse_bench --once), the whole run's time and peak resident set
#    (/usr/bin/time), the scene's size and the ratio of run to parse time.
# Exit status 0, or 2 on an error.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${MORVANE_BENCH_BUILD_DIR:-$source_dir/build-bench}
copies=${1:-1000000}
work_dir=${TMPDIR:-/tmp}/morvane-scene-bench
corpus=${MORVANE_CORPUS_DIR:-$source_dir/../shared/corpus}

# Every option given, so a build folder configured otherwise is set right.
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_BENCH=ON \
  -DMORVANE_BUILD_FRONTEND=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_FUZZ=OFF \
  -DMORVANE_SANITIZE=OFF -DMORVANE_WERROR=OFF -DMORVANE_CORPUS_DIR="$corpus" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target morvane_cli parse_bench make_instance_layout \
  >/dev/null
morvane=$build_dir/frontend/morvane
mkdir -p "$work_dir"

layouts=()
for shape in array nested flat; do
  layout=$work_dir/$shape-$copies.gds
  [ -f "$layout" ] || "$build_dir/bench/make_instance_layout" "$shape" "$copies" "$layout"
  layouts+=("$layout")
done
for name in asap7_28_r ihp_s540_s565; do
  [ -f "$corpus/$name.gds" ] && layouts+=("$corpus/$name.gds")
done

value() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }

printf '%-22s %9s %9s %9s %9s %9s %10s %7s\n' layout "file MB" "parse s" "parse MB" \
  "run s" "run MB" "scene MB" "run/parse"
for layout in "${layouts[@]}"; do
  scene=$work_dir/$(basename "$layout" .gds).glb
  parsed=$("$build_dir/bench/parse_bench" --once "$layout")
  parse_s=$(value parse_seconds <<<"$parsed")
  parse_mb=$(value peak_rss_MB <<<"$parsed")
  /usr/bin/time -o "$work_dir/time.txt" -f "%e %M" "$morvane" "$layout" -o "$scene" \
    >/dev/null 2>&1
  measured=$(tail -1 "$work_dir/time.txt")
  run_s=${measured% *}
  run_mb=$(awk -v kb="${measured#* }" 'BEGIN { printf "%.1f", kb / 1024 }')
  printf '%-22s %9.2f %9.3f %9.1f %9.2f %9.1f %10.1f %7.1f\n' "$(basename "$layout" .gds)" \
    "$(awk -v b="$(stat -c %s "$layout")" 'BEGIN { print b / 1e6 }')" "$parse_s" "$parse_mb" \
    "$run_s" "$run_mb" "$(awk -v b="$(stat -c %s "$scene")" 'BEGIN { print b / 1e6 }')" \
    "$(awk -v r="$run_s" -v p="$parse_s" 'BEGIN { printf "%.1f", (p > 0 ? r / p : 0) }')"
  rm -f "$scene"
done
