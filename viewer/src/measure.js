// Measuring: two points picked on the layout, the line between them and
// its length in µm with its parts along each axis.
import * as THREE from 'three';
import { $, formatLength, layerOf } from './page_status.js';

const kColour = 0xffd54a;

export class Measure {
  constructor(viewer) {
    this.viewer = viewer;
    this.on = false;
    this.points = [];
    this.objects = [];
    $('measure').addEventListener('click', () => this.toggle());
  }

  toggle() {
    this.on = !this.on;
    $('measure').classList.toggle('on', this.on);
    this.clear();
    $('measure-result').textContent = this.on ? 'click two points' : '';
  }

  clear() {
    for (const object of this.objects) this.viewer.scene.remove(object);
    this.points = [];
    this.objects = [];
    this.viewer.requestRender();
  }

  // Takes the point under the pointer; the second gives the length.
  at(clientX, clientY) {
    const viewer = this.viewer;
    const hit = viewer.pick(clientX, clientY);
    if (!hit) return;
    if (this.points.length === 2) this.clear();
    const layout = viewer.toLayout(hit.point, layerOf(hit.object.material));
    this.points.push({ world: hit.point.clone(), layout });
    const marker = new THREE.Mesh(new THREE.SphereGeometry(1, 12, 8),
      new THREE.MeshBasicMaterial({ color: kColour, depthTest: false }));
    marker.position.copy(hit.point);
    marker.scale.setScalar(viewer.camera.position.distanceTo(hit.point) * 0.006);
    this.add(marker);
    if (this.points.length === 2) {
      const [a, b] = this.points;
      const geometry = new THREE.BufferGeometry().setFromPoints([a.world, b.world]);
      this.add(new THREE.Line(geometry, new THREE.LineBasicMaterial({ color: kColour, depthTest: false })));
      const dx = b.layout.x - a.layout.x;
      const dy = b.layout.y - a.layout.y;
      const dz = b.layout.z - a.layout.z;
      $('measure-result').textContent = `${formatLength(Math.hypot(dx, dy, dz))} µm ` +
        `(dx ${formatLength(dx)}, dy ${formatLength(dy)}, dz ${formatLength(dz)})`;
    } else {
      $('measure-result').textContent = 'click the second point';
    }
    viewer.requestRender();
  }

  // Drawn over the layout.
  add(object) {
    object.renderOrder = 10;
    this.viewer.scene.add(object);
    this.objects.push(object);
  }
}
