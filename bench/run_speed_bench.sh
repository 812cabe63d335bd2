#!/usr/bin/env bash
# The reader's and the tool's speed and memory, each against its floor and
# its peers, in paired rounds of one sitting, as one table:
#
#   bench/run_speed_bench.sh [--smoke]
#
# 1. Builds morvane, parse_bench, scene_floor and the layout generators in
#    Release, in build-bench/ of the source tree (MORVANE_BENCH_BUILD_DIR
#    overrides it), and the reader's floor, floor_walk.cpp, as it is given
#    (g++ -O3; MORVANE_FLOOR_WALK names it, default
#    ../shared/bench/floor_walk.cpp beside the source tree).
# 2. Writes, unless there, the layouts to ${TMPDIR:-/tmp}/morvane-speed-bench:
#      big       many small shapes with references (make_large_layout, 300 MB);
#      polys     many-vertex polygons (--kind polygons, 100 MB);
#      deep      a deep hierarchy of arrays (--kind hierarchy, 100 MB);
#      concat    every corpus file's cells end to end, copied under new names
#                until 100 MB (--kind concat; left out without the corpus,
#                MORVANE_CORPUS_DIR, default ../shared/corpus);
#      flat1m    a million single references of one cell in the top;
#      shapes    two million distinct shapes in 2000 structures placed once;
#      bigflat   three million distinct shapes in 20 000 structures placed once;
#      fullchip  the generated full chip (make_fullchip_layout 1), and the
#                same chip on 2, 4 and 8 times its area.
# 3. Measures, every comparison in RUNS paired rounds (MORVANE_BENCH_RUNS,
#    default 5) after one unmeasured round, the two programs compared
#    alternating (A B A B ...) with nothing else between them:
#      reader    on big, polys, deep and concat: the parse (parse_bench
#                --once) against the floor walk, against KLayout's read
#                (klayout -b, a new pya.Layout) and against gdstk's
#                (gdstk.read_gds) where python3 has gdstk; each time is taken
#                inside its process. Memory held for the layout: a reader's
#                peak resident set on the layout less its peak on an empty
#                layout (the same program on make_instance_layout's one-cell
#                file; /usr/bin/time %M).
#      tool      on flat1m, shapes, bigflat and fullchip, per round the
#                parse, the tool (morvane, default threads), the floor
#                (scene_floor: the layout read into memory once and as many
#                bytes as the tool's scene written once to the same folder,
#                synced) and the tool with -j 1; the tool and the floor timed
#                from outside. The free cores (CPUs less the load average)
#                are taken before each layout.
#      scaling   the full chip at 1x, 2x, 4x and 8x its area, the parse and
#                the tool of each size in every round; a size whose memory,
#                judged from the 1x run, would not fit in the memory
#                available is left out, saying so.
# 4. Prints the machine (nproc, uptime, free memory) before and after, and
#    per figure the median of the rounds with their least and greatest
#    [min-max]; ratios are taken round by round. Then checks the targets:
#    the parse at least 1/4 of the floor's speed on big, polys, deep and
#    concat and at least 4x KLayout's on big and concat, memory held at most
#    KLayout's on big, polys and concat; the tool within 3x its parse on
#    flat1m and fullchip and 4x on bigflat; the default threads at least 3x
#    faster than -j 1 on shapes, bigflat and fullchip (judged only with 8
#    cores free); each doubling of the chip's area at most 2.1x the tool's
#    time.
# --smoke runs every step on tiny layouts, one round without the unmeasured
# one, and checks no target: a check that the script and its programs work.
# Exit status 0 when every target checked is met, 1 when one is missed, 2 on
# an error.
# Figures are picked from the rounds' files by awk expressions ($3 / $1),
# given in single quotes throughout.
# shellcheck disable=SC2016
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${MORVANE_BENCH_BUILD_DIR:-$source_dir/build-bench}
corpus=${MORVANE_CORPUS_DIR:-$source_dir/../shared/corpus}
floor_source=${MORVANE_FLOOR_WALK:-$source_dir/../shared/bench/floor_walk.cpp}
work_dir=${TMPDIR:-/tmp}/morvane-speed-bench
smoke=0
case ${1:-} in
    "") ;;
    --smoke) smoke=1 ;;
    *) echo "usage: bench/run_speed_bench.sh [--smoke]" >&2; exit 2 ;;
