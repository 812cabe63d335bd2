#!/usr/bin/env bash
# How close the stream reader comes to the floor (a bare walk over the
# records that decodes every XY) and how it compares with KLayout, on four
# kinds of layout, in paired runs of one sitting:
#
#   bench/run_reader_bench.sh [SIZE_MB]
#
# 1. Builds parse_bench and make_large_layout in Release, in build-bench/ of
#    the source tree (MORVANE_BENCH_BUILD_DIR overrides it).
# 2. Writes, unless there, four layouts of about SIZE_MB (default 100) MB to
#    ${TMPDIR:-/tmp}/morvane-reader-bench: mixed (many small shapes with
#    references), polygons (many-vertex polygons), hierarchy (a deep
#    hierarchy with arrays) and placed (the real cells of the corpus file
#    ihp_s540_s565.gds, copied and placed many times; left out when the
#    corpus, MORVANE_CORPUS_DIR or ../shared/corpus, is not there).
# 3. For each layout, compares the parse (parse_bench --once) in paired
#    rounds, RUNS times (MORVANE_BENCH_RUNS, default 7) after one unmeasured
#    round, with the walk (parse_bench --walk), then with KLayout's read
#    when klayout is installed, then with the parse of a second parse_bench
#    when MORVANE_BENCH_BASELINE names one (an older build, for before/after
#    figures): the two of a comparison alternate with nothing else between
#    them. Each time is taken inside its process (the walk, Parse,
#    KLayout's read).
# 4. Prints the median of each time, of the parses' peak memory and of the
#    ratios taken round by round, and checks the goals: the parse at least a quarter of
#    the floor's speed on every kind, and at least 4 times KLayout's speed
#    on the mixed layout.
# Exit status 0 when every goal checked is met, 1 when one is missed, 2 on
# an error.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${MORVANE_BENCH_BUILD_DIR:-$source_dir/build-bench}
size_mb=${1:-100}
runs=${MORVANE_BENCH_RUNS:-7}
corpus=${MORVANE_CORPUS_DIR:-$source_dir/../shared/corpus}
baseline=${MORVANE_BENCH_BASELINE:-}
work_dir=${TMPDIR:-/tmp}/morvane-reader-bench

fail() {
    echo "run_reader_bench: $*" >&2
    exit 2
}

mkdir -p "$work_dir"
scratch=$(mktemp -d "$work_dir/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=bench/reader_build.sh
source "$source_dir/bench/reader_build.sh"
build_reader_bench
parse_bench=$build_dir/bench/parse_bench
make_layout=$build_dir/bench/make_large_layout
if [ -n "$baseline" ] && [ ! -x "$baseline" ]; then fail "no baseline $baseline"; fi

kinds=(mixed polygons hierarchy)
cells=$corpus/ihp_s540_s565.gds
if [ -f "$cells" ]; then kinds+=(placed); else echo "(no $cells: the placed layout is left out)"; fi
for kind in "${kinds[@]}"; do
    layout=$work_dir/$kind-${size_mb}mb.gds
    [ -s "$layout" ] && continue
    echo "== generate $layout"
    extra=()
    if [ "$kind" = placed ]; then extra=(--cells "$cells"); fi
    "$make_layout" --kind "$kind" --size-mb "$size_mb" "${extra[@]}" "$layout.part" >/dev/null
    mv "$layout.part" "$layout"
done

klayout_script=""
if command -v klayout >/dev/null; then
    klayout_script=$scratch/read.rb
    # shellcheck disable=SC2016  # Ruby, not shell, expands these
    echo 't = Time.now; RBA::Layout.new.read($input); puts "read_seconds=#{Time.now - t}"' \
        >"$klayout_script"
    echo "KLayout: $(klayout -v 2>/dev/null)"
else
    echo "KLayout: not installed (Debian package klayout); its comparison is left out"
fi

# The values of the keys (key=...) in the output of a command, in the order
# given; fails when one is missing.
timed() {
    local keys=$1 out key value values=""
    shift
    out=$("$@" 2>/dev/null) || fail "failed: $*"
    for key in $keys; do
        value=$(tr ' ' '\n' <<<"$out" | sed -n "s/^$key=//p" | tail -1)
        [ -n "$value" ] || fail "no $key from $*"
        values+="${values:+ }$value"
    done
    echo "$values"
}

# The parse's seconds and peak memory (MB) with the parse_bench given.
parse_figures() { timed "parse_seconds peak_rss_MB" "$1" --once "$2"; }

# The figures of what the parse is compared with: the walk's seconds,
# KLayout's, or the baseline's seconds and peak memory.
other_figures() {
    case $1 in
        walk) timed walk_seconds "$parse_bench" --walk "$2" ;;
        klayout) timed read_seconds klayout -b -rd input="$2" -r "$klayout_script" ;;
        before) parse_figures "$baseline" "$2" ;;
    esac
}

