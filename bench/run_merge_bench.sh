#!/usr/bin/env bash
# What merging each layer's shapes saves: triangles and bytes of the scene
# of every corpus file, merged (the default) and with --no-merge:
#
#   bench/run_merge_bench.sh [CORPUS_DIR]
#
# 1. Builds morvane in Release in build-bench/ of the source tree
#    (MORVANE_BENCH_BUILD_DIR overrides it), with every option given.
# 2. Converts each CORPUS_DIR/*.gds (default MORVANE_CORPUS_DIR, else
#    ../shared/corpus beside the source tree) both ways, with the process
#    description made for it and budgets no corpus file reaches, into
#    ${TMPDIR:-/tmp}/morvane-merge-bench.
# 3. Prints per file the stored triangles (each mesh once), the drawn ones
#    (every copy) and the scene's bytes, merged and not, and their ratios;
#    then the totals. Needs python3 (bench/scene_figures.py).
# Exit status 0, or 2 on an error.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${MORVANE_BENCH_BUILD_DIR:-$source_dir/build-bench}
corpus=${1:-${MORVANE_CORPUS_DIR:-$source_dir/../shared/corpus}}
work_dir=${TMPDIR:-/tmp}/morvane-merge-bench

[ -d "$corpus" ] || { echo "run_merge_bench: no corpus folder $corpus" >&2; exit 2; }
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_BENCH=ON \
  -DMORVANE_BUILD_FRONTEND=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_FUZZ=OFF \
  -DMORVANE_WERROR=OFF -DMORVANE_SANITIZE=OFF -DMORVANE_CORPUS_DIR="$corpus" >/dev/null
cmake --build "$build_dir" -j 8 --target morvane_cli >/dev/null
morvane=$build_dir/frontend/morvane
mkdir -p "$work_dir"

value() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

printf '%-28s %12s %12s %6s %14s %14s %6s %11s %11s %6s\n' layout "stored" "unmerged" ratio \
  "drawn" "unmerged" ratio "MB" "unmerged" ratio
totals=(0 0 0 0 0 0)
for layout in "$corpus"/*.gds; do
  name=$(basename "$layout" .gds)
  figures=()
  for mode in merged unmerged; do
    scene=$work_dir/$name-$mode.glb
    flags=(--max-bytes 4294967295 --max-triangles 1000000000000)
    [ "$mode" = unmerged ] && flags+=(--no-merge)
    if ! "$morvane" "$layout" -o "$scene" "${flags[@]}" >/dev/null 2>"$work_dir/log.txt"; then
      echo "run_merge_bench: $layout: $(tail -1 "$work_dir/log.txt")" >&2
      continue 2
    fi
    figures+=("$(python3 "$source_dir/bench/scene_figures.py" "$scene")")
    rm -f "$scene"
  done
  stored=($(value stored_triangles <<<"${figures[0]}") $(value stored_triangles <<<"${figures[1]}"))
  drawn=($(value drawn_triangles <<<"${figures[0]}") $(value drawn_triangles <<<"${figures[1]}"))
  bytes=($(value bytes <<<"${figures[0]}") $(value bytes <<<"${figures[1]}"))
  printf '%-28s %12d %12d %6s %14d %14d %6s %11.3f %11.3f %6s\n' "$name" \
    "${stored[0]}" "${stored[1]}" "$(ratio "${stored[0]}" "${stored[1]}")" \
    "${drawn[0]}" "${drawn[1]}" "$(ratio "${drawn[0]}" "${drawn[1]}")" \
    "$(awk -v b="${bytes[0]}" 'BEGIN { print b / 1e6 }')" \
    "$(awk -v b="${bytes[1]}" 'BEGIN { print b / 1e6 }')" "$(ratio "${bytes[0]}" "${bytes[1]}")"
  totals=($((totals[0] + stored[0])) $((totals[1] + stored[1])) $((totals[2] + drawn[0]))
    $((totals[3] + drawn[1])) $((totals[4] + bytes[0])) $((totals[5] + bytes[1])))
done
printf '%-28s %12d %12d %6s %14d %14d %6s %11.3f %11.3f %6s\n' total \
  "${totals[0]}" "${totals[1]}" "$(ratio "${totals[0]}" "${totals[1]}")" \
  "${totals[2]}" "${totals[3]}" "$(ratio "${totals[2]}" "${totals[3]}")" \
  "$(awk -v b="${totals[4]}" 'BEGIN { print b / 1e6 }')" \
  "$(awk -v b="${totals[5]}" 'BEGIN { print b / 1e6 }')" "$(ratio "${totals[4]}" "${totals[5]}")"
