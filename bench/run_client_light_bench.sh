#!/usr/bin/env bash
# Renders a few scenes in every glTF client installed here, each as it
# comes (its own shading, the scene's camera and lights, nothing added):
# Blender's EEVEE and Workbench (blender, with morvane's add-on, and EEVEE
# with the glTF importer alone), f3d (under xvfb-run), and
# three.js alone in headless Chromium. Prints, per scene and client, the
# mean luminance of the layout's pixels (Rec. 709, sRGB values 0 to 1),
# the background's, and the shares of the layout's pixels that are nearly
# black and nearly white, and how much of the view the layout covers.
#
#   bench/run_client_light_bench.sh MORVANE [CORPUS_DIR] [WORK_DIR]
#
# Not a test: the figures are for the README. A client that is missing is
# left out with a line saying so.
set -euo pipefail
morvane=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
corpus=${2:-$source_dir/../shared/corpus}
work=${3:-$source_dir/build/client-light-bench}
size=480
mkdir -p "$work"

# name, then the tool's arguments
scenes=(
  "example|-c $source_dir/examples/scene.txt $source_dir/examples/example.gds"
  "example-rig|$source_dir/examples/example.gds"
  "sky130_hd_dfxtp_1|$corpus/sky130_hd_dfxtp_1.gds"
  "ihp_sg13g2_stdcell|$corpus/ihp_sg13g2_stdcell.gds"
  "gf180_addf_1|$corpus/gf180_addf_1.gds"
)
names=()
for entry in "${scenes[@]}"; do
  name=${entry%%|*}
  read -r -a arguments <<<"${entry#*|}"
  if [ ! -f "${arguments[-1]}" ]; then
    echo "left out: no ${arguments[-1]}"
    continue
  fi
  "$morvane" "${arguments[@]}" -o "$work/$name.glb" 2>/dev/null
  names+=("$name")
done

images=()
if command -v blender >/dev/null; then
  for name in "${names[@]}"; do
    blender -b --factory-startup --python "$source_dir/bench/client_light_blender.py" -- \
      render "$source_dir/blender" "$size" "$work/$name.glb" \
      "$work/$name.eevee.png" "$work/$name.workbench.png" >/dev/null 2>&1
    blender -b --factory-startup --python "$source_dir/bench/client_light_blender.py" -- \
      render none "$size" "$work/$name.glb" \
      "$work/$name.eevee-importer-alone.png" "$work/$name.workbench-importer-alone.png" >/dev/null 2>&1
    images+=("$work/$name.eevee.png" "$work/$name.workbench.png" "$work/$name.eevee-importer-alone.png")
  done
else
  echo "left out: Blender (not installed)"
fi
if command -v f3d >/dev/null && command -v xvfb-run >/dev/null; then
  for name in "${names[@]}"; do
    xvfb-run -a -s "-screen 0 1024x768x24" f3d --output "$work/$name.f3d.png" \
      --resolution "$size,$size" --camera-index 0 "$work/$name.glb" >/dev/null 2>&1
    images+=("$work/$name.f3d.png")
  done
else
  echo "left out: f3d (f3d and xvfb-run are not both installed)"
fi
pairs=()
for name in "${names[@]}"; do pairs+=("$work/$name.glb" "$work/$name.three.png"); done
node "$source_dir/bench/client_light_three.js" "$source_dir" "$size" "${pairs[@]}"
for name in "${names[@]}"; do images+=("$work/$name.three.png"); done

echo "machine load: $(uptime | sed 's/.*load average: //')"
printf "scene\tclient\tmean luminance\tbackground\tblack %%\twhite %%\tcovered %%\n"
blender -b --factory-startup --python "$source_dir/bench/client_light_blender.py" -- \
  figures "${images[@]}" 2>/dev/null | grep "^$work" | sed "s|^$work/||; s|\.\([a-z0-9-]*\)\.png|\t\1|"
