#!/usr/bin/env bash
# How long a gdsfactory layer stack of many layers takes to read: the tool
# draws a one-rectangle layout with --stack over a JSON stack of LAYERS
# layers (default 80000, about 5 MB), timed as whole runs.
#
#   bench/run_stack_json_bench.sh [LAYERS] [BASELINE_MORVANE]
#
# The layout is examples/example.gds.
# 1. Builds morvane in Release in build-bench/ of the source tree
#    (MORVANE_BENCH_BUILD_DIR overrides it).
# 2. Writes the stack and the layout into ${TMPDIR:-/tmp}/morvane-stack-bench.
# 3. Times the conversion with farm-bench; with BASELINE_MORVANE (another
#    build of the tool) the two run in turn and their ratio is printed too.
# Exit status 0, or 2 on an error.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${MORVANE_BENCH_BUILD_DIR:-$source_dir/build-bench}
layers=${1:-80000}
baseline=${2:-}
work_dir=${TMPDIR:-/tmp}/morvane-stack-bench

command -v farm-bench >/dev/null || { echo "run_stack_json_bench: farm-bench is missing" >&2; exit 2; }
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_BENCH=ON \
  -DMORVANE_BUILD_FRONTEND=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_FUZZ=OFF \
  -DMORVANE_WERROR=OFF -DMORVANE_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" -j 6 --target morvane_cli >/dev/null
morvane=$build_dir/frontend/morvane
mkdir -p "$work_dir"

stack=$work_dir/stack-$layers.json
# Layer i on GDSII layer i % 32768, datatype i / 32768, each a slab of its own.
awk -v n="$layers" 'BEGIN {
  printf "{\n \"layers\": {\n"
  for (i = 0; i < n; ++i) {
    printf "  \"layer_%d\": {\"layer\": [%d, %d], \"thickness\": 0.1, \"zmin\": %g, \"material\": \"si\", \"mesh_order\": 2, \"info\": {}}%s\n", \
      i, i % 32768, int(i / 32768), i * 0.1, (i + 1 < n ? "," : "")
  }
  printf " }\n}\n"
}' >"$stack"
layout=$source_dir/examples/example.gds

echo "stack: $layers layers, $(stat -c %s "$stack") bytes; load: $(uptime | sed 's/.*load average: //')"
run() { echo "sh -c 'exec $1 $layout --stack $stack -o $work_dir/out.glb >/dev/null 2>&1'"; }
if [ -n "$baseline" ]; then
  farm-bench -n 5 --timeout 1800 --vs "$(run "$baseline")" -- sh -c "exec $morvane $layout --stack $stack -o $work_dir/out.glb >/dev/null 2>&1"
else
  farm-bench -n 5 --timeout 600 -- sh -c "exec $morvane $layout --stack $stack -o $work_dir/out.glb >/dev/null 2>&1"
fi