esac

fail() {
    echo "run_speed_bench: $*" >&2
    exit 2
}

# Sizes: MB of the reader's layouts, shapes and copies of the tool's, the
# full chip's side in micrometres at 1x.
if [ "$smoke" = 1 ]; then
    runs=1 warmup=0 big_mb=2 reader_mb=1 flat=10000 shapes=20000 bigflat=30000 chip_um=260
else
    runs=${MORVANE_BENCH_RUNS:-5} warmup=1 big_mb=300 reader_mb=100
    flat=1000000 shapes=2000000 bigflat=3000000 chip_um=2600
fi

command -v /usr/bin/time >/dev/null || fail "/usr/bin/time is needed (Debian package time)"
mkdir -p "$work_dir"
scratch=$(mktemp -d "$work_dir/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=bench/reader_build.sh disable=SC1091
source "$source_dir/bench/reader_build.sh"
build_bench_targets ON morvane_cli parse_bench scene_floor make_large_layout \
    make_instance_layout make_fullchip_layout
morvane=$build_dir/frontend/morvane
parse_bench=$build_dir/bench/parse_bench
scene_floor=$build_dir/bench/scene_floor
floor_walk=""
if [ -f "$floor_source" ]; then
    floor_walk=$build_dir/bench/floor_walk
    "${CXX:-g++}" -O3 -std=c++17 "$floor_source" -o "$floor_walk" || fail "cannot build $floor_source"
else
    echo "(no $floor_source: the comparison with the floor walk is left out)"
fi

machine() {
    echo "machine: $(nproc) CPUs, $(uptime | sed 's/^ *//'), " \
        "$(awk '/MemAvailable/ { printf "%.1f GiB available", $2 / 1048576 }' /proc/meminfo)"
}
# The CPUs idle over the next second, from /proc/stat: what other programs
# leave free now, which the load average, still counting this script's last
# runs, does not tell.
free_cores() {
    local before
    before=$(head -1 /proc/stat)
    sleep 1
    awk -v n="$(nproc)" -v before="$before" 'NR == 1 {
        split(before, b)
        for (i = 2; i <= NF; ++i) total += $i - b[i]
        idle = $5 - b[5] + $6 - b[6]
        printf "%.1f", (total > 0 ? n * idle / total : 0)
    }' /proc/stat
}
echo
machine

# --- layouts ---------------------------------------------------------------

# KLayout's read, through its Python API in batch mode (-rd input=FILE).
klayout_script=$scratch/read.py
cat >"$klayout_script" <<'EOF'
import time
import pya
start = time.perf_counter()
pya.Layout().read(input)
print(f"read_seconds={time.perf_counter() - start}")
EOF

# made NAME COMMAND...: the layout $work_dir/NAME.gds, written by the
# command (the file given as its last argument) unless it is there.
made() {
    local layout=$work_dir/$1.gds
    shift
    if [ ! -s "$layout" ]; then
        echo "== generate $layout" >&2
        "$@" "$layout.part" >/dev/null || fail "cannot write $layout"
        mv "$layout.part" "$layout"
    fi
    echo "$layout"
}

