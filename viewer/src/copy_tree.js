// A loose quadtree over every copy of every set, in the layout's plane
// (the root's x and z): a copy lives in the deepest square that is at
// least kLoose times its width, so the copies a square holds itself are
// all of a size with it, and a square small on screen holds only copies
// smaller still. Each square keeps, per layer, the box over its copies'
// shapes and their area: the stand-in drawn for the whole square when it
// is too small on screen for its copies to show.
import * as THREE from 'three';

const kLoose = 1;
const kLeafCopies = 24;
const kMaxDepth = 24;

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Work that yields to the page every few milliseconds.
class Slicer {
  constructor(onProgress) {
    this.onProgress = onProgress || (() => {});
    this.since = performance.now();
  }

  async maybeYield(fraction) {
    if (performance.now() - this.since < 25) return;
    this.onProgress(fraction);
    await nextTask();
    this.since = performance.now();
  }
}

export class CopyTree {
  constructor(sets, copies) {
    this.sets = sets;
    this.copies = copies;
    this.setOf = new Uint32Array(copies);
    this.order = new Uint32Array(copies);
    // Per square: its copies order[start, ownEnd) held itself and
    // [ownEnd, end) below; children (four, -1 where empty); the box over
    // what it holds; the largest radius of a copy held, itself and below.
    this.start = [];
    this.ownEnd = [];
    this.end = [];
    this.children = [];
    this.boxes = [];
    this.ownRadius = [];
    this.subRadius = [];
  }

  get squares() {
    return this.start.length;
  }

  async build(onProgress) {
    const slicer = new Slicer(onProgress);
    const { centreX, centreZ, radius, bounds } = await this.measure(slicer);
    this.centreX = centreX;
    this.centreZ = centreZ;
    this.radius = radius;
    const size = Math.max(bounds.max.x - bounds.min.x, bounds.max.z - bounds.min.z, 1e-9);
    const stack = [{ square: this.newSquare(0, this.copies), x: bounds.min.x, z: bounds.min.z, size, depth: 0 }];
    let placed = 0;
    while (stack.length) {
      const task = stack.pop();
      placed += this.split(task, stack);
      await slicer.maybeYield(0.5 + 0.4 * (placed / Math.max(1, this.copies)));
    }
    this.centreX = this.centreZ = this.radius = null;
    this.finishBoxes();
  }

  // Each copy's centre and radius in the plane, for the build only.
  async measure(slicer) {
    const centreX = new Float32Array(this.copies);
    const centreZ = new Float32Array(this.copies);
    const radius = new Float32Array(this.copies);
    const bounds = new THREE.Box3();
    const offset = new THREE.Vector3();
    const box = new THREE.Box3();
    for (const set of this.sets) {
      for (let i = 0; i < set.count; ++i) {
        const copy = set.first + i;
        this.setOf[copy] = set.id;
        this.order[copy] = copy;
        if (set.moved) {
          set.offset(i, offset);
          centreX[copy] = set.centre.x + offset.x;
          centreZ[copy] = set.centre.z + offset.z;
          radius[copy] = set.radius;
        } else {
          set.copyBox(i, set.box, box);
          centreX[copy] = (box.min.x + box.max.x) / 2;
          centreZ[copy] = (box.min.z + box.max.z) / 2;
          radius[copy] = Math.hypot(box.max.x - box.min.x, box.max.z - box.min.z) / 2;
        }
        bounds.expandByPoint(offset.set(centreX[copy], 0, centreZ[copy]));
      }
      await slicer.maybeYield(0.5 * (set.first + set.count) / Math.max(1, this.copies));
    }
    if (bounds.isEmpty()) bounds.set(new THREE.Vector3(), new THREE.Vector3());
    return { centreX, centreZ, radius, bounds };
  }

  newSquare(start, end) {
    this.start.push(start);
    this.ownEnd.push(end);
    this.end.push(end);
    this.children.push(null);
    this.boxes.push(null);
    this.ownRadius.push(0);
    this.subRadius.push(0);
    return this.start.length - 1;
  }

