// A loose quadtree over every copy of every set, in the layout's plane
// (the root's x and z): a copy lives in the deepest square that is at
// least kLoose times its width, so the copies a square holds itself are
// all of a size with it, and a square small on screen holds only copies
// smaller still. Each square keeps, per layer, the box over its copies'
// shapes and their area: the stand-in drawn for the whole square when it
// is too small on screen for its copies to show. Everything is kept in
// typed arrays: a full chip has millions of squares.
import * as THREE from 'three';

const kLoose = 1;
const kLeafCopies = 32;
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

// A typed array that grows by doubling.
class Growing {
  constructor(Type, itemSize = 1) {
    this.Type = Type;
    this.itemSize = itemSize;
    this.array = new Type(1024 * itemSize);
    this.length = 0;
  }

  push(...values) {
    if ((this.length + 1) * this.itemSize > this.array.length) {
      const grown = new this.Type(this.array.length * 2);
      grown.set(this.array);
      this.array = grown;
    }
    this.array.set(values, this.length * this.itemSize);
    return this.length++;
  }

  done() {
    return this.array.slice(0, this.length * this.itemSize);
  }
}

export class CopyTree {
  constructor(sets, copies) {
    this.sets = sets;
    this.copies = copies;
    this.setOf = new Uint32Array(copies);
    this.order = new Uint32Array(copies);
    this.squares = 0;
    // Layers are kept one up, so that meshes of no layer (-1) have a place.
    this.layerSlots = 1 + Math.max(0, ...sets.flatMap((set) => set.layers.map((entry) => entry.layer + 1)));
  }

  async build(onProgress) {
    const slicer = new Slicer(onProgress);
    const { centreX, centreZ, radius, bounds } = await this.measure(slicer);
    const made = { start: new Growing(Int32Array), ownEnd: new Growing(Int32Array),
      end: new Growing(Int32Array), children: new Growing(Int32Array, 4), ownRadius: new Growing(Float32Array) };
    const size = Math.max(bounds.max.x - bounds.min.x, bounds.max.z - bounds.min.z, 1e-9);
    const newSquare = (start, end) => {
      made.start.push(start);
      made.ownEnd.push(end);
      made.end.push(end);
      made.ownRadius.push(0);
      return made.children.push(-1, -1, -1, -1);
    };
    const stack = [{ square: newSquare(0, this.copies), x: bounds.min.x, z: bounds.min.z, size, depth: 0 }];
    const split = new SquareSplit(this.order, centreX, centreZ, radius, made, newSquare);
    let placed = 0;
    while (stack.length) {
      placed += split.split(stack.pop(), stack);
      await slicer.maybeYield(0.5 + 0.4 * (placed / Math.max(1, this.copies)));
    }
    this.squares = made.start.length;
    this.start = made.start.done();
    this.ownEnd = made.ownEnd.done();
    this.children = made.children.done();
    this.subRadius = made.ownRadius.done();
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

  // The children of a square (up to four; -1 where none).
  childrenOf(square) {
    return this.children.subarray(square * 4, square * 4 + 4);
  }

  box(square, target) {
    const b = this.boxes;
    const at = square * 6;
    return target.set(target.min.set(b[at], b[at + 1], b[at + 2]), target.max.set(b[at + 3], b[at + 4], b[at + 5]));
  }

  // Squares were made parents before children: their boxes and radii
  // close from the last made to the first.
  finishBoxes() {
    const box = new THREE.Box3();
    const bounds = new THREE.Box3();
    this.boxes = new Float32Array(this.squares * 6);
    for (let square = this.squares - 1; square >= 0; --square) {
      bounds.makeEmpty();
      let radius = this.subRadius[square];
      for (let i = this.start[square]; i < this.ownEnd[square]; ++i) {
        const copy = this.order[i];
        const set = this.sets[this.setOf[copy]];
        bounds.union(set.copyBox(copy - set.first, set.box, box));
      }
      for (const child of this.childrenOf(square)) {
        if (child < 0) continue;
        bounds.union(this.box(child, box));
        radius = Math.max(radius, this.subRadius[child]);
      }
      bounds.min.toArray(this.boxes, square * 6);
      bounds.max.toArray(this.boxes, square * 6 + 3);
      this.subRadius[square] = radius;
    }
  }

  // Per square and layer, the box over the shapes of the copies of shown
  // sets below it and their area. Made anew whole and then put in place,
  // so that frames drawn meanwhile use the last one; a newer call
  // supersedes an older.
  async aggregate(onProgress) {
    const generation = (this.generation || 0) + 1;
    this.generation = generation;
    const slicer = new Slicer(onProgress);
    const sums = new LayerSums(this.layerSlots);
    const first = new Int32Array(this.squares);
    const count = new Int32Array(this.squares);
    const entries = { layer: new Growing(Uint16Array), area: new Growing(Float32Array), box: new Growing(Float32Array, 6) };
    const box = new THREE.Box3();
    for (let square = this.squares - 1; square >= 0; --square) {
      sums.clear();
      for (let i = this.start[square]; i < this.ownEnd[square]; ++i) {
        const copy = this.order[i];
        const set = this.sets[this.setOf[copy]];
        if (set.hidden) continue;
        for (const entry of set.layers) sums.add(entry.layer + 1, set.copyBox(copy - set.first, entry.box, box), entry.area);
      }
      for (const child of this.childrenOf(square)) {
        if (child < 0) continue;
        for (let e = first[child]; e < first[child] + count[child]; ++e) {
          const b = entries.box.array;
          box.min.set(b[e * 6], b[e * 6 + 1], b[e * 6 + 2]);
          box.max.set(b[e * 6 + 3], b[e * 6 + 4], b[e * 6 + 5]);
          sums.add(entries.layer.array[e], box, entries.area.array[e]);
        }
      }
      first[square] = entries.layer.length;
      count[square] = sums.emit(entries);
      await slicer.maybeYield(1 - square / this.squares);
      if (this.generation !== generation) return false;
    }
    this.layersFirst = first;
    this.layersCount = count;
    this.layerOfEntry = entries.layer.done();
    this.areaOfEntry = entries.area.done();
    this.boxOfEntry = entries.box.done();
    return true;
  }

  // Whether anything shown lies in the square.
  holdsShown(square) {
    return this.layersCount[square] > 0;
  }

  // Calls visit(layer, box, area) for each layer of the shown copies in a
  // square; box is reused between calls.
  forEachLayer(square, visit, box = new THREE.Box3()) {
    const b = this.boxOfEntry;
    for (let e = this.layersFirst[square]; e < this.layersFirst[square] + this.layersCount[square]; ++e) {
      box.min.set(b[e * 6], b[e * 6 + 1], b[e * 6 + 2]);
      box.max.set(b[e * 6 + 3], b[e * 6 + 4], b[e * 6 + 5]);
      visit(this.layerOfEntry[e] - 1, box, this.areaOfEntry[e]);
    }
  }
}

// Splits squares: keeps in each the copies too large for its quarters (all
// of them in a square of few copies) and hands the rest to the quarters.
class SquareSplit {
  constructor(order, centreX, centreZ, radius, made, newSquare) {
    Object.assign(this, { order, centreX, centreZ, radius, made, newSquare });
  }

