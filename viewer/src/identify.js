// What a click names: the text or the shape under the pointer, with the
// structures above it, its layer and where it lies in the layout.
import * as THREE from 'three';
import { $, formatLength, layerOf } from './page_status.js';
import { pathText, gdsText } from './scene_index.js';

function nodeOf(object) {
  for (let at = object; at; at = at.parent) {
    if (at.userData.nodeIndex !== undefined) return at.userData.nodeIndex;
  }
  return -1;
}

export class Identifier {
  constructor(viewer) {
    this.viewer = viewer;
  }

  at(clientX, clientY) {
    const text = this.viewer.labels.at(clientX, clientY);
    if (text) {
      this.showText(text);
      return;
    }
    const hit = this.viewer.pick(clientX, clientY);
    $('info').textContent = hit ? this.shapeLines(hit).join('\n') : '';
  }

  shapeLines(hit) {
    const { index } = this.viewer;
    const layerIndex = layerOf(hit.object.material);
    const layer = index.layers[layerIndex];
    const node = nodeOf(hit.object);
    const path = index.pathOf(node, hit.instanceId);
    const at = this.viewer.toLayout(hit.point, layerIndex);
    const standIn = node >= 0 && (index.nodes[node].extras || {}).standInFor;
    return [
      `Structure: ${pathText(path)}`,
      standIn ? `A box standing in for ${standIn}, below the depth drawn`
        : `Layer: ${layer ? `${layer.name} (GDS ${gdsText(layer)})` : '?'}`,
      `At: x ${formatLength(at.x)} µm, y ${formatLength(at.y)} µm, height ${formatLength(at.z)} µm`,
    ];
  }

  showText(label) {
    const { index } = this.viewer;
    const extras = index.nodes[label.node].extras;
    const position = label.object.getWorldPosition(new THREE.Vector3());
    const at = this.viewer.toLayout(position, label.layer);
    const layer = index.layers[label.layer];
    $('info').textContent = [
      `Text: "${extras.text}"`,
      `Structure: ${pathText(index.pathOf(label.node))}`,
      `Layer: ${extras.layer || '?'}${layer ? ` (GDS ${gdsText(layer)})` : ''}`,
      `At: x ${formatLength(at.x)} µm, y ${formatLength(at.y)} µm`,
    ].join('\n');
  }
}
