#!/usr/bin/env bash
# How long the morvane tool takes, and how much memory it needs, to turn a
# layout into a glTF scene, against the time and memory the library needs
# to parse the same layout:
#
#   bench/run_scene_bench.sh [RUNS]
#
# 1. Builds morvane, parse_bench, scene_floor and make_instance_layout in
#    Release, in
#    build-bench/ of the source tree (MORVANE_BENCH_BUILD_DIR overrides it).
# 2. Writes the layouts to ${TMPDIR:-/tmp}/morvane-scene-bench unless they
#    are there (make_instance_layout):
#      cells     a million single references in rows to 500 small cells
#                (many small shapes with references);
#      polygons  2000 concave all-angle polygons of 500 to 4000 corners;
#      deep      ten levels of turned and mirrored 2 x 2 arrays (a million
#                copies of the cell at the bottom);
#      flat      a million single references of one cell in the top;
#      shapes    two million distinct shapes, each placed once (~130 MB);
#    and takes the corpus files of real cells placed many times
#    (ihp_s540_s565, asap7_28_r) when the corpus folder is there
#    (MORVANE_CORPUS_DIR, default ../shared/corpus beside the source tree).
# 3. For each layout runs the parse (parse_bench --once: GDSParse::Parse
#    alone, timed inside the process) and the whole tool (morvane, timed
#    from outside) in turn, RUNS times each (default 5) after one run of
#    each unmeasured, and prints the medians of the parse time, the tool's
#    time and both peak resident sets (/usr/bin/time), and the medians of
#    the ratios pair by pair (tool / parse), which hold when the machine's
#    speed drifts. Each conversion writes a new scene, as the floor below
#    does: replacing the last run's scene would add the deletion of its
#    bytes, a good part of the run for a big scene, to the tool's time alone.
#    After each conversion it reads the layout and writes as many bytes as
#    the scene holds to the same folder, synced to the disk as morvane syncs
#    its output (scene_floor): the floor no writer of that scene can beat there.
#    TMPDIR=/dev/shm puts layouts and scenes in memory, where that floor
#    is the page copies alone.
# 4. Checks the goals: the tool within 3x the parse on a million single
#    references (flat) and within 6x on millions of distinct shapes
#    (shapes), with a peak resident set within 2.5x the parse's on both.
#    A goal the write floor alone misses is reported as such.
# Exit status 0 when the goals are met, 1 when one is missed, 2 on an error.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${MORVANE_BENCH_BUILD_DIR:-$source_dir/build-bench}
runs=${1:-5}
work_dir=${TMPDIR:-/tmp}/morvane-scene-bench
corpus=${MORVANE_CORPUS_DIR:-$source_dir/../shared/corpus}

fail() {
  echo "run_scene_bench: $*" >&2
  exit 2
}

