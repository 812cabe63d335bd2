# Blender's part of the client light benchmark, run in background mode.
#
#   blender -b --factory-startup --python client_light_blender.py -- render ADDON_DIR|none SIZE SCENE.glb EEVEE.png WORKBENCH.png
#   blender -b --factory-startup --python client_light_blender.py -- figures IMAGE.png ...
#
# render: the scene imported as Blender's glTF importer gives it (flat
# shading; with the add-on, every copy shows and the lights keep their
# strength; "none" for the importer alone), into the factory
# startup's world (its grey background, its Filmic view), seen through the
# scene's own camera, rendered by EEVEE and by Workbench.
# figures: for each image, the mean luminance (Rec. 709, 0 to 1) of the
# pixels that are not the background (the colour of the image's corners),
# the background's own, and the shares of those pixels that are nearly
# black (every channel below 0.06) or nearly white (every channel above
# 0.94), one line each.
import sys

import bpy

arguments = sys.argv[sys.argv.index("--") + 1:]


def render(addon_dir, size, scene, eevee, workbench):
    import addon_utils

    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    if addon_dir != "none":
        sys.path.insert(0, addon_dir)
        addon_utils.enable("morvane_gltf_instances", default_set=True)
    bpy.ops.import_scene.gltf(filepath=scene, import_shading="FLAT")
    settings = bpy.context.scene
    settings.camera = next(obj for obj in bpy.data.objects if obj.type == "CAMERA")
    settings.render.resolution_x = settings.render.resolution_y = int(size)
    settings.render.resolution_percentage = 100
    settings.render.image_settings.file_format = "PNG"
    for engine, path in (("BLENDER_EEVEE", eevee), ("BLENDER_WORKBENCH", workbench)):
        settings.render.engine = engine
        settings.render.filepath = path
        bpy.ops.render.render(write_still=True)


def figures(paths):
    import numpy as np

    for path in paths:
        image = bpy.data.images.load(path)
        # The file's own values (sRGB, 0 to 1), not converted.
        image.colorspace_settings.name = "Raw"
        width, height = image.size
        srgb = np.array(image.pixels[:], dtype=np.float64).reshape(height, width, 4)[:, :, :3]
        corners = np.array([srgb[0, 0], srgb[0, -1], srgb[-1, 0], srgb[-1, -1]])
        background = np.median(corners, axis=0)
        layout = np.any(np.abs(srgb - background) > 3 / 255, axis=2)
        weights = np.array([0.2126, 0.7152, 0.0722])
        drawn = srgb[layout]
        count = max(len(drawn), 1)
        print("%s\t%.3f\t%.3f\t%.1f\t%.1f\t%.1f" % (
            path, float((drawn @ weights).mean()) if len(drawn) else 0.0,
            float(background @ weights),
            100.0 * np.all(drawn < 0.06, axis=1).sum() / count,
            100.0 * np.all(drawn > 0.94, axis=1).sum() / count,
            100.0 * len(drawn) / (width * height)))


if arguments[0] == "render":
    render(*arguments[1:])
else:
    figures(arguments[1:])
