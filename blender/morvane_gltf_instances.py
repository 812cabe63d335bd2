# Blender add-on: the glTF importer draws every copy of a node instanced with
# EXT_mesh_gpu_instancing, as morvane writes arrays and repeated references.
#
# Install it from Edit > Preferences > Add-ons > Install... (this file), and
# enable "Import-Export: morvane glTF instances". File > Import > glTF 2.0
# then turns each instanced node into a point per copy that a geometry-nodes
# modifier instances the node's mesh on, with the copy's rotation and scale:
# one mesh in memory, however many copies, and every copy in its place.

bl_info = {
    "name": "morvane glTF instances",
    "author": "libmorvane",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > glTF 2.0",
    "description": "Draws every copy of nodes instanced with EXT_mesh_gpu_instancing",
    "category": "Import-Export",
}


import bpy

EXTENSION = "EXT_mesh_gpu_instancing"
NODE_GROUP = "morvane instances"
ROTATION = "morvane_rotation"
SCALE = "morvane_scale"


def instance_tree():
    """The geometry-nodes tree that puts the prototype object on every point,
    turned and scaled by the point's attributes; made once per file."""
    tree = bpy.data.node_groups.get(NODE_GROUP)
    if tree is not None:
        return tree
    tree = bpy.data.node_groups.new(NODE_GROUP, "GeometryNodeTree")
    tree.inputs.new("NodeSocketGeometry", "Geometry")
    tree.inputs.new("NodeSocketObject", "Prototype")
    tree.outputs.new("NodeSocketGeometry", "Geometry")
    nodes, links = tree.nodes, tree.links
    given = nodes.new("NodeGroupInput")
    result = nodes.new("NodeGroupOutput")
    info = nodes.new("GeometryNodeObjectInfo")
    info.transform_space = "ORIGINAL"
    info.inputs["As Instance"].default_value = True
    place = nodes.new("GeometryNodeInstanceOnPoints")

    def attribute(name):
        node = nodes.new("GeometryNodeInputNamedAttribute")
        node.data_type = "FLOAT_VECTOR"
        node.inputs["Name"].default_value = name
        return next(out for out in node.outputs if out.type == "VECTOR")

    links.new(given.outputs["Geometry"], place.inputs["Points"])
    links.new(given.outputs["Prototype"], info.inputs["Object"])
    links.new(info.outputs["Geometry"], place.inputs["Instance"])
    links.new(attribute(ROTATION), place.inputs["Rotation"])
    links.new(attribute(SCALE), place.inputs["Scale"])
    links.new(place.outputs["Instances"], result.inputs["Geometry"])
    return tree


def euler_xyz(quaternions):
    """Blender's XYZ Euler angles of unit quaternions (w, x, y, z rows)."""
    import numpy as np

    w, x, y, z = quaternions.T
    return np.stack(
        [
            np.arctan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y)),
            np.arcsin(np.clip(2 * (w * y - z * x), -1.0, 1.0)),
            np.arctan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z)),
        ],
        axis=1,
    )


def copies_of(gltf, attributes, count):
    """Translations, XYZ Euler rotations and scales of the copies, turned
    from glTF's Y-up frame into Blender's Z-up one as the importer turns
    nodes: (x, y, z) becomes (x, -z, y)."""
    import numpy as np
    from io_scene_gltf2.io.imp.gltf2_io_binary import BinaryData

    def values(key, identity):
        if key not in attributes:
            return np.tile(np.array(identity, dtype=np.float64), (count, 1))
        return np.array(BinaryData.decode_accessor(gltf, attributes[key]), dtype=np.float64)

    translations = values("TRANSLATION", (0.0, 0.0, 0.0))
    gltf.locs_batch_gltf_to_blender(translations)
    x, y, z, w = values("ROTATION", (0.0, 0.0, 0.0, 1.0)).T
    rotations = euler_xyz(np.stack([w, x, -z, y], axis=1))
    scales = values("SCALE", (1.0, 1.0, 1.0))[:, [0, 2, 1]]
    return translations, rotations, scales


def points_mesh(name, translations, rotations, scales):
    mesh = bpy.data.meshes.new(name)
    mesh.vertices.add(len(translations))
    mesh.vertices.foreach_set("co", translations.astype("float32").ravel())
    for attribute, data in ((ROTATION, rotations), (SCALE, scales)):
        mesh.attributes.new(attribute, "FLOAT_VECTOR", "POINT").data.foreach_set(
            "vector", data.astype("float32").ravel()
        )
    return mesh


def keep_light_as_written(gltf, extensions, blender_object):
    """morvane's lights give a face they fall straight on its colour at
    about pi lux, as glTF's shading has it; Blender's importer turns lux into
    watts per square metre (divided by 683), which leaves them too dim to see
    in EEVEE and Cycles. A sun of as many W/m2 as the light has lux shades
    alike under Blender's own lambertian shading."""
    generator = getattr(gltf.data.asset, "generator", None) or ""
    light = extensions.get("KHR_lights_punctual", {}).get("light")
    lights = (gltf.data.extensions or {}).get("KHR_lights_punctual", {}).get("lights", [])
    if not generator.startswith("morvane") or light is None or light >= len(lights):
        return
    if blender_object.data.type == "SUN":
        blender_object.data.energy = lights[light].get("intensity", 1.0)


class glTF2ImportUserExtension:
    """Called by Blender's glTF importer for every node it makes."""

    def __init__(self):
        self.extension_name = EXTENSION
        self.copies = 0
        self.nodes = 0

    def gather_import_node_after_hook(self, vnode, gltf_node, blender_object, gltf):
        extensions = getattr(gltf_node, "extensions", None) or {}
        if blender_object is not None and blender_object.type == "LIGHT":
            keep_light_as_written(gltf, extensions, blender_object)
            return
        instancing = extensions.get(EXTENSION)
        if not instancing or blender_object is None or blender_object.type != "MESH":
            return
        attributes = instancing.get("attributes", {})
        accessor = next(iter(attributes.values()), None)
        if accessor is None:
            return
        count = gltf.data.accessors[accessor].count
        translations, rotations, scales = copies_of(gltf, attributes, count)
        shape = blender_object.data
        # The node's own mesh, kept by an object of its own that no
        # collection holds: the modifier draws it at every copy.
        prototype = bpy.data.objects.new(shape.name, shape)
        blender_object.data = points_mesh(blender_object.name + " copies", translations,
                                          rotations, scales)
        tree = instance_tree()
        modifier = blender_object.modifiers.new(NODE_GROUP, "NODES")
        modifier.node_group = tree
        modifier[tree.inputs["Prototype"].identifier] = prototype
        blender_object["instancedCopies"] = count
        self.copies += count
        self.nodes += 1

    def gather_import_scene_after_nodes_hook(self, gltf_scene, blender_scene, gltf):
        if self.nodes:
            print("morvane glTF instances: %d copies drawn by %d instanced nodes"
                  % (self.copies, self.nodes))


def register():
    pass


def unregister():
    pass