# RUNS paired rounds of the parse and one other, after one unmeasured round,
# into a file: per round the parse's figures, then the other's. The two
# alternate with nothing else between them: a program that has just freed
# much memory (KLayout's read) makes the fresh pages of the next one far
# dearer, which only a reader that builds the layout in memory pays.
compare() {
    local other=$1 layout=$2 out=$3 round line
    : >"$out"
    for round in $(seq 0 "$runs"); do
        line="$(parse_figures "$parse_bench" "$layout") $(other_figures "$other" "$layout")"
        if [ "$round" -gt 0 ]; then echo "$line" >>"$out"; fi
    done
}

printf '\n%-10s %8s %9s %9s %9s %9s | %11s %11s %11s | %9s %9s\n' layout "MB" "walk s" "parse s" \
    "KLayout s" "before s" "parse/floor" "vs KLayout" "vs before" "peak MB" "before MB"
met=1
for kind in "${kinds[@]}"; do
    layout=$work_dir/$kind-${size_mb}mb.gds
    compare walk "$layout" "$scratch/floor"
    : >"$scratch/klayout"
    : >"$scratch/before"
    if [ -n "$klayout_script" ]; then compare klayout "$layout" "$scratch/klayout"; fi
    if [ -n "$baseline" ]; then compare before "$layout" "$scratch/before"; fi
    verdict=$(awk -v kind="$kind" -v bytes="$(stat -c %s "$layout")" \
        -v floorFile="$scratch/floor" -v klayoutFile="$scratch/klayout" '
function median(values, n,    i, j, t) {
    for (i = 2; i <= n; ++i)
        for (j = i; j > 1 && values[j - 1] > values[j]; --j) {
            t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
        }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
}
function shown(n, value) { return n > 0 ? sprintf("%.3f", value) : "-" }
FILENAME == floorFile { parse[++np] = $1; peak[np] = $2; walk[np] = $3; floor[np] = $3 / $1; next }
FILENAME == klayoutFile { kl[++nk] = $3; vsk[nk] = $3 / $1; next }
{ old[++no] = $3; vso[no] = $3 / $1; oldPeak[no] = $4 }
END {
    f = median(floor, np); k = nk ? median(vsk, nk) : 0
    printf "%-10s %8.1f %9.3f %9.3f %9s %9s | %11.2f %11s %11s | %9.1f %9s\n", kind, bytes / 1e6,
        median(walk, np), median(parse, np), shown(nk, nk ? median(kl, nk) : 0),
        shown(no, no ? median(old, no) : 0), f, nk ? sprintf("%.2f", k) : "-",
        no ? sprintf("%.2f", median(vso, no)) : "-", median(peak, np),
        no ? sprintf("%.1f", median(oldPeak, no)) : "-"
    ok = f >= 0.25 && (kind != "mixed" || !nk || k >= 4)
    print ok ? "met" : "missed" > "/dev/stderr"
}' "$scratch/floor" "$scratch/klayout" "$scratch/before" 2>"$scratch/verdict")
    echo "$verdict"
    [ "$(cat "$scratch/verdict")" = met ] || met=0
done
echo
echo "(medians of $runs paired rounds per comparison; ratios are speeds, taken round by round:"
echo " parse/floor is the walk's time over the parse's, vs KLayout and vs before the other"
echo " reader's time over ours; parse s and peak MB are from the rounds against the walk;"
echo " peak MB: the parse's peak resident memory, and the other reader's)"
echo "goals: parse/floor >= 0.25 on every kind; vs KLayout >= 4 on mixed"
if [ "$met" = 1 ]; then echo "goals met"; else echo "goal missed"; fi
[ "$met" = 1 ]
