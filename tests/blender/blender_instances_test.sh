#!/usr/bin/env bash
# Imports instanced scenes into Blender (background mode) with the add-on
# in blender/ and checks that every copy stands where the same layout's
# expanded scene puts it: the example, and the corpus's array-heavy
# layouts where the corpus is there.
#
#   blender_instances_test.sh MORVANE SOURCE_DIR CORPUS_DIR WORK_DIR
#
# MORVANE_BLENDER_ADDONS names another folder to take the add-on from.
#
# Exit 77 (skipped) when Blender or the numpy its glTF importer needs is
# missing (scripts/install-deps installs both).
set -euo pipefail

morvane=$1
source_dir=$2
corpus=$3
work=$4
addons=${MORVANE_BLENDER_ADDONS:-$source_dir/blender}

if ! command -v blender >/dev/null; then
  echo "skipped: blender is not installed (run scripts/install-deps)"
  exit 77
fi
if ! blender -b --factory-startup --python-exit-code 1 --python-expr "import numpy" >/dev/null 2>&1; then
  echo "skipped: Blender's Python has no numpy, which its glTF importer needs (python3-numpy)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
layouts=("$source_dir/examples/example.gds")
for name in kl_arefs ihp_sram_2p_64x22 ihp_s380; do
  if [ -f "$corpus/$name.gds" ]; then
    layouts+=("$corpus/$name.gds")
  else
    echo "not checked: no corpus file $corpus/$name.gds"
  fi
done

for layout in "${layouts[@]}"; do
  name=$(basename "$layout" .gds)
  echo "$name"
  "$morvane" "$layout" -o "$work/$name.glb" 2>/dev/null
  "$morvane" "$layout" --expand-arrays -o "$work/$name-expanded.gltf" 2>/dev/null
  status=0
  blender -b --factory-startup --python-exit-code 1 \
    --python "$source_dir/tests/blender/instances_check.py" -- \
    "$addons" "$work/$name.glb" "$work/$name-expanded.gltf" >"$work/$name.log" 2>&1 || status=$?
  grep -E "^(copies|missing|not in|morvane|Error|Traceback)" "$work/$name.log" || true
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $name (Blender's output in $work/$name.log)"
    exit 1
  fi
  rm -f "$work/$name.glb" "$work/$name-expanded.gltf"
done
