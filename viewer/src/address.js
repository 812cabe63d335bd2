// The view in the page's address: camera position and target, the height
// factor, the layers turned off and the section, so a link reopens the
// same view.
import * as THREE from 'three';
import { $ } from './page_status.js';

export class ViewAddress {
  constructor(viewer) {
    this.viewer = viewer;
    this.timer = null;
  }

  // Writes the address a moment after the view stops changing.
  schedule() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.write(), 250);
  }

  write() {
    const { camera, controls, layerStack, layersPanel, section } = this.viewer;
    const numbers = [...camera.position.toArray(), ...controls.target.toArray()]
      .map((v) => Number(v.toPrecision(7)));
    const params = [`view=${numbers.join(',')}`, `height=${layerStack.exaggeration}`];
    const off = layersPanel ? layersPanel.hiddenLayers() : [];
    if (off.length) params.push(`off=${off.join(',')}`);
    const { axis, at, flip } = section.state;
    if (axis !== 'off') params.push(`section=${axis},${Number(at.toPrecision(4))}${flip ? ',flip' : ''}`);
    const hash = `#${params.join('&')}`;
    try {
      history.replaceState(null, '', hash);
    } catch (error) {
      location.hash = hash;
    }
  }

  // Applies what the address holds; returns whether it held a view.
  apply() {
    const viewer = this.viewer;
    const params = new URLSearchParams(location.hash.slice(1));
    const height = Number(params.get('height'));
    if (height >= 1 && height <= 20) {
      $('exaggeration').value = String(height);
      viewer.layerStack.setExaggeration(height);
    }
    const off = (params.get('off') || '').split(',').filter((v) => v !== '').map(Number);
    for (const layer of off) {
      if (Number.isInteger(layer) && layer >= 0 && layer < viewer.index.layers.length) viewer.layersPanel.set(layer, false);
    }
    const [axis, at, flip] = (params.get('section') || '').split(',');
    if ((axis === 'x' || axis === 'y') && Number(at) >= 0 && Number(at) <= 1) {
      viewer.section.set(axis, Number(at), flip === 'flip');
    }
    return this.applyView(params.get('view'));
  }

  // A view of six finite numbers within reach of the layout, camera and
  // target apart; anything else is left for the default view.
  applyView(text) {
    const { camera, controls } = this.viewer;
    const view = (text || '').split(',').map(Number);
    if (view.length !== 6 || !view.every(Number.isFinite)) return false;
    const box = this.viewer.boundingBox();
    const reach = Math.max(box.getSize(new THREE.Vector3()).length(), 1e-6) * 1000;
    const centre = box.getCenter(new THREE.Vector3());
    const position = new THREE.Vector3().fromArray(view, 0);
    const target = new THREE.Vector3().fromArray(view, 3);
    if (position.distanceTo(centre) > reach || target.distanceTo(centre) > reach ||
        position.distanceTo(target) < reach * 1e-12) {
      return false;
    }
    camera.position.copy(position);
    controls.target.copy(target);
    controls.update();
    return true;
  }
}