large=$build_dir/bench/make_large_layout
instances=$build_dir/bench/make_instance_layout
declare -A layout
layout[big]=$(made "big-${big_mb}mb" "$large" --size-mb "$big_mb")
layout[polys]=$(made "polys-${reader_mb}mb" "$large" --kind polygons --size-mb "$reader_mb")
layout[deep]=$(made "deep-${reader_mb}mb" "$large" --kind hierarchy --size-mb "$reader_mb")
reader_kinds=(big polys deep)
# The corpus files that the parse, and KLayout where installed, read whole:
# a file one of them refuses would end the comparison.
corpus_files=()
read_by_all() {
    "$parse_bench" --once "$1" >/dev/null 2>&1 || return 1
    if command -v klayout >/dev/null; then
        klayout -b -rd input="$1" -r "$klayout_script" >/dev/null 2>&1 || return 1
    fi
}
if [ -d "$corpus" ] && [ ! -s "$work_dir/concat-${reader_mb}mb.gds" ]; then
    for file in "$corpus"/*.gds; do
        if read_by_all "$file"; then
            corpus_files+=(--cells "$file")
        else
            echo "(concat: $(basename "$file") left out, a reader refuses it)"
        fi
    done
fi
if [ -s "$work_dir/concat-${reader_mb}mb.gds" ] || [ "${#corpus_files[@]}" -gt 0 ]; then
    layout[concat]=$(made "concat-${reader_mb}mb" "$large" --kind concat --size-mb "$reader_mb" \
        "${corpus_files[@]}")
    reader_kinds+=(concat)
else
    echo "(no corpus in $corpus: the concat layout is left out)"
fi
layout[empty]=$(made empty "$instances" flat 1)
layout[flat1m]=$(made "flat-$flat" "$instances" flat "$flat")
layout[shapes]=$(made "shapes-$shapes" "$instances" shapes "$shapes")
# make_bigflat SHAPES OUTPUT: the shapes in structures of 150.
make_bigflat() { "$instances" shapes "$1" "$2" 150; }
layout[bigflat]=$(made "bigflat-$bigflat" make_bigflat "$bigflat")
# make_chip SIDE_UM OUTPUT: the full chip of seed 1 on that side.
make_chip() { "$build_dir/bench/make_fullchip_layout" 1 "$2" "$1"; }
scales=(1 2 4 8)
for scale in "${scales[@]}"; do
    side=$(awk -v s="$chip_um" -v k="$scale" 'BEGIN { printf "%d", s * sqrt(k) + 0.5 }')
    layout[chip$scale]=$(made "fullchip-$side" make_chip "$side")
done
layout[fullchip]=${layout[chip1]}

# --- one run of one program ----------------------------------------------------

gdstk_script=$scratch/gdstk_read.py
cat >"$gdstk_script" <<'EOF'
import sys, time
import gdstk
start = time.perf_counter()
gdstk.read_gds(sys.argv[1])
print(f"read_seconds={time.perf_counter() - start}")
EOF
scene=$scratch/scene.glb

# measure KEY COMMAND...: "seconds peak_kB" of one run, the seconds the
# value of KEY=... in its output (timed inside the process) or, for KEY
# wall, the run's wall time.
measure() {
    local key=$1 start end out seconds
    shift
    start=$(date +%s.%N)
    out=$(/usr/bin/time -f %M -o "$scratch/peak" "$@" 2>"$scratch/err") ||
        { tail -3 "$scratch/err" >&2; fail "failed: $*"; }
    end=$(date +%s.%N)
    if [ "$key" = wall ]; then
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    else
        seconds=$(tr ' ' '\n' <<<"$out" | sed -n "s/^$key=//p" | tail -1)
        [ -n "$seconds" ] || fail "no $key from $*"
    fi
    echo "$seconds $(tail -1 "$scratch/peak")"
}

# run PROGRAM LAYOUT: "seconds peak_kB" of one run of the program named.
# The tool runs without the limits of copies, triangles and bytes, which the
# larger layouts pass, and writes a new scene each time (replacing the last
# would time its deletion too); the floor writes as many bytes as the last
# scene.
run() {
    case $1 in
        floor) measure parse_s "$floor_walk" "$2" ;;
        parse) measure parse_seconds "$parse_bench" --once "$2" ;;
        klayout) measure read_seconds klayout -b -rd input="$2" -r "$klayout_script" ;;
        gdstk) measure read_seconds python3 "$gdstk_script" "$2" ;;
        tool | tool-j1)
            rm -f "$scene"
            # shellcheck disable=SC2046  # no option, or -j 1
            measure wall "$morvane" "$2" -o "$scene" --max-instances 100000000 \
                --max-triangles 1000000000000 --max-bytes 1000000000000 \
                $([ "$1" = tool-j1 ] && echo -j 1)
            ;;
        scenefloor)
            measure wall "$scene_floor" "$2" "$(stat -c %s "$scene")" "$scratch/floor.bin"
            rm -f "$scratch/floor.bin"
            ;;
    esac
}

# rounds OUT LAYOUT PROGRAM...: RUNS rounds of the programs in turn on the
# layout (after one unmeasured round), a line per round into OUT: each
# program's "seconds peak_kB" in the order given.
rounds() {
    local out=$1 file=$2 round program line
    shift 2
    : >"$out"
    for ((round = 1 - warmup; round <= runs; ++round)); do
        line=""
        for program in "$@"; do line+="${line:+ }$(run "$program" "$file")"; done
        if [ "$round" -gt 0 ]; then echo "$line" >>"$out"; fi
    done
}

# spread FILE EXPRESSION: "median min max" of an awk expression over the
# lines of FILE.
spread() {
    awk "{ print $2 }" "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'
}

# shown FORMAT "median min max": the median and its range.
shown() {
    local median low high
    read -r median low high <<<"$2"
    # shellcheck disable=SC2059  # the format is the caller's
    printf "$1 [$1-$1]" "$median" "$low" "$high"
}

# The median of an expression alone.
median_of() { spread "$1" "$2" | cut -d' ' -f1; }

# Memory held for a layout in MiB: the median peak of column COLUMN of
# FILE less the empty process's peak (kB).
held() { awk -v p="$(median_of "$1" "\$$2")" -v e="$3" 'BEGIN { printf "%.1f", (p - e) / 1024 }'; }

verdicts=$scratch/verdicts
: >"$verdicts"
# verdict MET TEXT: a target's outcome, listed at the end.
verdict() {
    if [ "$smoke" = 1 ]; then return; fi
    if [ "$1" = 1 ]; then echo "met:    $2" >>"$verdicts"; else echo "missed: $2" >>"$verdicts"; fi
}
# two "median min max": the median, to two places.
two() { printf '%.2f' "${1%% *}"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a >= b) ? 1 : 0 }'; }
file_mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1e6 }'; }

# --- the reader ------------------------------------------------------------------

peers=()
if command -v klayout >/dev/null; then
    peers+=(klayout)
    echo "KLayout: $(klayout -v 2>/dev/null) (Debian's)"
else
    echo "KLayout: not installed (Debian package klayout); its comparison is left out"
fi
if python3 -c 'import gdstk' 2>/dev/null; then
    peers+=(gdstk)
    echo "gdstk: $(python3 -c 'import gdstk; print(gdstk.__version__)')"
else
    echo "gdstk: python3 has no gdstk (Debian 12 packages none: no python3-gdstk); its comparison is left out"
fi

# The empty process of each reader: the median peak of three runs on the
# one-cell layout.
declare -A empty_kb
for program in parse "${peers[@]}"; do
    for _ in 1 2 3; do run "$program" "${layout[empty]}"; done >"$scratch/empty"
    empty_kb[$program]=$(median_of "$scratch/empty" '$2')
done

echo
echo "== reader: ${reader_kinds[*]} (free cores $(free_cores))"
{
    printf '%-7s %6s %7s %7s  %-20s' kind MB "floor s" "parse s" "floor/parse speed"
    for peer in "${peers[@]}"; do printf '  %8s %8s %-20s' "$peer s" "parse s" "$peer/parse speed"; done
    printf '  %9s' "held MiB"
    for peer in "${peers[@]}"; do printf '  %12s %-17s' "$peer MiB" "held/$peer"; done
    echo
} >"$scratch/table"
for kind in "${reader_kinds[@]}"; do
    file=${layout[$kind]}
    if [ -n "$floor_walk" ]; then rounds "$scratch/floor" "$file" parse floor; fi
    for peer in "${peers[@]}"; do rounds "$scratch/$peer" "$file" parse "$peer"; done
    # The parse's own figures: from its rounds against the floor, else a peer.
    if [ -n "$floor_walk" ]; then
        own=$scratch/floor
    elif [ "${#peers[@]}" -gt 0 ]; then
        own=$scratch/${peers[0]}
    else
        own=$scratch/own
        rounds "$own" "$file" parse
    fi
    own_held=$(held "$own" 2 "${empty_kb[parse]}")
    {
        printf '%-7s %6s %7.3f' "$kind" "$(file_mb "$file")" \
            "$([ -n "$floor_walk" ] && median_of "$scratch/floor" '$3' || echo 0)"
        printf ' %7.3f' "$(median_of "$own" '$1')"
        if [ -n "$floor_walk" ]; then
            speed=$(spread "$scratch/floor" '$3 / $1')
            printf '  %-20s' "$(shown %.3f "$speed")"
            case $kind in big | polys | deep | concat)
                verdict "$(at_least "${speed%% *}" 0.25)" "parse at least 1/4 of the floor's speed on $kind ($(two "$speed"))" ;;
            esac
        else
            printf '  %-20s' -
        fi
        for peer in "${peers[@]}"; do
            speed=$(spread "$scratch/$peer" '$3 / $1')
            printf '  %8.3f %8.3f %-20s' "$(median_of "$scratch/$peer" '$3')" \
                "$(median_of "$scratch/$peer" '$1')" "$(shown %.2f "$speed")"
            if [ "$peer" = klayout ]; then
                case $kind in big | concat)
                    verdict "$(at_least "${speed%% *}" 4)" "parse at least 4x KLayout's speed on $kind ($(two "$speed"))" ;;
                esac
            fi
        done
        printf '  %9s' "$own_held"
        for peer in "${peers[@]}"; do
            peer_held=$(held "$scratch/$peer" 4 "${empty_kb[$peer]}")
            ratio=$(awk -v a="$own_held" -v b="$peer_held" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
            printf '  %12s %-17s' "$peer_held" "$ratio"
            if [ "$peer" = klayout ]; then
                case $kind in big | polys | concat)
                    verdict "$(at_least 1 "$ratio")" "memory held at most KLayout's on $kind ($own_held against $peer_held MiB)" ;;
                esac
            fi
        done
        echo
    } >>"$scratch/table"
done
cat "$scratch/table"
echo "(floor s, parse s and the peers' s: the medians of each time, taken inside its process,"
echo " the parse's in the rounds against the floor, then in those against each peer;"
echo " x/parse speed: x's time over the parse's, round by round (1/4 of the floor is 0.25);"
echo " held: peak resident memory on the layout less that on an empty layout, medians;"
echo " empty peaks: $(for p in parse "${peers[@]}"; do printf '%s %.1f MiB  ' "$p" "$(awk -v k="${empty_kb[$p]}" 'BEGIN { print k / 1024 }')"; done))"

# --- the tool --------------------------------------------------------------------

tool_kinds=(flat1m shapes bigflat fullchip)
echo
echo "== tool: ${tool_kinds[*]}"
printf '%-9s %6s %5s %7s %7s  %-20s %7s  %-20s %7s  %-20s %8s %8s\n' layout MB free "parse s" \
    "tool s" "tool/parse" "floor s" "tool/floor" "-j 1 s" "-j 1/tool (speed-up)" "peak MB" \
    "scene MB"
for kind in "${tool_kinds[@]}"; do
    file=${layout[$kind]}
    free=$(free_cores)
    rounds "$scratch/tool" "$file" parse tool scenefloor tool-j1
    scene_mb=$(file_mb "$scene")
    slow=$(spread "$scratch/tool" '$3 / $1')
    speedup=$(spread "$scratch/tool" '$7 / $3')
    printf '%-9s %6s %5s %7.3f %7.3f  %-20s %7.3f  %-20s %7.3f  %-20s %8.1f %8s\n' "$kind" \
        "$(file_mb "$file")" "$free" "$(median_of "$scratch/tool" '$1')" \
        "$(median_of "$scratch/tool" '$3')" "$(shown %.2f "$slow")" \
        "$(median_of "$scratch/tool" '$5')" "$(shown %.2f "$(spread "$scratch/tool" '$3 / $5')")" \
        "$(median_of "$scratch/tool" '$7')" "$(shown %.2f "$speedup")" \
        "$(median_of "$scratch/tool" '$4 / 1024')" "$scene_mb"
    case $kind in
        flat1m | fullchip) verdict "$(at_least 3 "${slow%% *}")" "tool within 3x its parse on $kind ($(two "$slow"))" ;;
        bigflat) verdict "$(at_least 4 "${slow%% *}")" "tool within 4x its parse on $kind ($(two "$slow"))" ;;
    esac
    case $kind in shapes | bigflat | fullchip)
        if [ "$(at_least "$free" 8)" = 1 ]; then
            verdict "$(at_least "${speedup%% *}" 3)" "default threads at least 3x faster than -j 1 on $kind ($(two "$speedup"), $free cores free)"
        else
            echo "not judged: default threads against -j 1 on $kind ($(two "$speedup")): only $free cores free, not 8" >>"$verdicts"
        fi ;;
    esac
    if [ "$kind" = fullchip ]; then chip_peak_kb=$(median_of "$scratch/tool" '$4'); fi
    rm -f "$scene"
done
echo "(parse s: inside its process; tool s, floor s and -j 1 s: wall times of the processes;"
echo " free: CPUs idle over a second before the layout's rounds; ratios round by round;"
echo " floor: the layout read once and the scene's bytes written once to the same folder, synced)"

# --- the full chip's area -----------------------------------------------------

# The 1x run's peak against the memory available tells which sizes fit:
# each is given half of it, for half again the 1x peak per unit of area.
available_kb=$(awk '/MemAvailable/ { print $2 }' /proc/meminfo)
fitting=()
for scale in "${scales[@]}"; do
    if [ "$(awk -v p="$chip_peak_kb" -v k="$scale" -v a="$available_kb" 'BEGIN { print (p * k * 1.5 < a / 2) ? 1 : 0 }')" = 1 ]; then
        fitting+=("$scale")
    else
        echo "(full chip at ${scale}x left out: about $((chip_peak_kb * scale / 1024)) MB expected from the 1x run, $((available_kb / 1024)) MB available)"
    fi
done
echo
echo "== full chip at ${fitting[*]}x its area (free cores $(free_cores))"
# One round: each size's parse and tool, smallest first.
: >"$scratch/chip"
for ((round = 1 - warmup; round <= runs; ++round)); do
    line=""
    for scale in "${fitting[@]}"; do
        line+="${line:+ }$(run parse "${layout[chip$scale]}") $(run tool "${layout[chip$scale]}")"
    done
    if [ "$round" -gt 0 ]; then echo "$line" >>"$scratch/chip"; fi
done
rm -f "$scene"
printf '%-6s %7s %7s %7s %8s  %-20s %-20s\n' area MB "parse s" "tool s" "peak MB" \
    "tool/last size's" "parse/last size's"
for ((i = 0; i < ${#fitting[@]}; ++i)); do
    scale=${fitting[$i]}
    parse_column=$((4 * i + 1)) tool_column=$((4 * i + 3))
    step_tool=- step_parse=-
    if [ "$i" -gt 0 ]; then
        step=$(spread "$scratch/chip" "\$$tool_column / \$$((tool_column - 4))")
        step_tool=$(shown %.2f "$step")
        step_parse=$(shown %.2f "$(spread "$scratch/chip" "\$$parse_column / \$$((parse_column - 4))")")
        verdict "$(at_least 2.1 "${step%% *}")" "full chip at ${scale}x: at most 2.1x the time of ${fitting[$((i - 1))]}x ($(two "$step"))"
    fi
    printf '%-6s %7s %7.3f %7.3f %8.1f  %-20s %-20s\n' "${scale}x" "$(file_mb "${layout[chip$scale]}")" \
        "$(median_of "$scratch/chip" "\$$parse_column")" "$(median_of "$scratch/chip" "\$$tool_column")" \
        "$(median_of "$scratch/chip" "\$$((tool_column + 1)) / 1024")" "$step_tool" "$step_parse"
done
echo "(each round runs every size; steps are ratios of one size's time to the size before, round by round)"

echo
machine
echo "(medians of $runs paired rounds [min-max])"
if [ "$smoke" = 1 ]; then
    echo "smoke run: no target checked"
    exit 0
fi
echo
cat "$verdicts"
if grep -q '^missed' "$verdicts"; then exit 1; fi
