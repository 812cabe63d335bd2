#!/usr/bin/env python3
"""Prints the figures of glTF scenes that morvane wrote, one line each:

    scene_figures.py SCENE.glb...

bytes=N stored_triangles=N drawn_triangles=N nodes=N

stored: the triangles the meshes hold (each mesh once); drawn: what a viewer
draws, each mesh counted once per node that shows it and once per instance
of EXT_mesh_gpu_instancing. Reads binary glTF only, and needs only the JSON
chunk, so compressed scenes count alike.
"""
import json
import os
import struct
import sys


def document_of(path):
    with open(path, "rb") as scene:
        magic, _, _ = struct.unpack("<4sII", scene.read(12))
        if magic != b"glTF":
            raise SystemExit(f"scene_figures: {path}: not a binary glTF file")
        length, kind = struct.unpack("<I4s", scene.read(8))
        if kind != b"JSON":
            raise SystemExit(f"scene_figures: {path}: first chunk is not JSON")
        return json.loads(scene.read(length))


def figures(path):
    document = document_of(path)
    accessors = document.get("accessors", [])
    mesh_triangles = [
        sum(accessors[p["indices"]]["count"] // 3 for p in mesh["primitives"])
        for mesh in document.get("meshes", [])
    ]
    nodes = document.get("nodes", [])
    drawn = 0
    for node in nodes:
        if "mesh" not in node:
            continue
        copies = 1
        instancing = node.get("extensions", {}).get("EXT_mesh_gpu_instancing")
        if instancing:
            copies = accessors[instancing["attributes"]["TRANSLATION"]]["count"]
        drawn += copies * mesh_triangles[node["mesh"]]
    return (os.path.getsize(path), sum(mesh_triangles), drawn, len(nodes))


def main():
    for path in sys.argv[1:]:
        size, stored, drawn, nodes = figures(path)
        print(f"bytes={size} stored_triangles={stored} drawn_triangles={drawn} nodes={nodes}")


if __name__ == "__main__":
    main()
