// The layout's texts as labels over the view: the nearest first, none
// covering another, following their layer's and structure's switches.
import * as THREE from 'three';
import { $ } from './page_status.js';

const kMaxLabels = 3000;
const kLabelCell = 64;
// How near the pointer (pixels) a text's anchor must be to be picked.
const kPickDistance = 6;

// The screen's rectangles taken by labels, found through a grid of cells.
class LabelRoom {
  constructor() {
    this.cells = new Map();
  }

  // Takes the rectangle unless it overlaps one taken; returns whether it did.
  take(left, top, width, height) {
    const cells = [];
    for (let cx = Math.floor(left / kLabelCell); cx <= Math.floor((left + width) / kLabelCell); ++cx) {
      for (let cy = Math.floor(top / kLabelCell); cy <= Math.floor((top + height) / kLabelCell); ++cy) {
        const key = `${cx},${cy}`;
        for (const [l, t, w, h] of this.cells.get(key) || []) {
          if (left < l + w && l < left + width && top < t + h && t < top + height) return false;
        }
        cells.push(key);
      }
    }
    for (const key of cells) {
      if (!this.cells.has(key)) this.cells.set(key, []);
      this.cells.get(key).push([left, top, width, height]);
    }
    return true;
  }
}

export class Labels {
  constructor(viewer, onClick) {
    this.viewer = viewer;
    this.list = [];
    this.on = false;
    const { index, nodeObjects } = viewer;
    const container = $('labels');
    for (const node of index.texts.slice(0, kMaxLabels)) {
      const object = nodeObjects.get(node);
      if (!object) continue;
      const extras = index.nodes[node].extras;
      const element = document.createElement('div');
      element.className = 'label';
      element.textContent = extras.text;
      element.hidden = true;
      container.appendChild(element);
      const structures = new Set(index.pathOf(node).map((step) => step.name));
      const label = { node, object, element, layer: index.layerNamed(extras.layer),
        baseY: object.position.y, structures, layerShown: true, structureShown: true };
      element.addEventListener('click', () => onClick(label));
      this.list.push(label);
    }
    $('labels-on').addEventListener('change', (event) => this.setOn(event.target.checked));
  }

  ofLayer(layer) {
    return this.list.filter((label) => label.layer === layer);
  }

  // Moves each label with its layer's lift.
  lift(offsetOf) {
    for (const label of this.list) label.object.position.y = label.baseY + offsetOf(label.layer);
  }

  // Shows the labels of the structures shown (isolated alone when set,
  // none under a hidden one).
  showStructures(hidden, isolated) {
    for (const label of this.list) {
      let visible = isolated === null || label.structures.has(isolated);
      for (const name of hidden) if (label.structures.has(name)) visible = false;
      label.structureShown = visible;
    }
  }

  // Labels nearest the camera first, each where no label placed before it
  // lies: however many texts the view holds, none covers another, and
  // zooming in makes room for more.
  place() {
    if (!this.on) return;
    const { camera, section } = this.viewer;
    const view = $('view').getBoundingClientRect();
    const position = new THREE.Vector3();
    const candidates = [];
    for (const label of this.list) {
      label.object.getWorldPosition(position);
      const screen = this.viewer.toScreen(position);
      label.element.hidden = true;
      if (label.layerShown && label.structureShown && screen.visible && section.keeps(position)) {
        candidates.push({ label, screen, distance: position.distanceTo(camera.position) });
      }
    }
    candidates.sort((a, b) => a.distance - b.distance);
    const taken = new LabelRoom();
    for (const { label, screen } of candidates) {
      const x = screen.x - view.left;
      const y = screen.y - view.top;
      const { width, height } = measured(label);
      if (!taken.take(x - width / 2, y - height / 2, width, height)) continue;
      label.element.hidden = false;
      label.element.style.left = `${x}px`;
      label.element.style.top = `${y}px`;
    }
  }

  setOn(on) {
    this.on = on;
    if (!on) for (const label of this.list) label.element.hidden = true;
    this.viewer.requestRender();
  }

  // The shown label whose anchor is within a few pixels of the pointer.
  at(clientX, clientY) {
    if (!this.on) return null;
    const position = new THREE.Vector3();
    let nearest = null;
    let nearestDistance = kPickDistance;
    for (const label of this.list) {
      if (!label.layerShown || !label.structureShown || label.element.hidden) continue;
      const screen = this.viewer.toScreen(label.object.getWorldPosition(position));
      const distance = Math.hypot(screen.x - clientX, screen.y - clientY);
      if (screen.visible && distance < nearestDistance) {
        nearest = label;
        nearestDistance = distance;
      }
    }
    return nearest;
  }
}

// A label's size on screen, measured once while shown.
function measured(label) {
  if (!label.size || !label.size.width) {
    label.element.hidden = false;
    label.size = { width: label.element.offsetWidth, height: label.element.offsetHeight };
    label.element.hidden = true;
  }
  return label.size;
}