command -v /usr/bin/time >/dev/null || fail "/usr/bin/time is needed (Debian package time)"
mkdir -p "$work_dir"
scratch=$(mktemp -d "$work_dir/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=bench/reader_build.sh
source "$source_dir/bench/reader_build.sh"
build_bench_targets ON morvane_cli parse_bench scene_floor make_instance_layout
morvane=$build_dir/frontend/morvane
parse_bench=$build_dir/bench/parse_bench
scene_floor=$build_dir/bench/scene_floor

layouts=()
for made in "cells 1000000" "polygons 2000" "deep 1000000" "flat 1000000" "shapes 2000000"; do
  read -r shape count <<<"$made"
  layout=$work_dir/$shape-$count.gds
  [ -s "$layout" ] || "$build_dir/bench/make_instance_layout" "$shape" "$count" "$layout" ||
    fail "cannot write $layout"
  layouts+=("$layout")
done
for name in ihp_s540_s565 asap7_28_r; do
  [ -f "$corpus/$name.gds" ] && layouts+=("$corpus/$name.gds")
done

# One parse: "seconds peak_kB" from parse_bench's own report.
parse_once() {
  local report
  report=$(/usr/bin/time -f %M -o "$scratch/peak" "$parse_bench" --once "$1") ||
    fail "parse_bench failed on $1"
  echo "$(sed -n 's/.*parse_seconds=\([^ ]*\).*/\1/p' <<<"$report") $(tail -1 "$scratch/peak")"
}

# One conversion: "wall_seconds peak_kB"; no copy or byte limit, since the
# scenes of a million copies or shapes are meant to be big.
convert_once() {
  rm -f "$scratch/scene.glb"
  /usr/bin/time -f "%e %M" -o "$scratch/time" "$morvane" "$1" -o "$scratch/scene.glb" \
    --max-instances 100000000 --max-bytes 1000000000000 >/dev/null 2>"$scratch/err" ||
    { cat "$scratch/err" >&2; fail "morvane failed on $1"; }
  tail -1 "$scratch/time"
}

# Reading the layout and writing the last scene's bytes again, synced:
# "wall_seconds".
write_floor_once() {
  /usr/bin/time -f "%e" -o "$scratch/floor_time" \
    "$scene_floor" "$1" "$(stat -c %s "$scratch/scene.glb")" "$scratch/floor" >/dev/null ||
    fail "cannot write $scratch/floor"
  rm -f "$scratch/floor"
  tail -1 "$scratch/floor_time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-22s %8s %9s %9s %9s %9s %9s %10s %9s %11s\n' layout "file MB" "parse s" "parse MB" \
  "tool s" "tool MB" "scene MB" "tool/parse" "mem ratio" "floor/parse"
met=1
for layout in "${layouts[@]}"; do
  parse_once "$layout" >/dev/null
  convert_once "$layout" >/dev/null
  : >"$scratch/pairs"
  for _ in $(seq "$runs"); do
    read -r parse_s parse_kb < <(parse_once "$layout")
    read -r tool_s tool_kb < <(convert_once "$layout")
    scene_bytes=$(stat -c %s "$scratch/scene.glb")
    floor_s=$(write_floor_once "$layout")
    echo "$parse_s $parse_kb $tool_s $tool_kb $floor_s $scene_bytes" >>"$scratch/pairs"
  done
  column() { awk -v c="$1" '{ print $c }' "$scratch/pairs" | median; }
  ratio() { awk -v a="$1" -v b="$2" '{ print $a / ($b > 0 ? $b : 1e-9) }' "$scratch/pairs" | median; }
  name=$(basename "$layout" .gds)
  time_ratio=$(ratio 3 1)
  memory_ratio=$(ratio 4 2)
  floor_ratio=$(ratio 5 1)
  printf '%-22s %8.1f %9.3f %9.1f %9.2f %9.1f %9.1f %10.2f %9.2f %11.2f\n' "$name" \
    "$(awk -v b="$(stat -L -c %s "$layout")" 'BEGIN { print b / 1e6 }')" "$(column 1)" \
    "$(awk -v k="$(column 2)" 'BEGIN { print k / 1024 }')" "$(column 3)" \
    "$(awk -v k="$(column 4)" 'BEGIN { print k / 1024 }')" \
    "$(awk -v b="$(column 6)" 'BEGIN { print b / 1e6 }')" "$time_ratio" "$memory_ratio" \
    "$floor_ratio"
  goal=""
  case "$name" in
    flat-*) goal=3 ;;
    shapes-*) goal=6 ;;
  esac
  if [ -n "$goal" ]; then
    if awk -v t="$time_ratio" -v m="$memory_ratio" -v g="$goal" 'BEGIN { exit !(t <= g && m <= 2.5) }'; then
      echo "  goal met:    within ${goal}x the parse's time and 2.5x its peak memory"
    else
      echo "  goal missed: not within ${goal}x the parse's time and 2.5x its peak memory"
      if awk -v f="$floor_ratio" -v g="$goal" 'BEGIN { exit !(f > g) }'; then
        printf '               (writing the scene'"'"'s bytes to this folder alone takes %.1fx the parse)\n' \
          "$floor_ratio"
      fi
      met=0
    fi
  fi
done
echo "(medians of $runs interleaved runs; ratios taken pair by pair)"
exit $((met ? 0 : 1))
