# Run by Blender in the background: imports an instanced scene with the
# add-on enabled and checks that every copy of every mesh stands where the
# same layout's expanded scene (each copy a node of its own) puts it.
#
#   blender -b --factory-startup --python-exit-code 1 --python instances_check.py -- \
#       ADDON_DIR INSTANCED.glb EXPANDED.gltf
import collections
import json
import re
import sys
import time

import addon_utils
import bpy
from mathutils import Matrix, Quaternion, Vector

addon_dir, instanced, expanded = sys.argv[sys.argv.index("--") + 1:]
sys.path.insert(0, addon_dir)


def base_name(name):
    """A mesh's glTF name: Blender numbers datablocks that share one."""
    return re.sub(r"\.\d{3,}$", "", name)


def placement(name, matrix):
    """A copy as compared: its mesh, and its world matrix to a micrometre's
    thousandth (positions lie on the layout's grid)."""
    return (base_name(name),) + tuple(round(v, 3) + 0.0 for row in matrix[:3] for v in row)


def node_matrix(node):
    if "matrix" in node:
        m = node["matrix"]
        return Matrix([m[0::4], m[1::4], m[2::4], m[3::4]])
    t = Vector(node.get("translation", (0.0, 0.0, 0.0)))
    x, y, z, w = node.get("rotation", (0.0, 0.0, 0.0, 1.0))
    s = node.get("scale", (1.0, 1.0, 1.0))
    scale = Matrix.Diagonal((s[0], s[1], s[2], 1.0))
    return Matrix.Translation(t) @ Quaternion((w, x, y, z)).to_matrix().to_4x4() @ scale


# glTF's Y-up frame in Blender's Z-up one: (x, y, z) becomes (x, -z, y).
Y_UP_TO_Z_UP = Matrix(((1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0), (0, 0, 0, 1)))


def expected_placements(path):
    with open(path) as file:
        document = json.load(file)
    nodes, meshes = document["nodes"], document["meshes"]
    found = collections.Counter()
    pending = [(root, Matrix.Identity(4)) for root in document["scenes"][0]["nodes"]]
    while pending:
        index, parent = pending.pop()
        node = nodes[index]
        world = parent @ node_matrix(node)
        if "mesh" in node:
            blender = Y_UP_TO_Z_UP @ world @ Y_UP_TO_Z_UP.inverted()
            found[placement(meshes[node["mesh"]].get("name", ""), blender)] += 1
        pending.extend((child, world) for child in node.get("children", ()))
    return found


bpy.ops.wm.read_factory_settings(use_empty=True)
addon_utils.enable("morvane_gltf_instances", default_set=True)
start = time.time()
result = bpy.ops.import_scene.gltf(filepath=instanced, import_shading="FLAT")
imported = time.time() - start
assert result == {"FINISHED"}, result

drawn = collections.Counter()
depsgraph = bpy.context.evaluated_depsgraph_get()
for instance in depsgraph.object_instances:
    shape = instance.object
    if shape.type == "MESH" and len(shape.data.polygons) > 0:
        drawn[placement(shape.data.name, instance.matrix_world)] += 1
evaluated = time.time() - start

wanted = expected_placements(expanded)
missing = wanted - drawn
extra = drawn - wanted
print("copies drawn %d of %d; import %.1f s, evaluated %.1f s"
      % (sum(drawn.values()), sum(wanted.values()), imported, evaluated))
for label, differences in (("missing", missing), ("not in the expanded scene", extra)):
    for copy, count in list(differences.items())[:5]:
        print("%s: %d x %s" % (label, count, copy))
if missing or extra:
    sys.exit(1)
