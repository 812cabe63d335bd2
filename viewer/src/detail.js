// What each frame draws of the copies: those outside the view nothing;
// those at least kFullPixels wide on screen their own meshes; smaller ones
// a stand-in, per layer a box over the copy's shapes on that layer, as
// see-through as the layer is sparse there (the box's colour at the
// share of its area the shapes cover); and where a whole square of the
// copy tree is smaller than kSquarePixels and holds only such copies, one
// such stand-in for all of them. A frame so draws what the screen can
// show, whatever the layout holds.
import * as THREE from 'three';

const kFullPixels = 8;
const kSquarePixels = 16;
const kFirstCapacity = 64;
const probe = new THREE.Mesh();
const copyMatrix = new THREE.Matrix4();
// A mesh not drawn in a frame leaves the camera's layer rather than being
// made invisible, which would hide the structures placed under its node.
const kDrawnLayer = 0;
const kUndrawnLayer = 31;

// The top face of a box from 0 to 1 on every axis: at a few pixels a
// layer shows as its top, and a stand-in costs two triangles.
function standInGeometry() {
  return new THREE.PlaneGeometry(1, 1).rotateX(-Math.PI / 2).translate(0.5, 1, 0.5);
}

// A layer's material for stand-ins: the layer's own, lit alike, its alpha
// scaled per box by the share of it that the layer's shapes cover.
function standInMaterial(layerMaterial) {
  const material = layerMaterial.clone();
  material.transparent = true;
  material.depthWrite = false;
  material.side = THREE.FrontSide;
  material.userData = { blended: true, standIn: true, baseOpacity: layerMaterial.userData.baseOpacity ?? layerMaterial.opacity };
  material.onBeforeCompile = (shader) => {
    shader.vertexShader = shader.vertexShader
      .replace('#include <common>', '#include <common>\nattribute float coverage;\nvarying float vCoverage;')
      .replace('#include <begin_vertex>', '#include <begin_vertex>\nvCoverage = coverage;');
    shader.fragmentShader = shader.fragmentShader
      .replace('#include <common>', '#include <common>\nvarying float vCoverage;')
      .replace('#include <dithering_fragment>', '#include <dithering_fragment>\ngl_FragColor.a *= vCoverage;');
  };
  return material;
}

// Instance storage that grows by doubling.
function grown(attribute, needed, itemSize) {
  if (attribute && attribute.count >= needed) return attribute;
  let capacity = Math.max(kFirstCapacity, attribute ? attribute.count : 0);
  while (capacity < needed) capacity *= 2;
  const made = new THREE.InstancedBufferAttribute(new Float32Array(capacity * itemSize), itemSize);
  made.setUsage(THREE.DynamicDrawUsage);
  if (attribute) made.array.set(attribute.array);
  return made;
}

// One layer's stand-ins: an instanced box per copy or square drawn so.
class StandIns {
  constructor(layer, material, parent, order) {
    this.layer = layer;
    this.material = standInMaterial(material);
    this.geometry = standInGeometry();
    this.mesh = new THREE.InstancedMesh(this.geometry, this.material, 0);
    this.mesh.frustumCulled = false;
    this.mesh.renderOrder = order;
    this.mesh.userData.standIns = this;
    this.setCapacity(kFirstCapacity);
    this.mesh.count = 0;
    parent.add(this.mesh);
    this.count = 0;
  }

  setCapacity(needed) {
    const matrices = grown(this.mesh.instanceMatrix, needed, 16);
    if (matrices === this.mesh.instanceMatrix) return;
    this.mesh.instanceMatrix = matrices;
    this.geometry.setAttribute('coverage', grown(this.geometry.attributes.coverage, matrices.count, 1));
  }

  begin() {
    this.count = 0;
  }