  // Keeps in the square the copies too large for its quarters (all of them
  // in a square of few copies) and hands the rest to the quarters.
  // Returns how many copies the square keeps.
  split({ square, x, z, size, depth }, stack) {
    const start = this.start[square];
    const end = this.end[square];
    const half = size / 2;
    let own = start;
    if (end - start > kLeafCopies && depth < kMaxDepth) {
      own = this.partition(start, end, (copy) => 2 * this.radius[copy] * kLoose > half);
    } else {
      own = end;
    }
    this.ownEnd[square] = own;
    let largest = 0;
    for (let i = start; i < own; ++i) largest = Math.max(largest, this.radius[this.order[i]]);
    this.ownRadius[square] = largest;
    if (own === end) return own - start;
    const midX = x + half;
    const midZ = z + half;
    const splitX = this.partition(own, end, (copy) => this.centreX[copy] < midX);
    const low = this.partition(own, splitX, (copy) => this.centreZ[copy] < midZ);
    const high = this.partition(splitX, end, (copy) => this.centreZ[copy] < midZ);
    const quarters = [[own, low, x, z], [low, splitX, x, midZ], [splitX, high, midX, z], [high, end, midX, midZ]];
    const children = [-1, -1, -1, -1];
    quarters.forEach(([from, to, qx, qz], i) => {
      if (from === to) return;
      children[i] = this.newSquare(from, to);
      stack.push({ square: children[i], x: qx, z: qz, size: half, depth: depth + 1 });
    });
    this.children[square] = children;
    return own - start;
  }

  // Moves the copies of order[from, to) that pass the test before those
  // that do not; returns where the latter begin.
  partition(from, to, test) {
    const order = this.order;
    let at = from;
    for (let i = from; i < to; ++i) {
      const copy = order[i];
      if (test(copy)) {
        order[i] = order[at];
        order[at++] = copy;
      }
    }
    return at;
  }

  // Squares were made parents before children: their boxes and radii
  // close from the last made to the first.
  finishBoxes() {
    const box = new THREE.Box3();
    for (let square = this.squares - 1; square >= 0; --square) {
      const bounds = new THREE.Box3();
      let radius = this.ownRadius[square];
      for (let i = this.start[square]; i < this.ownEnd[square]; ++i) {
        const copy = this.order[i];
        const set = this.sets[this.setOf[copy]];
        bounds.union(set.copyBox(copy - set.first, set.box, box));
      }
      for (const child of this.children[square] || []) {
        if (child < 0) continue;
        bounds.union(this.boxes[child]);
        radius = Math.max(radius, this.subRadius[child]);
      }
      this.boxes[square] = bounds;
      this.subRadius[square] = radius;
    }
  }

  // Per square and layer, the box over the shapes of the copies of shown
  // sets below it and their area (layerBoxes[square]: a Map from layer to
  // { box, area }). Made anew whole and then put in place, so that frames
  // drawn meanwhile use the last one; a newer call supersedes an older.
  async aggregate(onProgress) {
    const generation = (this.generation || 0) + 1;
    this.generation = generation;
    const slicer = new Slicer(onProgress);
    const box = new THREE.Box3();
    const made = new Array(this.squares);
    for (let square = this.squares - 1; square >= 0; --square) {
      const layers = new Map();
      const add = (layer, from, area) => {
        const entry = layers.get(layer);
        if (entry) {
          entry.box.union(from);
          entry.area += area;
        } else {
          layers.set(layer, { box: from.clone(), area });
        }
      };
      for (let i = this.start[square]; i < this.ownEnd[square]; ++i) {
        const copy = this.order[i];
        const set = this.sets[this.setOf[copy]];
        if (set.hidden) continue;
        for (const entry of set.layers) add(entry.layer, set.copyBox(copy - set.first, entry.box, box), entry.area);
      }
      for (const child of this.children[square] || []) {
        if (child < 0) continue;
        for (const [layer, entry] of made[child]) add(layer, entry.box, entry.area);
      }
      made[square] = layers;
      await slicer.maybeYield(1 - square / this.squares);
      if (this.generation !== generation) return false;
    }
    this.layerBoxes = made;
    return true;
  }
}
