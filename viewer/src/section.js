// The section: a plane across x or y that cuts the layout away on one
// side, set from the panel or by dragging its handle in the view.
import * as THREE from 'three';
import { $, formatLength } from './page_status.js';

export class Section {
  constructor(viewer) {
    this.viewer = viewer;
    this.state = { axis: 'off', at: 0.5, flip: false };
    this.plane = new THREE.Plane();
    this.makeHandle();
    for (const radio of document.querySelectorAll('input[name=section]')) {
      radio.addEventListener('change', () => {
        this.state.axis = radio.value;
        this.update();
      });
    }
    $('section-at').addEventListener('input', (event) => {
      this.state.at = Number(event.target.value);
      this.update();
    });
    $('section-flip').addEventListener('change', (event) => {
      this.state.flip = event.target.checked;
      this.update();
    });
    this.bindHandleDrag(viewer.renderer.domElement);
  }

  // Sets the cut and the panel's controls to match.
  set(axis, at, flip) {
    Object.assign(this.state, { axis, at, flip });
    document.querySelector(`input[name=section][value=${axis}]`).checked = true;
    $('section-at').value = String(at);
    $('section-flip').checked = flip;
    this.update();
  }

  // Whether a point in the scene lies on the side the section keeps.
  keeps(point) {
    return this.state.axis === 'off' || this.plane.distanceToPoint(point) >= 0;
  }

  // A translucent slab standing at the cut, over the whole layout: drag it
  // to move the plane.
  makeHandle() {
    this.handle = new THREE.Mesh(new THREE.BoxGeometry(1, 1, 1),
      new THREE.MeshBasicMaterial({ color: 0x6a8cc6, transparent: true, opacity: 0.14,
        depthTest: false, depthWrite: false }));
    this.handle.renderOrder = 5;
    this.handle.visible = false;
    this.viewer.scene.add(this.handle);
  }

  // The handle takes a press before the view's controls do.
  bindHandleDrag(canvas) {
    canvas.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 || !this.grabsHandle(event.clientX, event.clientY)) return;
      event.stopImmediatePropagation();
      const move = (moved) => this.drag(moved.clientX, moved.clientY);
      const release = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', release);
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', release);
    }, { capture: true });
  }

  placeHandle(cut) {
    const handle = this.handle;
    handle.visible = this.state.axis !== 'off';
    if (!handle.visible) return;
    const box = this.viewer.baseBox;
    const size = box.getSize(new THREE.Vector3());
    const centre = box.getCenter(new THREE.Vector3());
    const thickness = Math.max(size.x, size.z) * 0.006;
    const height = Math.max(size.y * 1.4, thickness);
    if (this.state.axis === 'x') {
      handle.position.set(cut, centre.y, centre.z);
      handle.scale.set(thickness, height, size.z * 1.05);
    } else {
      handle.position.set(centre.x, centre.y, cut);
      handle.scale.set(size.x * 1.05, height, thickness);
    }
  }

  // Moves the cut to where the pointer is, on the handle's level.
  drag(clientX, clientY) {
    const level = new THREE.Plane(new THREE.Vector3(0, 1, 0), -this.handle.position.y);
    const point = this.viewer.rayAt(clientX, clientY).ray.intersectPlane(level, new THREE.Vector3());
    if (!point) return;
    const box = this.viewer.baseBox;
    const at = this.state.axis === 'x'
      ? (point.x - box.min.x) / (box.max.x - box.min.x)
      : (box.max.z - point.z) / (box.max.z - box.min.z);
    this.state.at = THREE.MathUtils.clamp(at, 0, 1);
    $('section-at').value = String(this.state.at);
    this.update();
  }

  grabsHandle(clientX, clientY) {
    if (!this.handle.visible) return false;
    return this.viewer.rayAt(clientX, clientY).intersectObject(this.handle, false).length > 0;
  }

  update() {
    const { axis, at, flip } = this.state;
    const viewer = this.viewer;
    viewer.address.schedule();
    $('section-at').disabled = axis === 'off';
    const clipping = axis === 'off' ? null : [this.plane];
    for (const material of viewer.layerStack.allMaterials()) material.clippingPlanes = clipping;
    if (axis === 'off') {
      $('section-value').textContent = '';
      this.placeHandle(0);
      viewer.requestRender();
      return;
    }
    const box = viewer.baseBox;
    // Keeps the side away from the front and isometric views' cameras
    // (smaller x, larger y) unless flipped, so the cut faces them.
    if (axis === 'x') {
      const x = box.min.x + at * (box.max.x - box.min.x);
      this.plane.set(new THREE.Vector3(flip ? 1 : -1, 0, 0), flip ? -x : x);
      $('section-value').textContent = `x = ${formatLength(x * viewer.units)} µm`;
      this.placeHandle(x);
    } else {
      const y = -(box.max.z - at * (box.max.z - box.min.z));
      this.plane.set(new THREE.Vector3(0, 0, flip ? 1 : -1), flip ? y : -y);
      $('section-value').textContent = `y = ${formatLength(y * viewer.units)} µm`;
      this.placeHandle(-y);
    }
    viewer.requestRender();
  }
}
