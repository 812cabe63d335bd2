// Find by name: structures and texts whose name holds what is typed (or
// matches it as a pattern with * and ?), each listed with its copies in
// the layout; a click frames every copy and marks each, drawn or not.
import * as THREE from 'three';
import { NodeKind } from './scene_index.js';

const kMaxListed = 200;
const kMark = 0xffd54a;

function element(tag, properties) {
  return Object.assign(document.createElement(tag), properties || {});
}

// What the user typed as a test of names, case-insensitive: a pattern
// where it holds * or ?, else a part of the name.
export function nameTest(typed) {
  const text = typed.trim().toLowerCase();
  if (!text) return null;
  if (!/[*?]/.test(text)) return (name) => name.toLowerCase().includes(text);
  const source = text.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  const pattern = new RegExp(`^${source}$`);
  return (name) => pattern.test(name.toLowerCase());
}

export class SearchPanel {
  constructor(input, results, viewer) {
    this.input = input;
    this.results = results;
    this.viewer = viewer;
    this.marks = null;
    let timer = null;
    input.addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(() => this.list(input.value), 120);
    });
    input.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      clearTimeout(timer);
      this.list(input.value);
      const first = this.results.querySelector('.match');
      if (first) first.click();
    });
  }

  // Structures and texts that match, most copies first.
  matches(typed) {
    const test = nameTest(typed);
    if (!test) return [];
    const index = this.viewer.index;
    const found = [];
    for (const [name, structure] of index.structures) {
      if (test(name)) found.push({ kind: 'structure', name, copies: structure.total });
    }
    const texts = new Map();
    for (const node of index.texts) {
      const text = String(index.nodes[node].extras.text);
      if (!test(text)) continue;
      if (!texts.has(text)) texts.set(text, []);
      texts.get(text).push(node);
    }
    for (const [name, nodes] of texts) found.push({ kind: 'text', name, copies: nodes.length, nodes });
    return found.sort((a, b) => b.copies - a.copies || a.name.localeCompare(b.name));
  }

  list(typed) {
    this.results.replaceChildren();
    const found = this.matches(typed);
    if (typed.trim() && !found.length) {
      this.results.append(element('div', { className: 'note', textContent: 'no structure or text of that name' }));
    }
    for (const match of found.slice(0, kMaxListed)) {
      const row = element('div', { className: 'match', title: `frame and mark every copy of ${match.name}` });
      row.dataset.kind = match.kind;
      row.dataset.name = match.name;
      row.append(element('span', { textContent: match.kind === 'text' ? `“${match.name}”` : match.name }),
        element('span', { className: 'count', textContent: `×${match.copies.toLocaleString('en-US')}` }));
      row.addEventListener('click', () => {
        for (const other of this.results.querySelectorAll('.match.on')) other.classList.remove('on');
        row.classList.add('on');
        this.show(match);
      });
      this.results.append(row);
    }
    if (found.length > kMaxListed) {
      this.results.append(element('div', { className: 'note',
        textContent: `${found.length - kMaxListed} more: type more of the name` }));
    }
  }

  show(match) {
    const boxes = match.kind === 'structure' ? this.structureCopies(match.name) : this.textPlaces(match.nodes);
    const framed = new THREE.Box3();
    for (const box of boxes) framed.union(box);
    this.mark(boxes, framed);
    if (!framed.isEmpty()) this.viewer.views.frameBox(framed);
  }

  // Frames every copy of a structure, unmarked.
  frameStructure(name) {
    const framed = new THREE.Box3();
    for (const box of this.structureCopies(name)) framed.union(box);
    if (!framed.isEmpty()) this.viewer.views.frameBox(framed);
  }

  // The box of every copy of a structure, in the root: a structure placed
  // once is one copy over all the sets below its node; a set of copies of
  // it (a group node) splits each set below into runs of its copies, the
  // innermost fastest, one run per copy of the structure.
  structureCopies(name) {
    const { index, tree } = this.viewer;
    const structure = index.structures.get(name);
    const boxes = [];
    const box = new THREE.Box3();
    for (const node of structure ? structure.nodes : []) {
      const copies = index.kind[node] === NodeKind.group ? index.copiesOf(node) : 1;
      const mine = Array.from({ length: copies }, () => new THREE.Box3());
      for (const set of tree.sets) {
        const at = set.path.indexOf(node);
        if (at < 0) continue;
        // Copies written as nodes of their own (--expand-arrays) name
        // their place in the group themselves.
        const below = at > 0 ? set.path[at - 1] : -1;
        const expanded = below >= 0 && index.kind[below] === NodeKind.copy;
        const run = Math.max(1, Math.floor(set.count / copies));
        for (let i = 0; i < set.count; ++i) {
          const copy = expanded ? index.copyIndex.get(below) : Math.floor(i / run);
          mine[Math.min(copies - 1, copy)].union(set.copyBox(i, set.box, box));
        }
      }
      for (const copy of mine) if (!copy.isEmpty()) boxes.push(copy);
    }
    return boxes;
  }

  textPlaces(nodes) {
    const viewer = this.viewer;
    const inverse = viewer.root.matrixWorld.clone().invert();
    return nodes.map((node) => {
      const object = viewer.nodeObjects.get(node);
      const at = object ? object.getWorldPosition(new THREE.Vector3()).applyMatrix4(inverse) : new THREE.Vector3();
      return new THREE.Box3(at, at.clone());
    }).filter((box) => Number.isFinite(box.min.x));
  }

  // A see-through box over each copy, never smaller than a few pixels of
  // the framed view, drawn over everything.
  mark(boxes, framed) {
    if (this.marks) {
      this.marks.removeFromParent();
      this.marks.geometry.dispose();
      this.marks.material.dispose();
    }
    const least = framed.isEmpty() ? 0 : framed.getSize(new THREE.Vector3()).length() / 250;
    const geometry = new THREE.BoxGeometry(1, 1, 1);
    const material = new THREE.MeshBasicMaterial({ color: kMark, transparent: true, opacity: 0.45,
      depthTest: false, depthWrite: false });
    this.marks = new THREE.InstancedMesh(geometry, material, boxes.length);
    this.marks.renderOrder = 20;
    this.marks.frustumCulled = false;
    const matrix = new THREE.Matrix4();
    const centre = new THREE.Vector3();
    const size = new THREE.Vector3();
    boxes.forEach((box, i) => {
      box.getCenter(centre);
      box.getSize(size);
      size.set(Math.max(size.x, least), Math.max(size.y, least / 4), Math.max(size.z, least));
      this.marks.setMatrixAt(i, matrix.makeScale(size.x, size.y, size.z).setPosition(centre));
    });
    this.marks.instanceMatrix.needsUpdate = true;
    this.viewer.root.add(this.marks);
    this.marked = boxes.length;
    this.viewer.requestRender();
  }
}
