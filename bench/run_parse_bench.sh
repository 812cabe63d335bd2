#!/usr/bin/env bash
# How fast and how lean libmorvane reads a large GDSII layout, beside KLayout
# and the physical floor (cat):
#
#   bench/run_parse_bench.sh [SIZE_MB [STRUCTURES]]
#
# 1. Builds parse_bench and make_large_layout in Release, in build-bench/ of
#    the source tree (MORVANE_BENCH_BUILD_DIR overrides it).
# 2. Writes the layout (default 300 MB: 100 000 structures, ~1.8 million
#    boundaries, ~0.9 million paths, ~1 million references) to
#    ${TMPDIR:-/tmp}/morvane-bench/layout-SIZEmb.gds unless it is there
#    (MORVANE_BENCH_GDS names another file to read instead). STRUCTURES
#    spreads the same shapes over that many structures, each with about ten
#    references: 1000 gives a flat layout, easier on KLayout's hierarchy.
# 3. Runs each reader once to warm the page cache, then three times, and
#    keeps the best time and the largest peak resident set:
#      ours     parse_bench --once: GDSParse::Parse at verbosity 0, every
#               layer drawable, so every element is built;
#      KLayout  klayout -b with a one-line script that reads the file into a
#               new RBA::Layout;
#      cat      cat FILE > /dev/null.
# 4. Prints MB/s (MB = 10^6 bytes), peak MB and the ratios, and checks the
#    goals: at least three times KLayout's throughput, and less peak memory.
#
# Reading times are taken inside each process (our Parse call, KLayout's
# read), so that start-up and teardown count for neither; whole-process wall
# times are printed beside them. Peak memory is the whole process's, from
# /usr/bin/time (or, where that is missing, Python's getrusage of children).
# Needs cmake, a C++17 compiler, Google Benchmark and klayout (Debian
# packages cmake, g++, libbenchmark-dev, klayout). Exit status 0 when both
# goals are met, 1 when one is missed, 2 on an error.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${MORVANE_BENCH_BUILD_DIR:-$source_dir/build-bench}
size_mb=${1:-300}
structures=${2:-}
work_dir=${TMPDIR:-/tmp}/morvane-bench
layout=${MORVANE_BENCH_GDS:-$work_dir/layout-${size_mb}mb${structures:+-${structures}s}.gds}
runs=3

fail() {
    echo "run_parse_bench: $*" >&2
    exit 2
}

