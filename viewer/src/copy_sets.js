// Every drawn mesh of the scene as a set of copies: a node placed once is a
// set of one copy; an instanced node (EXT_mesh_gpu_instancing, left as its
// transforms by the loader) a set of as many copies as it has transforms.
// Coordinates are the scene root's own (before the height exaggeration).
import * as THREE from 'three';

const scratch = {
  matrix: new THREE.Matrix4(),
  position: new THREE.Vector3(),
  quaternion: new THREE.Quaternion(),
  scale: new THREE.Vector3(),
  box: new THREE.Box3(),
};

// A layer's top faces: each prism has a top and a bottom cap of the
// shape's area and sides that face sideways, so the caps' upward
// projection, halved, is the area drawn (a flat layer has one cap).
function drawnArea(geometry, matrix, flat) {
  const position = geometry.attributes.position;
  const index = geometry.index;
  const a = new THREE.Vector3();
  const b = new THREE.Vector3();
  const c = new THREE.Vector3();
  const count = index ? index.count : position.count;
  let projected = 0;
  for (let i = 0; i + 2 < count; i += 3) {
    const [ia, ib, ic] = index ? [index.getX(i), index.getX(i + 1), index.getX(i + 2)] : [i, i + 1, i + 2];
    a.fromBufferAttribute(position, ia).applyMatrix4(matrix);
    b.fromBufferAttribute(position, ib).applyMatrix4(matrix);
    c.fromBufferAttribute(position, ic).applyMatrix4(matrix);
    projected += Math.abs((b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z));
  }
  return projected / (flat ? 2 : 4);
}

export class CopySet {
  // object: the node's object; primitives: its meshes, each { mesh, layer }.
  constructor(id, node, object, primitives, first, rootInverse) {
    this.id = id;
    this.node = node;
    this.object = object;
    this.first = first;
    this.hidden = false;
    const copies = object.userData.copies;
    this.count = copies ? copies.count : 1;
    this.translation = copies ? copies.translation : null;
    this.rotation = copies ? copies.rotation : null;
    this.scaling = copies ? copies.scale : null;
    this.instanced = !!copies;
    // The node's place in the root: copy i is at toRoot × copyMatrix(i).
    this.toRoot = new THREE.Matrix4().multiplyMatrices(rootInverse, object.matrixWorld);
    this.linear = new THREE.Matrix3().setFromMatrix4(this.toRoot);
    this.primitives = primitives.map(({ mesh, layer }) => this.describe(mesh, layer));
    this.layers = this.layerBoxes();
    this.box = new THREE.Box3();
    for (const primitive of this.primitives) this.box.union(primitive.box);
    this.centre = this.box.getCenter(new THREE.Vector3());
    this.half = this.box.getSize(new THREE.Vector3()).multiplyScalar(0.5);
    // Copies only moved (no turn or scale of their own) share one box.
    this.moved = !this.rotation && !this.scaling;
    this.radius = Math.hypot(this.half.x, this.half.z);
  }

  // A primitive's box and drawn area at the set's origin, in the root.
  describe(mesh, layer) {
    const local = mesh === this.object ? new THREE.Matrix4() : mesh.matrix.clone();
    const toRoot = new THREE.Matrix4().multiplyMatrices(this.toRoot, local);
    if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
    const box = mesh.geometry.boundingBox.clone().applyMatrix4(toRoot);
    const flat = box.max.y - box.min.y <= 1e-9 * Math.max(1, box.max.x - box.min.x);
    return { mesh, layer, local, box, area: drawnArea(mesh.geometry, toRoot, flat) };
  }

  // Per layer: the box over the set's shapes on it and their area, at the
  // set's origin (a layer may come in several primitives).
  layerBoxes() {
    const byLayer = new Map();
    for (const { layer, box, area } of this.primitives) {
      const entry = byLayer.get(layer) || { layer, box: new THREE.Box3(), area: 0 };
      entry.box.union(box);
      entry.area += area;
      byLayer.set(layer, entry);
    }
    return [...byLayer.values()];
  }

  // The copy's own transform in the node (the identity for a node placed once).
  copyMatrix(i, target) {
    if (!this.instanced) return target.identity();
    const { position, quaternion, scale } = scratch;
    position.set(0, 0, 0);
    quaternion.set(0, 0, 0, 1);
    scale.set(1, 1, 1);
    if (this.translation) position.fromBufferAttribute(this.translation, i);
    if (this.rotation) quaternion.fromBufferAttribute(this.rotation, i);
    if (this.scaling) scale.fromBufferAttribute(this.scaling, i);
    return target.compose(position, quaternion, scale);
  }

  // Where copy i lies from the set's origin, in the root (moved copies).
  offset(i, target) {
    if (!this.translation) return target.set(0, 0, 0);
    return target.fromBufferAttribute(this.translation, i).applyMatrix3(this.linear);
  }

  // The box of copy i (of one layer entry, or of the whole set) in the root.
  copyBox(i, box, target) {
    if (this.moved) {
      this.offset(i, scratch.position);
      return target.copy(box).translate(scratch.position);
    }
    // A turned or scaled copy: the box of its box, turned.
    const matrix = this.copyMatrix(i, scratch.matrix).premultiply(this.toRoot);
    this.fromRoot ??= new THREE.Matrix4().copy(this.toRoot).invert();
    return target.copy(box).applyMatrix4(this.fromRoot).applyMatrix4(matrix);
  }
}

// The sets of a scene, with every copy numbered across them (set.first +
// the copy's index in its set).
export function collectSets(root, nodeIndexOf, layerOf) {
  root.updateMatrixWorld(true);
  const rootInverse = new THREE.Matrix4().copy(root.matrixWorld).invert();
  const byNode = new Map();
  root.traverse((object) => {
    if (!object.isMesh) return;
    // A mesh of several primitives is a group of meshes under its node.
    const owner = nodeIndexOf(object) !== undefined || !object.parent ? object : object.parent;
    if (!byNode.has(owner)) byNode.set(owner, []);
    byNode.get(owner).push({ mesh: object, layer: layerOf(object.material) });
  });
  const sets = [];
  let first = 0;
  for (const [object, primitives] of byNode) {
    const set = new CopySet(sets.length, nodeIndexOf(object), object, primitives, first, rootInverse);
    first += set.count;
    sets.push(set);
  }
  return { sets, copies: first };
}
