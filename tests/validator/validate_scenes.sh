#!/usr/bin/env bash
# Converts the example (binary and JSON, with its scene configuration, with
# its arrays expanded and cut at depth 1) and every GDSII file of the
# corpus (with the process description made for it) and runs the Khronos
# glTF validator over the scenes: any error fails.
#
#   validate_scenes.sh MORVANE EXAMPLES_DIR CORPUS_DIR WORK_DIR
#
# Exit 77 (skipped) when node or the validator (npm ci in tests/validator)
# is missing; a missing corpus leaves the example only.
set -euo pipefail

morvane=$1
examples=$2
corpus=$3
work=$4
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v node >/dev/null || [ ! -d "$here/node_modules/gltf-validator" ]; then
  echo "skipped: the glTF validator is not installed (run scripts/install-deps)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
scenes=()
"$morvane" -c "$examples/scene.txt" "$examples/example.gds" -o "$work/example.glb"
"$morvane" -c "$examples/scene.txt" "$examples/example.gds" -o "$work/example.gltf"
# Once more with each copy of its arrays a node of its own, and cut at its
# cells with stand-ins.
"$morvane" -c "$examples/scene.txt" "$examples/example.gds" --expand-arrays \
  -o "$work/example-expanded.glb"
"$morvane" -c "$examples/scene.txt" "$examples/example.gds" --depth 1 \
  -o "$work/example-depth.glb"
# Compressed: the validator checks its structure, not the compressed bytes
# (frontend_compression_test decodes those).
"$morvane" -c "$examples/scene.txt" "$examples/example.gds" --compress \
  -o "$work/example-compressed.glb"
scenes+=("$work/example.glb" "$work/example.gltf" "$work/example-expanded.glb"
  "$work/example-depth.glb" "$work/example-compressed.glb")

if [ -d "$corpus" ]; then
  for layout in "$corpus"/*.gds; do
    name=$(basename "$layout" .gds)
    # With the default budget: every corpus file converts as it is.
    "$morvane" "$layout" -o "$work/$name.glb" --write-process "$work/$name.process.txt" \
      2>"$work/$name.log" || {
      cat "$work/$name.log"
      echo "conversion of $layout failed"
      exit 1
    }
    scenes+=("$work/$name.glb")
  done
  # The SRAM macro's cells place their vias by many single references,
  # drawn as instanced sets: once more compressed, their copies' positions
  # quantised.
  sram="$corpus/ihp_sram_2p_64x22.gds"
  if [ -f "$sram" ]; then
    "$morvane" "$sram" --compress -o "$work/sram-compressed.glb" 2>"$work/sram.log" || {
      cat "$work/sram.log"
      echo "compressed conversion of $sram failed"
      exit 1
    }
    scenes+=("$work/sram-compressed.glb")
  fi
else
  echo "no corpus at $corpus: validating the example only"
fi

node "$here/validate.js" "${scenes[@]}"
rm -rf "$work"