command -v klayout >/dev/null || fail "klayout not found (Debian package klayout)"
mkdir -p "$work_dir"
scratch=$(mktemp -d "$work_dir/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=bench/reader_build.sh
source "$source_dir/bench/reader_build.sh"
build_reader_bench
parse_bench=$build_dir/bench/parse_bench
[ -x "$parse_bench" ] || fail "no $parse_bench after the build"

if [ ! -s "$layout" ]; then
    echo "== generate $layout"
    "$build_dir/bench/make_large_layout" --size-mb "$size_mb" ${structures:+--structures "$structures"} \
        "$layout.part" >"$layout.counts"
    mv "$layout.part" "$layout"
fi
bytes=$(stat -c %s "$layout")

# One run of a command: its wall seconds and peak resident kilobytes go to
# $scratch/measured, its standard output to $scratch/out.
if [ -x /usr/bin/time ]; then
    measure_once() {
        local start end
        start=$(date +%s.%N)
        /usr/bin/time -f %M -o "$scratch/peak" "$@" >"$scratch/out" 2>"$scratch/err" ||
            { cat "$scratch/err" >&2; fail "failed: $*"; }
        end=$(date +%s.%N)
        echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $(tail -1 "$scratch/peak")" \
            >"$scratch/measured"
    }
else
    measure_once() {
        python3 - "$scratch" "$@" >"$scratch/measured" <<'EOF' ||
import resource, subprocess, sys, time
scratch, command = sys.argv[1], sys.argv[2:]
with open(scratch + "/out", "wb") as out, open(scratch + "/err", "wb") as err:
    start = time.perf_counter()
    status = subprocess.run(command, stdout=out, stderr=err).returncode
    wall = time.perf_counter() - start
print(wall, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(status)
EOF
            { cat "$scratch/err" >&2; fail "failed: $*"; }
    }
fi

smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# Runs a command once unmeasured, then $runs times. Sets best_wall (s),
# peak_kb and best_inner: the smallest value of the key named by $1 in the
# command's output (its in-process reading time), empty when $1 is empty.
measure() {
    local key=$1 wall kb inner
    shift
    "$@" >/dev/null 2>&1 || true
    best_wall="" peak_kb=0 best_inner=""
    for _ in $(seq "$runs"); do
        measure_once "$@"
        read -r wall kb <"$scratch/measured"
        best_wall=$(smaller "$wall" "$best_wall")
        if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi
        if [ -n "$key" ]; then
            inner=$(tr ' ' '\n' <"$scratch/out" | sed -n "s/^$key=//p" | tail -1)
            [ -n "$inner" ] || fail "no $key in the output of $*"
            best_inner=$(smaller "$inner" "$best_inner")
        fi
    done
}

echo "ours:    $parse_bench --once $layout"
measure parse_seconds "$parse_bench" --once "$layout"
grep -q '^result=ok ' "$scratch/out" || { cat "$scratch/out"; fail "Parse reported a failure"; }
ours_report=$(cat "$scratch/out")
ours_parse=$best_inner ours_wall=$best_wall ours_kb=$peak_kb

# shellcheck disable=SC2016  # Ruby, not shell, expands these
echo 't = Time.now; RBA::Layout.new.read($input); puts "read_seconds=#{Time.now - t}"' \
    >"$scratch/read.rb"
echo 'nil' >"$scratch/idle.rb"
echo "KLayout: klayout -b -rd input=$layout -r read.rb  ($(klayout -v 2>/dev/null))"
measure read_seconds klayout -b -rd input="$layout" -r "$scratch/read.rb"
klayout_read=$best_inner klayout_wall=$best_wall klayout_kb=$peak_kb
measure "" klayout -b -r "$scratch/idle.rb"
klayout_idle_kb=$peak_kb

echo "cat:     cat $layout > /dev/null"
# shellcheck disable=SC2016  # the inner shell expands $1
measure "" sh -c 'cat "$1" >/dev/null' sh "$layout"
cat_wall=$best_wall cat_kb=$peak_kb

value() { tr ' ' '\n' <<<"$ours_report" | sed -n "s/^$1=//p"; }

echo
echo "== layout: $layout"
awk -v b="$bytes" 'BEGIN { printf "size %.1f MB (%d bytes)\n", b / 1e6, b }'
[ -f "$layout.counts" ] && echo "written: $(cut -d' ' -f3- "$layout.counts")"
echo "read by ours: structures=$(value structures) polygons=$(value polygons)" \
    "paths=$(value paths) texts=$(value texts) references=$(value references)" \
    "(XY records: boundary=$(value boundary_xy) path=$(value path_xy)" \
    "sref=$(value sref_xy) aref=$(value aref_xy) text=$(value text_xy))"
echo "ours: teardown of the table $(value teardown_seconds) s (not counted)"
echo

awk -v b="$bytes" -v op="$ours_parse" -v ow="$ours_wall" -v ok="$ours_kb" \
    -v kr="$klayout_read" -v kw="$klayout_wall" -v kk="$klayout_kb" -v ki="$klayout_idle_kb" \
    -v cw="$cat_wall" -v ck="$cat_kb" -v runs="$runs" '
function mbs(s) { return b / 1e6 / s }
function mb(kb) { return kb * 1024 / 1e6 }
BEGIN {
    printf "%-9s %12s %12s %14s %10s\n", "reader", "read s", "read MB/s", "process MB/s", "peak MB"
    printf "%-9s %12.3f %12.1f %14.1f %10.1f\n", "ours", op, mbs(op), mbs(ow), mb(ok)
    printf "%-9s %12.3f %12.1f %14.1f %10.1f\n", "KLayout", kr, mbs(kr), mbs(kw), mb(kk)
    printf "%-9s %12.3f %12.1f %14.1f %10.1f\n", "cat", cw, mbs(cw), mbs(cw), mb(ck)
    printf "(best of %d warm runs; KLayout with an empty script peaks at %.1f MB)\n\n", runs, mb(ki)
    speed = kr / op
    memory = ok / kk
    printf "ours/KLayout throughput  %.2f (read times; whole processes %.2f)\n", speed, kw / ow
    printf "ours/KLayout peak memory %.2f\n", memory
    printf "ours/cat throughput      %.2f\n\n", cw / op
    met = 1
    if (speed >= 3) print "goal met:    throughput at least 3x KLayout"
    else { print "goal missed: throughput below 3x KLayout"; met = 0 }
    if (memory < 1) print "goal met:    peak memory below KLayout"
    else { print "goal missed: peak memory not below KLayout"; met = 0 }
    exit met ? 0 : 1
}'
