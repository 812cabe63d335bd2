// What the page knows of the scene's structure, read from the glTF JSON as
// morvane writes it: structure nodes (a structure placed once), group nodes
// (a set of copies, extras.copies, with columns and rows when the set is an
// array, or with references when it gathers a parent's single references
// of one structure, all turned alike), the node inside a group that instances the mesh, text nodes
// (extras.text), and the camera and lights. Arrays written copy by copy
// (--expand-arrays) hold one node per copy in the group instead. A
// structure node whose mesh has quantised positions may hand that mesh to a
// child that carries their dequantisation (extras.meshOfParent): part of
// its parent, not a structure of its own.

export const NodeKind = {
  single: 'single',
  group: 'group',
  instanced: 'instanced',
  copy: 'copy',
  meshOfParent: 'meshOfParent',
  text: 'text',
  other: 'other',
};

function kindOf(node) {
  const extras = node.extras || {};
  if (extras.text !== undefined) return NodeKind.text;
  if (extras.meshOfParent) return NodeKind.meshOfParent;
  if (extras.copies !== undefined) return NodeKind.group;
  if (node.extensions && node.extensions.EXT_mesh_gpu_instancing) return NodeKind.instanced;
  if (node.camera !== undefined || (node.extensions && node.extensions.KHR_lights_punctual)) {
    return NodeKind.other;
  }
  return NodeKind.single;
}

export class SceneIndex {
  constructor(json) {
    this.nodes = json.nodes || [];
    const scene = (json.scenes || [])[json.scene || 0] || { nodes: [] };
    this.extras = scene.extras || {};
    this.layers = this.extras.layers || [];
    this.micrometresPerUnit = this.extras.micrometresPerUnit || 1;
    this.materialLayer = (json.materials || []).map((m) =>
      m.extras && m.extras.layerIndex !== undefined ? m.extras.layerIndex : -1);
    this.kind = this.nodes.map(kindOf);
    this.parent = new Int32Array(this.nodes.length).fill(-1);
    this.nodes.forEach((node, i) => {
      for (const child of node.children || []) this.parent[child] = i;
    });
    // A group holds no structure placed once: a plain node in it is one of
    // its copies.
    this.copyIndex = new Map();
    this.nodes.forEach((node, i) => {
      if (this.kind[i] !== NodeKind.group) return;
      let copies = 0;
      for (const child of node.children || []) {
        if (this.kind[child] !== NodeKind.single) continue;
        this.kind[child] = NodeKind.copy;
        this.copyIndex.set(child, copies++);
      }
    });
    const roots = scene.nodes || [];
    this.top = roots.find((i) => this.kind[i] === NodeKind.single &&
      this.nodes[i].name === this.extras.topStructure);
    if (this.top === undefined) this.top = roots.find((i) => this.kind[i] === NodeKind.single);
    this.texts = [];
    this.nodes.forEach((node, i) => { if (this.kind[i] === NodeKind.text) this.texts.push(i); });
    this.buildStructures();
  }

  isStructure(i) {
    return this.kind[i] === NodeKind.single || this.kind[i] === NodeKind.group;
  }

  // Copies a structure node stands for below the nearest single node.
  copiesOf(i) {
    return this.kind[i] === NodeKind.group ? this.nodes[i].extras.copies : 1;
  }

  // Each structure once: the structures it places with the copies of each
  // in one copy of it, and its copies in the whole layout.
  buildStructures() {
    this.structures = new Map();
    const entry = (name) => {
      if (!this.structures.has(name)) {
        this.structures.set(name, { name, children: null, total: 0, nodes: [] });
      }
      return this.structures.get(name);
    };
    this.nodes.forEach((node, i) => {
      if (!this.isStructure(i)) return;
      const structure = entry(node.name);
      structure.total += this.copiesOf(i);
      structure.nodes.push(i);
      if (structure.children !== null) return;
      structure.children = new Map();
      for (const child of node.children || []) {
        if (!this.isStructure(child)) continue;
        const name = this.nodes[child].name;
        const copies = Math.round(this.copiesOf(child) / this.copiesOf(i));
        structure.children.set(name, (structure.children.get(name) || 0) + copies);
      }
    });
  }

  // The structure nodes from the top down to node i, each with the index
  // of the copy in its set ([column, row] in an array, [reference] among
  // gathered references); instanceId picks the copy of an instanced node.
  pathOf(i, instanceId) {
    const copy = this.kind[i] === NodeKind.copy ? this.copyIndex.get(i)
      : this.kind[i] === NodeKind.instanced ? instanceId : undefined;
    const chain = [];
    for (let at = i; at >= 0; at = this.parent[at]) {
      if (this.isStructure(at)) chain.push(at);
    }
    chain.reverse();
    const indices = new Map();
    if (copy !== undefined) {
      const blocks = (this.nodes[i].extras || {}).copyBlocks;
      const places = blocks ? blockPlaces(blocks, copy) : null;
      // Copies run with the innermost set fastest (morvane's order), so
      // the index splits from the nearest group outwards: an array's into
      // its column and row, gathered references' into the reference's
      // place among them, in stream order. A set drawn in pieces (far
      // spread, for its floats) says where each piece's block starts.
      let rest = copy;
      for (let at = this.parent[i]; at >= 0 && this.kind[at] === NodeKind.group; at = this.parent[at]) {
        const { columns, rows, references } = this.nodes[at].extras;
        const size = columns ? columns * rows : references || 1;
        let place;
        if (places) {
          if (size <= 1) continue;
          place = places.pop();
        } else {
          const local = rest % size;
          rest = Math.floor(rest / size);
          place = [local % (columns || size), Math.floor(local / (columns || size))];
        }
        if (columns) indices.set(at, place);
        else if (references) indices.set(at, [place[0]]);
      }
    }
    return chain.map((at) => ({ node: at, name: this.nodes[at].name, index: indices.get(at) }));
  }

  // The process layer a text names, by name.
  layerNamed(name) {
    return this.layers.findIndex((layer) => layer.name === name);
  }
}

// Where instance copy of a piece lies in each level of its set, outermost
// first: blocks are the piece's [column, row, columns, rows] per level of
// several copies, the innermost running fastest.
function blockPlaces(blocks, copy) {
  const places = [];
  let rest = copy;
  for (let level = blocks.length - 1; level >= 0; --level) {
    const [column, row, columns, rows] = blocks[level];
    const local = rest % (columns * rows);
    rest = Math.floor(rest / (columns * rows));
    places[level] = [column + local % columns, row + Math.floor(local / columns)];
  }
  return places;
}

export function pathText(path) {
  return path.map((step) => step.index ? `${step.name}[${step.index.join(',')}]` : step.name)
    .join(' / ');
}

export function gdsText(layer) {
  if (!layer) return '';
  // A layer a stack makes by booleans has no number of the layout's.
  if (layer.gdsLayer === undefined) return 'booleans';
  return layer.gdsDatatype === undefined ? `${layer.gdsLayer}/*` : `${layer.gdsLayer}/${layer.gdsDatatype}`;
}
