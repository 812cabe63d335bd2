#!/usr/bin/env bash
# The scene writer on a full chip: a generated full-chip layout and the
# corpus's largest files, each converted with and without merging and
# compression, beside the time the library takes to parse it:
#
#   bench/run_fullchip_bench.sh [RUNS [SEED]]
#
# 1. Builds morvane, parse_bench and make_fullchip_layout in Release in
#    build-bench/ of the source tree (MORVANE_BENCH_BUILD_DIR overrides it),
#    every option given.
# 2. Writes the full chip (make_fullchip_layout SEED, default 1: about 1.2
#    million placed copies of 300 cells in rows, arrays of taps and two
#    memory macros, 28 MB) to ${TMPDIR:-/tmp}/morvane-fullchip-bench, and
#    takes ihp_s540_s565 (15 million copies), asap7_28_r (the most bytes)
#    and ihp_sram_2p_64x22 from MORVANE_CORPUS_DIR (default ../shared/corpus
#    beside the source tree) when they are there.
# 3. For each layout, RUNS rounds (default 3), each round running the
#    parse (parse_bench --once) and the four ways in turn (merged,
#    unmerged, merged and compressed, unmerged and compressed), so that the
#    machine's drift falls on all alike; prints per way the median parse
#    and tool times, their ratio, the largest peak resident set, the
#    scene's bytes and the triangles it draws (morvane -v).
# 4. Where node and the viewer page's build are there (viewer/node_modules),
#    writes the viewer page of the full chip, plain and compressed, and
#    times its load in headless Chromium (bench/viewer_load_bench.js); a
#    page the browser cannot open is reported, not fatal.
# Exit status 0, or 2 on an error.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${MORVANE_BENCH_BUILD_DIR:-$source_dir/build-bench}
corpus=${MORVANE_CORPUS_DIR:-$source_dir/../shared/corpus}
runs=${1:-3}
seed=${2:-1}
work_dir=${TMPDIR:-/tmp}/morvane-fullchip-bench

fail() {
  echo "run_fullchip_bench: $*" >&2
  exit 2
}

mkdir -p "$work_dir"
scratch=$(mktemp -d "$work_dir/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=bench/reader_build.sh
source "$source_dir/bench/reader_build.sh"
build_bench_targets ON morvane_cli parse_bench make_fullchip_layout
morvane=$build_dir/frontend/morvane

chip=$work_dir/fullchip-$seed.gds
[ -f "$chip" ] || "$build_dir/bench/make_fullchip_layout" "$seed" "$chip"
layouts=("$chip")
for name in ihp_s540_s565 asap7_28_r ihp_sram_2p_64x22; do
  [ -f "$corpus/$name.gds" ] && layouts+=("$corpus/$name.gds")
done

ways=(merged unmerged compressed unmerged+compressed)
flags_of() {
  case $1 in
    merged) ;;
    unmerged) echo --no-merge ;;
    compressed) echo --compress ;;
    unmerged+compressed) echo --no-merge --compress ;;
  esac
}

value() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '%-22s %-20s %8s %8s %9s %8s %10s %12s\n' layout way "parse s" "tool s" "tool/parse" \
  "peak MB" "scene MB" triangles
for layout in "${layouts[@]}"; do
  name=$(basename "$layout" .gds)
  rm -f "$work_dir"/times-* "$work_dir"/peak-* "$work_dir"/figures-*
  for ((run = 0; run < runs; ++run)); do
    "$build_dir/bench/parse_bench" --once "$layout" | value parse_seconds >>"$work_dir/times-parse"
    for way in "${ways[@]}"; do
      scene=$work_dir/$name.glb
      # shellcheck disable=SC2046
      /usr/bin/time -o "$work_dir/time.txt" -f "%e %M" "$morvane" "$layout" -o "$scene" \
        $(flags_of "$way") -v >"$work_dir/out.txt" 2>"$work_dir/err.txt" ||
        fail "$layout ($way): $(tail -1 "$work_dir/err.txt")"
      read -r seconds kilobytes <"$work_dir/time.txt"
      echo "$seconds" >>"$work_dir/times-${way/+/-}"
      echo "$kilobytes" >>"$work_dir/peak-${way/+/-}"
      summary=$(grep '^morvane: wrote' "$work_dir/out.txt")
      echo "$summary" | sed -n 's/.* \([0-9]*\) bytes, \([0-9]*\) triangles drawn/\1 \2/p' \
        >"$work_dir/figures-${way/+/-}"
    done
  done
  parse=$(median <"$work_dir/times-parse")
  for way in "${ways[@]}"; do
    key=${way/+/-}
    tool=$(median <"$work_dir/times-$key")
    peak=$(sort -g "$work_dir/peak-$key" | tail -1)
    read -r bytes triangles <"$work_dir/figures-$key"
    printf '%-22s %-20s %8.3f %8.2f %9.1f %8.1f %10.1f %12d\n' "$name" "$way" "$parse" "$tool" \
      "$(awk -v t="$tool" -v p="$parse" 'BEGIN { print (p > 0 ? t / p : 0) }')" \
      "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
      "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$triangles"
  done
  rm -f "$work_dir/$name.glb"
done

if command -v node >/dev/null && [ -d "$source_dir/viewer/node_modules" ]; then
  for way in merged compressed; do
    page=$work_dir/fullchip-$way.html
    # shellcheck disable=SC2046
    "$morvane" "$chip" -o "$page" $(flags_of "$way") 2>/dev/null || fail "the viewer page ($way)"
    printf 'viewer page, %s: %.1f MB; ' "$way" "$(awk -v b="$(stat -c %s "$page")" 'BEGIN { print b / 1e6 }')"
    node "$source_dir/bench/viewer_load_bench.js" "$page" "$runs" 2>&1 | tail -1 ||
      echo "did not load"
    rm -f "$page"
  done
fi
