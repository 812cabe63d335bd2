#!/usr/bin/env bash
# How long one layout takes to read in each form the tool reads, in paired
# rounds of one sitting: the GDSII stream, the same gzip-compressed, and
# the same written as OASIS by KLayout, each read by the tool's input layer
# into the library's structure table (formats_bench); and KLayout reading
# that OASIS file.
#
#   bench/run_formats_bench.sh [LAYOUT.gds]
#
# 1. Builds formats_bench and make_fullchip_layout in Release, in
#    build-bench-formats/ of the source tree (MORVANE_BENCH_BUILD_DIR
#    overrides it).
# 2. Takes LAYOUT, by default the full-chip layout (make_fullchip_layout,
#    seed 1), written once to ${TMPDIR:-/tmp}/morvane-formats-bench; writes
#    its OASIS form (KLayout's default options) and its gzip form (level 6)
#    beside it.
# 3. Runs RUNS rounds (MORVANE_BENCH_RUNS, default 7) after one unmeasured
#    round; each round reads the GDSII, the gzip form, the OASIS form and
#    KLayout's read of the OASIS one after another, each time taken inside
#    its process.
# 4. Prints the machine's load, the median time of each with its spread
#    (lowest and highest), and the median of the ratios taken round by
#    round: gzip / GDSII, OASIS / GDSII, OASIS / KLayout's OASIS read.
# Needs klayout (scripts/install-deps installs it). Exit status 0, or 2 on
# an error.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${MORVANE_BENCH_BUILD_DIR:-$source_dir/build-bench-formats}
runs=${MORVANE_BENCH_RUNS:-7}
work_dir=${TMPDIR:-/tmp}/morvane-formats-bench

fail() {
    echo "run_formats_bench: $*" >&2
    exit 2
}

command -v klayout >/dev/null || fail "klayout is missing (scripts/install-deps installs it)"
mkdir -p "$work_dir"
scratch=$(mktemp -d "$work_dir/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "== build ($build_dir, Release)"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_BENCH=ON \
    -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_FRONTEND=ON -DMORVANE_BUILD_FUZZ=OFF \
    -DMORVANE_SANITIZE=OFF -DMORVANE_WERROR=OFF >"$scratch/cmake.log" ||
    { cat "$scratch/cmake.log"; fail "cmake configure failed"; }
cmake --build "$build_dir" --target formats_bench make_fullchip_layout -j 6 \
    >"$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log"; fail "build failed"; }
bench=$build_dir/bench/formats_bench

gds=${1:-$work_dir/fullchip.gds}
if [ ! -f "$gds" ]; then
    [ -z "${1:-}" ] || fail "no $gds"
    "$build_dir/bench/make_fullchip_layout" 1 "$gds" >/dev/null || fail "cannot write $gds"
fi
stem=$work_dir/$(basename "${gds%.gds}")
oas=$stem.oas
gz=$stem.gds.gz
# shellcheck disable=SC2016  # Ruby, not shell, expands these
echo 'l = RBA::Layout.new; l.read($input); l.write($output)' >"$scratch/write.rb"
[ -f "$oas" ] && [ "$oas" -nt "$gds" ] || klayout -b -rd input="$gds" -rd output="$oas" -r "$scratch/write.rb" >/dev/null
[ -f "$gz" ] && [ "$gz" -nt "$gds" ] || gzip -6 -c "$gds" >"$gz"
# shellcheck disable=SC2016
echo 't = Time.now; RBA::Layout.new.read($input); puts "read_seconds=#{Time.now - t}"' >"$scratch/read.rb"
echo "layout: $gds ($(stat -c %s "$gds") bytes; gzip $(stat -c %s "$gz"), OASIS $(stat -c %s "$oas"))"
echo "KLayout: $(klayout -v 2>/dev/null)"

seconds() {
    local out
    out=$("$@" 2>/dev/null) || fail "failed: $*"
    sed -n 's/.*read_seconds=\([0-9.e-]*\).*/\1/p' <<<"$out" | tail -1
}

round() {
    echo "$(seconds "$bench" "$gds") $(seconds "$bench" "$gz") $(seconds "$bench" "$oas")" \
        "$(seconds klayout -b -rd input="$oas" -r "$scratch/read.rb")"
}

echo "== $runs rounds (one unmeasured first); load: $(uptime | sed 's/.*load average: //')"
round >/dev/null
for ((i = 0; i < runs; i++)); do round; done >"$scratch/rounds"
echo "load after: $(uptime | sed 's/.*load average: //')"

awk '
function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function low(a, n,   i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] < m) m = a[i]; return m }
function high(a, n,   i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] > m) m = a[i]; return m }
{
    n++; gds[n] = $1; gz[n] = $2; oas[n] = $3; kl[n] = $4
    rgz[n] = $2 / $1; roas[n] = $3 / $1; rkl[n] = $3 / $4
}
END {
    printf "%-26s median %8.4f s  (%.4f to %.4f)\n", "GDSII", median(gds, n), low(gds, n), high(gds, n)
    printf "%-26s median %8.4f s  (%.4f to %.4f)\n", "gzip GDSII", median(gz, n), low(gz, n), high(gz, n)
    printf "%-26s median %8.4f s  (%.4f to %.4f)\n", "OASIS", median(oas, n), low(oas, n), high(oas, n)
    printf "%-26s median %8.4f s  (%.4f to %.4f)\n", "KLayout reading the OASIS", median(kl, n), low(kl, n), high(kl, n)
    printf "ratios, round by round: gzip/GDSII %.2f (%.2f to %.2f), OASIS/GDSII %.2f (%.2f to %.2f), OASIS/KLayout %.2f (%.2f to %.2f)\n", \
        median(rgz, n), low(rgz, n), high(rgz, n), median(roas, n), low(roas, n), high(roas, n), \
        median(rkl, n), low(rkl, n), high(rkl, n)
}' "$scratch/rounds"
