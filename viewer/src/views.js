// Where the camera looks from: the standard views, the scene's own camera,
// fitting the layout or a part of it in view.
import * as THREE from 'three';
import { $ } from './page_status.js';

const kIsometric = new THREE.Vector3(1, 1.2, 1);
// Top looks straight down with layout y up the screen; front looks from -y
// (glTF +Z); isometric from the lower right, above.
const kDirections = {
  top: new THREE.Vector3(0, 1, 1e-4),
  front: new THREE.Vector3(0, 0.05, 1),
  iso: kIsometric,
};

export class Views {
  constructor(viewer) {
    this.viewer = viewer;
    $('fit').addEventListener('click', () => this.fitAll());
    for (const name of Object.keys(kDirections)) {
      $(`view-${name}`).addEventListener('click', () => this.standard(name));
    }
    $('view-scene').disabled = !(viewer.gltf.cameras && viewer.gltf.cameras.length);
    $('view-scene').addEventListener('click', () => this.sceneCamera());
  }

  // The direction from the target to the camera, or the isometric one
  // when they meet.
  currentDirection() {
    const { camera, controls } = this.viewer;
    const direction = camera.position.clone().sub(controls.target);
    return direction.lengthSq() > 0 ? direction : kIsometric.clone();
  }

  // Frames a box given in the root (unlifted), from the current direction.
  frameBox(box) {
    this.lookAtBox(box.clone().applyMatrix4(this.viewer.root.matrixWorld), this.currentDirection());
  }

  lookAtBox(box, direction) {
    const { camera, controls } = this.viewer;
    const centre = box.getCenter(new THREE.Vector3());
    const distance = isFromAbove(direction) ? this.distanceFromAbove(box)
      : Math.max(box.getSize(new THREE.Vector3()).length() / 2, 1e-6) /
        Math.sin(THREE.MathUtils.degToRad(camera.fov / 2));
    camera.up.set(0, 1, 0);
    camera.position.copy(centre).addScaledVector(direction.clone().normalize(), distance);
    controls.target.copy(centre);
    camera.lookAt(centre);
    controls.update();
    this.viewer.requestRender();
  }

  // From straight above, a box's plan fills the view: its width or its
  // depth, whichever the view's shape makes the bound, with a small margin.
  distanceFromAbove(box) {
    const { camera } = this.viewer;
    const size = box.getSize(new THREE.Vector3());
    const tangent = Math.tan(THREE.MathUtils.degToRad(camera.fov / 2));
    const across = Math.max(size.x / camera.aspect, size.z) / 2;
    return Math.max(across * 1.06 / tangent + size.y / 2, 1e-6);
  }

  standard(name) {
    this.lookAtBox(this.viewer.boundingBox(), kDirections[name]);
  }

  // Frames a part of the layout's box: x and y its centre as shares of the
  // box (0 to 1, y from the bottom of the layout), width the share of the
  // box's width the view spans, its depth as the view's shape gives it;
  // direction (scene axes) defaults to straight above.
  frameShare(x, y, width, direction) {
    const box = this.viewer.boundingBox();
    const size = box.getSize(new THREE.Vector3());
    const centre = new THREE.Vector3(box.min.x + x * size.x, box.max.y, box.max.z - y * size.z);
    const half = new THREE.Vector3((width * size.x) / 2, size.y,
      (width * size.x) / 2 / this.viewer.camera.aspect);
    const part = new THREE.Box3(centre.clone().sub(half), centre.clone().add(half.setY(0)));
    this.lookAtBox(part, new THREE.Vector3(...(direction || kDirections.top.toArray())));
    this.viewer.render();
  }

  // Fits the layout in view again when part of it has left the view.
  keepInView() {
    const box = this.viewer.boundingBox();
    const corner = new THREE.Vector3();
    for (let i = 0; i < 8; ++i) {
      corner.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
      corner.project(this.viewer.camera);
      if (Math.abs(corner.x) > 1 || Math.abs(corner.y) > 1 || corner.z > 1) {
        this.fitAll();
        return;
      }
    }
  }

  fitAll() {
    this.lookAtBox(this.viewer.boundingBox(), this.currentDirection());
  }

  // The scene's own camera, its target moved to the layout's depth; false
  // when the scene has none.
  sceneCamera() {
    const { gltf, root, camera, controls } = this.viewer;
    const sceneCamera = gltf.cameras && gltf.cameras[0];
    if (!sceneCamera) return false;
    root.updateMatrixWorld(true);
    const position = new THREE.Vector3().setFromMatrixPosition(sceneCamera.matrixWorld);
    const forward = new THREE.Vector3(0, 0, -1).transformDirection(sceneCamera.matrixWorld);
    const centre = this.viewer.boundingBox().getCenter(new THREE.Vector3());
    const reach = Math.max(centre.clone().sub(position).dot(forward), 1e-6);
    camera.fov = sceneCamera.fov || 45;
    camera.up.set(0, 1, 0);
    camera.position.copy(position);
    controls.target.copy(position).addScaledVector(forward, reach);
    controls.update();
    this.viewer.requestRender();
    return true;
  }
}

function isFromAbove(direction) {
  return direction.clone().normalize().y > 0.999;
}