  // Returns how many copies the square keeps.
  split({ square, x, z, size, depth }, stack) {
    const { made } = this;
    const start = made.start.array[square];
    const end = made.end.array[square];
    const half = size / 2;
    const own = end - start > kLeafCopies && depth < kMaxDepth
      ? this.partition(start, end, (copy) => 2 * this.radius[copy] * kLoose > half)
      : end;
    made.ownEnd.array[square] = own;
    let largest = 0;
    for (let i = start; i < own; ++i) largest = Math.max(largest, this.radius[this.order[i]]);
    made.ownRadius.array[square] = largest;
    if (own === end) return own - start;
    const midX = x + half;
    const midZ = z + half;
    const splitX = this.partition(own, end, (copy) => this.centreX[copy] < midX);
    const low = this.partition(own, splitX, (copy) => this.centreZ[copy] < midZ);
    const high = this.partition(splitX, end, (copy) => this.centreZ[copy] < midZ);
    const quarters = [[own, low, x, z], [low, splitX, x, midZ], [splitX, high, midX, z], [high, end, midX, midZ]];
    quarters.forEach(([from, to, qx, qz], i) => {
      if (from === to) return;
      const child = this.newSquare(from, to);
      made.children.array[square * 4 + i] = child;
      stack.push({ square: child, x: qx, z: qz, size: half, depth: depth + 1 });
    });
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
}

// One square's sums per layer: the box over the layer's shapes and their
// area, for the layers met since the last clear.
class LayerSums {
  constructor(layers) {
    this.boxes = Array.from({ length: layers }, () => new THREE.Box3());
    this.areas = new Float64Array(layers);
    this.met = [];
  }

  clear() {
    for (const layer of this.met) {
      this.boxes[layer].makeEmpty();
      this.areas[layer] = 0;
    }
    this.met.length = 0;
  }

  add(layer, box, area) {
    if (this.boxes[layer].isEmpty()) this.met.push(layer);
    this.boxes[layer].union(box);
    this.areas[layer] += area;
  }

  // Appends the sums to the entries; returns how many.
  emit(entries) {
    for (const layer of this.met) {
      const { min, max } = this.boxes[layer];
      entries.layer.push(layer);
      entries.area.push(this.areas[layer]);
      entries.box.push(min.x, min.y, min.z, max.x, max.y, max.z);
    }
    return this.met.length;
  }
}