  add(box, coverage) {
    if (this.count >= this.mesh.instanceMatrix.count) this.setCapacity(this.count + 1);
    const m = this.mesh.instanceMatrix.array;
    const at = this.count * 16;
    m.fill(0, at, at + 16);
    m[at] = Math.max(box.max.x - box.min.x, 1e-9);
    m[at + 5] = Math.max(box.max.y - box.min.y, 1e-9);
    m[at + 10] = Math.max(box.max.z - box.min.z, 1e-9);
    m[at + 12] = box.min.x;
    m[at + 13] = box.min.y;
    m[at + 14] = box.min.z;
    m[at + 15] = 1;
    this.geometry.attributes.coverage.array[this.count] = THREE.MathUtils.clamp(coverage, 0.05, 1);
    ++this.count;
  }

  end() {
    this.mesh.count = this.count;
    this.mesh.visible = this.count > 0;
    if (!this.count) return;
    this.mesh.instanceMatrix.clearUpdateRanges();
    this.mesh.instanceMatrix.addUpdateRange(0, this.count * 16);
    this.mesh.instanceMatrix.needsUpdate = true;
    const coverage = this.geometry.attributes.coverage;
    coverage.clearUpdateRanges();
    coverage.addUpdateRange(0, this.count);
    coverage.needsUpdate = true;
  }
}

// A set's drawn copies: for an instanced set, one InstancedMesh per
// primitive in its place, all sharing the chosen copies' matrices; a set
// placed once draws its meshes or not.
class FullCopies {
  constructor(set) {
    this.set = set;
    this.meshes = set.primitives.map((primitive) => primitive.mesh);
    this.chosen = [];
    if (!set.instanced) return;
    this.meshes = set.primitives.map(({ mesh }) => this.instance(mesh));
    this.matrices = null;
    this.setCapacity(Math.min(set.count, kFirstCapacity));
  }

  // An InstancedMesh in the mesh's place, with its place, children and data.
  instance(mesh) {
    const instanced = new THREE.InstancedMesh(mesh.geometry, mesh.material, 0);
    instanced.name = mesh.name;
    instanced.frustumCulled = false;
    instanced.position.copy(mesh.position);
    instanced.quaternion.copy(mesh.quaternion);
    instanced.scale.copy(mesh.scale);
    instanced.userData = mesh.userData;
    for (const child of [...mesh.children]) instanced.add(child);
    const parent = mesh.parent;
    parent.children[parent.children.indexOf(mesh)] = instanced;
    instanced.parent = parent;
    mesh.parent = null;
    if (mesh === this.set.object) this.set.object = instanced;
    return instanced;
  }

  setCapacity(needed) {
    const matrices = grown(this.matrices, needed, 16);
    if (matrices === this.matrices) return;
    this.matrices = matrices;
    for (const mesh of this.meshes) mesh.instanceMatrix = matrices;
  }

  show(copies) {
    this.chosen = copies;
    if (!this.set.instanced) {
      for (const mesh of this.meshes) mesh.layers.set(copies.length > 0 ? kDrawnLayer : kUndrawnLayer);
      return;
    }
    this.setCapacity(copies.length);
    copies.forEach((copy, i) => {
      this.set.copyMatrix(copy, copyMatrix).toArray(this.matrices.array, i * 16);
    });
    for (const mesh of this.meshes) {
      mesh.count = copies.length;
      mesh.layers.set(copies.length > 0 ? kDrawnLayer : kUndrawnLayer);
    }
    if (copies.length) {
      this.matrices.clearUpdateRanges();
      this.matrices.addUpdateRange(0, copies.length * 16);
      this.matrices.needsUpdate = true;
    }
  }
}

export class DetailDrawer {
  // tree: the copy tree; root: the scene's root, which the stand-ins join.
  constructor(tree, root) {
    this.tree = tree;
    this.root = root;
    this.full = tree.sets.map((set) => new FullCopies(set));
    this.standIns = new Map();
    this.lift = 0;
    // Off: every copy in view drawn whole (for comparing pictures).
    this.detail = true;
    this.frustum = new THREE.Frustum();
    this.matrix = new THREE.Matrix4();
    this.viewProjection = new THREE.Matrix4();
    this.corner = new THREE.Vector3();
    this.layerBox = new THREE.Box3();
    this.eye = new THREE.Vector3();
    this.drawnCopies = 0;
    this.complete = true;
  }

  // The stand-ins of each layer, in the look of one of its materials,
  // drawn bottom layer first so that the layers above cover it.
  makeStandIns(materials, renderOrder) {
    for (const [layer, material] of materials) {
      this.standIns.set(layer, new StandIns(layer, material, this.root, renderOrder(layer)));
    }
    return [...this.standIns.values()].map((standIns) => [standIns.layer, standIns.material]);
  }

  // Pixels across per unit of size at a distance: the camera's scale.
  pixelsPerUnit(camera, viewportHeight) {
    if (camera.isOrthographicCamera) {
      const height = (camera.top - camera.bottom) / camera.zoom;
      return () => viewportHeight / height;
    }
    const tangent = Math.tan(THREE.MathUtils.degToRad(camera.fov / 2));
    return (distance) => viewportHeight / (2 * tangent * Math.max(distance, camera.near));
  }

  // Chooses what this frame draws, from the camera and the viewport's
  // size in CSS pixels; past the deadline (performance.now()), squares
  // left are drawn as their stand-ins, and complete is false.
  update(camera, viewport, deadline = Infinity) {
    const tree = this.tree;
    this.root.updateMatrixWorld();
    this.matrix.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse).multiply(this.root.matrixWorld);
    this.viewProjection.copy(this.matrix);
    this.halfWidth = viewport.x / 2;
    this.halfHeight = viewport.y / 2;
    const viewportHeight = viewport.y;
    this.frustum.setFromProjectionMatrix(this.matrix);
    this.eye.setFromMatrixPosition(camera.matrixWorld).applyMatrix4(this.matrix.copy(this.root.matrixWorld).invert());
    const pixels = this.pixelsPerUnit(camera, viewportHeight);
    const chosen = this.full.map(() => []);
    for (const standIns of this.standIns.values()) standIns.begin();
    const box = new THREE.Box3();
    const copyBox = new THREE.Box3();
    const stack = tree.squares ? [0] : [];
    this.complete = true;
    let visited = 0;
    while (stack.length) {
      const square = stack.pop();
      this.squareBox(square, box);
      if (!this.frustum.intersectsBox(box)) continue;
      const perUnit = pixels(box.distanceToPoint(this.eye));
      if (!tree.holdsShown(square)) continue;
      const size = Math.max(box.max.x - box.min.x, box.max.z - box.min.z);
      const late = (++visited & 63) === 0 && performance.now() > deadline;
      if (late) this.complete = false;
      if (!this.complete ||
          (this.detail && 2 * tree.subRadius[square] * perUnit < kFullPixels && size * perUnit < kSquarePixels)) {
        this.addStandIns(square);
        continue;
      }
      this.chooseOwn(square, chosen, copyBox);
      for (const child of tree.childrenOf(square)) if (child >= 0) stack.push(child);
    }
    this.drawnCopies = 0;
    this.standInBoxes = 0;
    for (const standIns of this.standIns.values()) this.standInBoxes += standIns.count;
    this.full.forEach((full, i) => {
      full.show(chosen[i]);
      this.drawnCopies += chosen[i].length;
    });
    for (const standIns of this.standIns.values()) standIns.end();
  }

  // A box's size on screen, the larger of its width and height in pixels
  // from its corners as the camera projects them, or 0 when it lies
  // beside the view; a box reaching behind the camera counts as filling
  // the screen.
  screenSize(box) {
    const corner = this.corner;
    const m = this.viewProjection.elements;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (let i = 0; i < 8; ++i) {
      corner.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
      const w = m[3] * corner.x + m[7] * corner.y + m[11] * corner.z + m[15];
      if (w <= 0) return Infinity;
      const x = (m[0] * corner.x + m[4] * corner.y + m[8] * corner.z + m[12]) / w;
      const y = (m[1] * corner.x + m[5] * corner.y + m[9] * corner.z + m[13]) / w;
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
    if (maxX < -1 || minX > 1 || maxY < -1 || minY > 1) return 0;
    return Math.max((maxX - minX) * this.halfWidth, (maxY - minY) * this.halfHeight);
  }

  // The copies a square holds itself: each drawn whole, as a stand-in, or
  // not at all.
  chooseOwn(square, chosen, copyBox) {
    const tree = this.tree;
    for (let i = tree.start[square]; i < tree.ownEnd[square]; ++i) {
      const copy = tree.order[i];
      const set = tree.sets[tree.setOf[copy]];
      if (set.hidden) continue;
      const index = copy - set.first;
      this.copyBox(set, index, copyBox);
      if (!this.frustum.intersectsBox(copyBox)) continue;
      const size = this.screenSize(copyBox);
      if (size === 0) continue;
      if (!this.detail || size >= kFullPixels) {
        chosen[set.id].push(index);
      } else {
        for (const entry of set.layers) {
          const standIns = this.standIns.get(entry.layer);
          if (!standIns) continue;
          set.copyBox(index, entry.box, copyBox);
          standIns.add(copyBox, coverage(entry.area, copyBox));
        }
      }
    }
  }

  // The shapes under a ray, nearest first, whatever is drawn of them: every
  // copy whose box the ray crosses is tried with its own meshes, in the
  // place its copy would draw them. isShown(material) tells which count.
  pick(raycaster, isShown) {
    const tree = this.tree;
    const ray = raycaster.ray.clone().applyMatrix4(this.matrix.copy(this.root.matrixWorld).invert());
    const box = new THREE.Box3();
    const hits = [];
    const stack = tree.squares ? [0] : [];
    while (stack.length) {
      const square = stack.pop();
      this.squareBox(square, box);
      if (!ray.intersectsBox(box)) continue;
      for (let i = tree.start[square]; i < tree.ownEnd[square]; ++i) {
        const copy = tree.order[i];
        const set = tree.sets[tree.setOf[copy]];
        const index = copy - set.first;
        if (set.hidden) continue;
        this.copyBox(set, index, box);
        if (!ray.intersectsBox(box)) continue;
        set.copyMatrix(index, copyMatrix).premultiply(set.object.matrixWorld);
        set.primitives.forEach((primitive, p) => {
          if (!isShown(primitive.mesh.material)) return;
          probe.geometry = primitive.mesh.geometry;
          probe.material = primitive.mesh.material;
          probe.matrixWorld.multiplyMatrices(copyMatrix, primitive.local);
          const found = [];
          probe.raycast(raycaster, found);
          for (const hit of found) {
            hit.object = this.full[set.id].meshes[p];
            hit.instanceId = set.instanced ? index : undefined;
            hits.push(hit);
          }
        });
      }
      for (const child of tree.childrenOf(square)) if (child >= 0) stack.push(child);
    }
    return hits.sort((a, b) => a.distance - b.distance);
  }

  // A square's or a copy's box, reaching as high as the exploded view
  // lifts any layer.
  squareBox(square, box) {
    this.tree.box(square, box);
    box.max.y += this.lift;
    return box;
  }

  copyBox(set, index, box) {
    set.copyBox(index, set.box, box);
    box.max.y += this.lift;
    return box;
  }

  addStandIns(square) {
    this.tree.forEachLayer(square, (layer, box, area) => {
      const standIns = this.standIns.get(layer);
      if (standIns) standIns.add(box, coverage(area, box));
    }, this.layerBox);
  }
}

function coverage(area, box) {
  const boxArea = (box.max.x - box.min.x) * (box.max.z - box.min.z);
  return boxArea > 0 ? area / boxArea : 1;
}
