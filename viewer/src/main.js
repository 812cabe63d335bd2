// The morvane viewer page: shows the scene the page carries with its
// process layers, structure hierarchy and texts.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { readEmbeddedScene, parseScene, TooLargeError, isMemoryError } from './load.js';
import { glbJson, sceneCost, memoryBudget, tooLargeMessage } from './budget.js';
import { SceneIndex, pathText, gdsText } from './scene_index.js';
import { LayersPanel, StructureTree } from './panels.js';
import { collectSets } from './copy_sets.js';
import { CopyTree } from './copy_tree.js';
import { DetailDrawer } from './detail.js';
import { SearchPanel } from './search.js';
import { FrameFigures } from './figures.js';

const $ = (id) => document.getElementById(id);
const kMaxLabels = 3000;
// Milliseconds a frame may spend choosing what to draw while the view moves.
const kMovingBudget = 20;
const kLabelCell = 64;
// The light from the camera, alone and beside a scene's own lights.
const kHeadlight = 1.2;
const kSoftHeadlight = 0.35;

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

function formatLength(value) {
  const magnitude = Math.abs(value);
  const digits = magnitude >= 1000 ? 1 : magnitude >= 1 ? 3 : 4;
  // Picking noise below the last digit shown has no sign: no "-0.0000".
  const text = value.toFixed(digits);
  return Number(text) === 0 ? (0).toFixed(digits) : text;
}

// Moving quantized positions would clamp them to their integer range: they
// are turned into floats first.
function floatPositions(geometry) {
  const position = geometry.attributes.position;
  if (!position.normalized && position.array instanceof Float32Array && !position.isInterleavedBufferAttribute) {
    return;
  }
  const floats = new Float32Array(position.count * 3);
  for (let i = 0; i < position.count; ++i) {
    floats[3 * i] = position.getX(i);
    floats[3 * i + 1] = position.getY(i);
    floats[3 * i + 2] = position.getZ(i);
  }
  geometry.setAttribute('position', new THREE.BufferAttribute(floats, 3));
}

function showStatus(message, isError) {
  const status = $('status');
  status.hidden = false;
  status.classList.toggle('error', !!isError);
  status.querySelector('.message').textContent = message;
  if (isError) $('progress').hidden = true;
}

function setProgress(fraction) {
  $('progress').firstElementChild.style.width = `${Math.round(fraction * 100)}%`;
}

// Marks each node's object with its glTF node index.
function markNodes(gltf) {
  const associations = gltf.parser.associations;
  gltf.scene.traverse((object) => {
    const mapping = associations.get(object);
    if (mapping && mapping.nodes !== undefined) object.userData.nodeIndex = mapping.nodes;
  });
}

function layerOf(material) {
  const layer = material && material.userData ? material.userData.layerIndex : undefined;
  return layer === undefined ? -1 : layer;
}

// Every copy of every mesh, in a tree of squares: built in slices, so the
// tab answers while a full chip is arranged.
async function arrangeCopies(gltf, onProgress) {
  markNodes(gltf);
  const { sets, copies } = collectSets(gltf.scene, (object) => object.userData.nodeIndex, layerOf);
  const tree = new CopyTree(sets, copies);
  await tree.build((fraction) => onProgress(0.8 * fraction));
  await tree.aggregate((fraction) => onProgress(0.8 + 0.2 * fraction));
  return tree;
}

class Viewer {
  constructor(gltf, tree) {
    this.gltf = gltf;
    this.root = gltf.scene;
    this.index = new SceneIndex(gltf.parser.json);
    this.units = this.index.micrometresPerUnit;
    this.exaggeration = 1;
    this.explode = 0;
    this.pendingFrame = false;
    this.tree = tree;
    this.drawer = new DetailDrawer(tree, this.root);

    this.initRenderer();
    this.indexObjects();
    this.prepareMaterials();
    this.figures = new FrameFigures($('figures'), $('figures-on'), this.renderer);
    this.section = { axis: 'off', at: 0.5, flip: false, plane: new THREE.Plane() };
    this.initSectionHandle();
    this.measure = { on: false, points: [], line: null, markers: [] };
    this.initLabels();
    this.rankDrawnLayers();
    this.layersPanel = new LayersPanel($('layers'), this);
    this.structureTree = new StructureTree($('tree'), this);
    this.search = new SearchPanel($('search'), $('search-results'), this);
    this.bindControls();
    this.baseBox = this.boundingBox();
    // The scene camera's direction, closer: the whole layout fills the view.
    if (!this.applyHash()) {
      if (this.sceneCameraView()) this.fitAll();
      else this.standardView('iso');
    }
  }

  // The first frame, once the shaders it needs are compiled without
  // holding the tab (where the browser compiles in parallel); drawn at
  // once, not on the next animation frame, which a page in the
  // background does not get.
  async firstFrame() {
    this.camera.updateMatrixWorld();
    this.drawer.update(this.camera, this.renderer.getSize(new THREE.Vector2()));
    if (this.renderer.extensions.has('KHR_parallel_shader_compile')) {
      await this.renderer.compileAsync(this.scene, this.camera);
    }
    this.render();
  }

  initRenderer() {
    const container = $('view');
    this.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    this.renderer.localClippingEnabled = true;
    this.renderer.setPixelRatio(window.devicePixelRatio);
    container.appendChild(this.renderer.domElement);
    this.renderer.domElement.addEventListener('webglcontextlost', (event) => {
      event.preventDefault();
      showStatus('The browser dropped the 3D view (graphics memory ran out): the scene is too ' +
        'large for this browser. Open the .glb in a desktop glTF viewer, or write a smaller part ' +
        'of the layout (morvane -t STRUCTURE).', true);
    });
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(0x1d2026);
    this.scene.add(this.root);
    // A scene that brings its own lights (and materials that glow with
    // their colour) is lit enough by them: the page adds only a soft light
    // from the camera, so that faces turned to the view read as shapes and
    // no layer's top washes out to white. A scene without lights gets the
    // page's own rig.
    const ownLights = ((this.gltf.parser.json.extensions || {}).KHR_lights_punctual || {}).lights || [];
    if (!ownLights.length) {
      const ambient = Number(this.index.extras.ambient) || 1;
      this.scene.add(new THREE.AmbientLight(0xffffff, 0.35 * Math.min(ambient, 2)));
      this.scene.add(new THREE.HemisphereLight(0xffffff, 0x404650, 0.5));
    }
    this.camera = new THREE.PerspectiveCamera(45, 1, 0.01, 1000);
    this.headlight = new THREE.DirectionalLight(0xffffff, ownLights.length ? kSoftHeadlight : kHeadlight);
    this.headlight.position.set(0.3, 0.6, 1);
    this.camera.add(this.headlight);
    this.scene.add(this.camera);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.zoomToCursor = true;
    this.controls.screenSpacePanning = true;
    this.controls.addEventListener('change', () => {
      this.requestRender();
      this.scheduleHash();
    });
    // While the view moves, a frame keeps to its budget and draws coarser
    // where it runs out; at rest the next frame draws the view in full.
    this.moving = false;
    this.controls.addEventListener('start', () => { this.moving = true; });
    this.controls.addEventListener('end', () => {
      this.moving = false;
      this.requestRender();
    });
    new ResizeObserver(() => this.resize()).observe(container);
    this.resize();
  }

  resize() {
    const container = $('view');
    const width = Math.max(1, container.clientWidth);
    const height = Math.max(1, container.clientHeight);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.requestRender();
  }

  // Node objects by glTF node index, and each set of copies with the
  // structures above it.
  indexObjects() {
    this.nodeObjects = new Map();
    this.root.traverse((object) => {
      if (object.userData.nodeIndex !== undefined) this.nodeObjects.set(object.userData.nodeIndex, object);
    });
    for (const set of this.tree.sets) {
      set.structures = new Set();
      set.path = [];
      for (let at = set.object; at; at = at.parent) {
        const node = at.userData.nodeIndex;
        if (node === undefined) continue;
        set.path.push(node);
        if (this.index.isStructure(node)) set.structures.add(this.index.nodes[node].name);
      }
    }
  }

  // One material per process layer: both sides drawn so that where the
  // section plane opens a closed prism its inside shows, flat and unlit,
  // as the cut face.
  prepareMaterials() {
    this.layerMaterials = new Map();
    // Each layer's geometries with their height scale in the scene
    // (quantized meshes carry a scale in their node).
    this.layerGeometries = new Map();
    this.root.updateMatrixWorld(true);
    const firstMaterial = new Map();
    for (const full of this.drawer.full) {
      for (const object of full.meshes) {
        const material = object.material;
        const layer = layerOf(material);
        if (!this.layerMaterials.has(layer)) this.layerMaterials.set(layer, new Set());
        if (!this.layerGeometries.has(layer)) this.layerGeometries.set(layer, new Map());
        this.layerGeometries.get(layer).set(object.geometry,
          new THREE.Vector3().setFromMatrixColumn(object.matrixWorld, 1).length() || 1);
        if (this.layerMaterials.get(layer).has(material)) continue;
        this.layerMaterials.get(layer).add(material);
        if (!firstMaterial.has(layer)) firstMaterial.set(layer, material);
        material.userData.blended = material.transparent;
        material.side = THREE.DoubleSide;
        material.onBeforeCompile = (shader) => {
          shader.fragmentShader = shader.fragmentShader.replace('#include <dithering_fragment>',
            '#include <dithering_fragment>\n' +
            'if (!gl_FrontFacing) gl_FragColor = vec4(diffuseColor.rgb * 0.82, diffuseColor.a);');
        };
        material.needsUpdate = true;
      }
    }
    // Stand-ins follow their layer's switches, opacity and section.
    const rank = [...this.index.layers.keys()].sort((a, b) =>
      this.index.layers[a].height - this.index.layers[b].height);
    const standIns = this.drawer.makeStandIns(firstMaterial, (layer) => 1 + rank.indexOf(layer));
    for (const [layer, material] of standIns) this.layerMaterials.get(layer).add(material);
  }

  // ---- drawing

  requestRender() {
    if (this.pendingFrame) return;
    this.pendingFrame = true;
    requestAnimationFrame(() => this.render());
  }

  render() {
    this.pendingFrame = false;
    const distance = this.camera.position.distanceTo(this.controls.target);
    const radius = this.baseBox ? this.baseBox.getSize(new THREE.Vector3()).length() : 1;
    this.camera.near = Math.max(distance / 500, radius * 1e-6);
    this.camera.far = distance + radius * 20;
    this.camera.updateProjectionMatrix();
    this.camera.updateMatrixWorld();
    const started = performance.now();
    this.drawer.update(this.camera, this.renderer.getSize(new THREE.Vector2()),
      this.moving ? started + kMovingBudget : Infinity);
    const chosen = performance.now();
    this.renderer.render(this.scene, this.camera);
    this.figures.frameDrawn(chosen - started, performance.now() - chosen, this.drawer);
    this.placeLabels();
  }

  // The box around every shown copy, as drawn (lifted and exaggerated).
  boundingBox() {
    this.root.updateMatrixWorld(true);
    const box = new THREE.Box3();
    const lifted = new THREE.Box3();
    if (this.tree.squares) {
      this.tree.forEachLayer(0, (layer, layerBox) => {
        box.union(lifted.copy(layerBox).translate(new THREE.Vector3(0, this.layerOffset(layer), 0)));
      });
    }
    if (box.isEmpty()) box.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
    return box.applyMatrix4(this.root.matrixWorld);
  }

  // Frames a box given in the root (unlifted), from the current direction.
  frameBox(box) {
    const framed = box.clone().applyMatrix4(this.root.matrixWorld);
    const direction = this.camera.position.clone().sub(this.controls.target);
    this.lookAtBox(framed, direction.lengthSq() > 0 ? direction : new THREE.Vector3(1, 1.2, 1));
  }

  // ---- views

  lookFrom(direction) {
    this.lookAtBox(this.boundingBox(), direction);
  }

  lookAtBox(box, direction) {
    const centre = box.getCenter(new THREE.Vector3());
    const distance = this.isFromAbove(direction) ? this.distanceFromAbove(box)
      : Math.max(box.getSize(new THREE.Vector3()).length() / 2, 1e-6) /
        Math.sin(THREE.MathUtils.degToRad(this.camera.fov / 2));
    this.camera.up.set(0, 1, 0);
    this.camera.position.copy(centre).addScaledVector(direction.clone().normalize(), distance);
    this.controls.target.copy(centre);
    this.camera.lookAt(centre);
    this.controls.update();
    this.requestRender();
  }

  isFromAbove(direction) {
    const unit = direction.clone().normalize();
    return unit.y > 0.999;
  }

  // From straight above, a box's plan fills the view: its width or its
  // depth, whichever the view's shape makes the bound, with a small margin.
  distanceFromAbove(box) {
    const size = box.getSize(new THREE.Vector3());
    const tangent = Math.tan(THREE.MathUtils.degToRad(this.camera.fov / 2));
    const across = Math.max(size.x / this.camera.aspect, size.z) / 2;
    return Math.max(across * 1.06 / tangent + size.y / 2, 1e-6);
  }

  standardView(name) {
    // Top looks straight down with layout y up the screen; front looks
    // from -y (glTF +Z); isometric from the lower right, above.
    const directions = {
      top: new THREE.Vector3(0, 1, 1e-4),
      front: new THREE.Vector3(0, 0.05, 1),
      iso: new THREE.Vector3(1, 1.2, 1),
    };
    this.lookFrom(directions[name]);
  }

  // Frames a part of the layout's box: x and y its centre as shares of the
  // box (0 to 1, y from the bottom of the layout), width the share of the
  // box's width the view spans, its depth as the view's shape gives it;
  // direction (scene axes) defaults to straight above.
  frameShare(x, y, width, direction) {
    const box = this.boundingBox();
    const size = box.getSize(new THREE.Vector3());
    const centre = new THREE.Vector3(box.min.x + x * size.x, box.max.y, box.max.z - y * size.z);
    const half = new THREE.Vector3((width * size.x) / 2, size.y, (width * size.x) / 2 / this.camera.aspect);
    const part = new THREE.Box3(centre.clone().sub(half), centre.clone().add(half.setY(0)));
    this.lookAtBox(part, new THREE.Vector3(...(direction || [0, 1, 1e-4])));
    this.render();
  }

  // Fits the layout in view again when part of it has left the view.
  keepInView() {
    const box = this.boundingBox();
    const corner = new THREE.Vector3();
    for (let i = 0; i < 8; ++i) {
      corner.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
      corner.project(this.camera);
      if (Math.abs(corner.x) > 1 || Math.abs(corner.y) > 1 || corner.z > 1) {
        this.fitAll();
        return;
      }
    }
  }

  fitAll() {
    const direction = this.camera.position.clone().sub(this.controls.target);
    this.lookFrom(direction.lengthSq() > 0 ? direction : new THREE.Vector3(1, 1.2, 1));
  }

  sceneCameraView() {
    const sceneCamera = this.gltf.cameras && this.gltf.cameras[0];
    if (!sceneCamera) return false;
    this.root.updateMatrixWorld(true);
    const position = new THREE.Vector3().setFromMatrixPosition(sceneCamera.matrixWorld);
    const forward = new THREE.Vector3(0, 0, -1).transformDirection(sceneCamera.matrixWorld);
    const centre = this.boundingBox().getCenter(new THREE.Vector3());
    const reach = Math.max(centre.clone().sub(position).dot(forward), 1e-6);
    this.camera.fov = sceneCamera.fov || 45;
    this.camera.up.set(0, 1, 0);
    this.camera.position.copy(position);
    this.controls.target.copy(position).addScaledVector(forward, reach);
    this.controls.update();
    this.requestRender();
    return true;
  }

  // The view in the address: camera position and target, the height
  // factor, the layers turned off and the section, so a link reopens
  // the same view.
  scheduleHash() {
    clearTimeout(this.hashTimer);
    this.hashTimer = setTimeout(() => {
      const numbers = [...this.camera.position.toArray(), ...this.controls.target.toArray()]
        .map((v) => Number(v.toPrecision(7)));
      const params = [`view=${numbers.join(',')}`, `height=${this.exaggeration}`];
      const off = this.layersPanel ? this.layersPanel.hiddenLayers() : [];
      if (off.length) params.push(`off=${off.join(',')}`);
      const { axis, at, flip } = this.section;
      if (axis !== 'off') params.push(`section=${axis},${Number(at.toPrecision(4))}${flip ? ',flip' : ''}`);
      const hash = `#${params.join('&')}`;
      try {
        history.replaceState(null, '', hash);
      } catch (error) {
        location.hash = hash;
      }
    }, 250);
  }

  applyHash() {
    const params = new URLSearchParams(location.hash.slice(1));
    const height = Number(params.get('height'));
    if (height >= 1 && height <= 20) {
      $('exaggeration').value = String(height);
      this.setExaggeration(height);
    }
    const off = (params.get('off') || '').split(',').filter((v) => v !== '').map(Number);
    for (const layer of off) {
      if (Number.isInteger(layer) && layer >= 0 && layer < this.index.layers.length) this.layersPanel.set(layer, false);
    }
    const [axis, at, flip] = (params.get('section') || '').split(',');
    if ((axis === 'x' || axis === 'y') && Number(at) >= 0 && Number(at) <= 1) {
      Object.assign(this.section, { axis, at: Number(at), flip: flip === 'flip' });
      document.querySelector(`input[name=section][value=${axis}]`).checked = true;
      $('section-at').value = at;
      $('section-flip').checked = this.section.flip;
      this.updateSection();
    }
    return this.applyHashView(params.get('view'));
  }

  // A view of six finite numbers within reach of the layout, camera and
  // target apart; anything else is left for the default view.
  applyHashView(text) {
    const view = (text || '').split(',').map(Number);
    if (view.length !== 6 || !view.every(Number.isFinite)) return false;
    const box = this.boundingBox();
    const reach = Math.max(box.getSize(new THREE.Vector3()).length(), 1e-6) * 1000;
    const centre = box.getCenter(new THREE.Vector3());
    const position = new THREE.Vector3().fromArray(view, 0);
    const target = new THREE.Vector3().fromArray(view, 3);
    if (position.distanceTo(centre) > reach || target.distanceTo(centre) > reach ||
        position.distanceTo(target) < reach * 1e-12) {
      return false;
    }
    this.camera.position.copy(position);
    this.controls.target.copy(target);
    this.controls.update();
    return true;
  }

  // ---- coordinates

  // Layout coordinates (µm, height without exaggeration or explosion) of
  // a point in the scene drawn on layer.
  toLayout(point, layer) {
    return {
      x: point.x * this.units,
      y: -point.z * this.units,
      z: (point.y / this.exaggeration - this.layerOffset(layer)) * this.units,
    };
  }

  fromLayout(x, y, z) {
    return new THREE.Vector3(x / this.units, (z / this.units) * this.exaggeration, -y / this.units);
  }

  toScreen(point) {
    const rect = this.renderer.domElement.getBoundingClientRect();
    const projected = point.clone().project(this.camera);
    return {
      x: rect.left + ((projected.x + 1) / 2) * rect.width,
      y: rect.top + ((1 - projected.y) / 2) * rect.height,
      visible: projected.z > -1 && projected.z < 1,
    };
  }

  // ---- layers, exaggeration, explosion

  setLayerVisible(layer, visible) {
    for (const material of this.layerMaterials.get(layer) || []) material.visible = visible;
    this.labelsOfLayer(layer).forEach((label) => { label.layerShown = visible; });
    this.requestRender();
    this.scheduleHash();
  }

  setLayerOpacity(layer, opacity) {
    for (const material of this.layerMaterials.get(layer) || []) {
      material.opacity = opacity * (material.userData.baseOpacity ??= material.opacity);
      // A see-through layer must not hide what lies behind it.
      const transparent = material.userData.blended || opacity < 1;
      material.depthWrite = !transparent;
      if (material.transparent !== transparent) {
        material.transparent = transparent;
        material.needsUpdate = true;
      }
    }
    this.requestRender();
  }

  setExaggeration(factor) {
    this.exaggeration = factor;
    this.root.scale.y = factor;
    $('exaggeration-value').textContent = String(factor);
    this.afterGeometryChange();
  }

  stackHeight() {
    let low = Infinity;
    let high = -Infinity;
    for (const layer of this.index.layers) {
      if (!layer.shown) continue;
      low = Math.min(low, layer.height);
      high = Math.max(high, layer.height + layer.thickness);
    }
    return high > low ? high - low : 1;
  }

  // Each drawn layer is lifted by its place among the drawn layers, from
  // the lowest, evenly: layers the layout leaves empty take no room.
  layerOffset(layer) {
    const rank = this.drawnRank.get(layer);
    return rank === undefined ? 0 : this.explode * rank * this.stackHeight() * 0.3;
  }

  rankDrawnLayers() {
    const drawn = this.index.layers.map((layer, i) => i)
      .filter((i) => this.layerMaterials.has(i) || this.labelsOfLayer(i).length > 0)
      .sort((a, b) => this.index.layers[a].height - this.index.layers[b].height || a - b);
    this.drawnRank = new Map(drawn.map((layer, rank) => [layer, rank]));
  }

  setExplode(amount) {
    this.explode = amount;
    for (const [layer, geometries] of this.layerGeometries) {
      const offset = this.layerOffset(layer);
      for (const [geometry, heightScale] of geometries) {
        const moved = (offset - (geometry.userData.explodeOffset || 0)) / heightScale;
        if (moved === 0) continue;
        floatPositions(geometry);
        geometry.translate(0, moved, 0);
        geometry.userData.explodeOffset = offset;
      }
    }
    let lift = 0;
    for (const [layer, standIns] of this.drawer.standIns) {
      standIns.mesh.position.y = this.layerOffset(layer);
      lift = Math.max(lift, standIns.mesh.position.y);
    }
    this.drawer.lift = lift;
    for (const label of this.labels) {
      label.object.position.y = label.baseY + this.layerOffset(label.layer);
    }
    this.afterGeometryChange();
  }

  afterGeometryChange() {
    this.baseBox = this.boundingBox();
    this.updateSection();
    this.requestRender();
  }

  // ---- structures

  // Sets hidden or shown by the structures above them; the stand-ins of
  // squares are then summed again without the hidden ones.
  async applyStructureVisibility(hidden, isolated) {
    for (const set of this.tree.sets) {
      let visible = isolated === null || set.structures.has(isolated);
      for (const name of hidden) if (set.structures.has(name)) visible = false;
      set.hidden = !visible;
    }
    for (const label of this.labels) {
      let visible = isolated === null || label.structures.has(isolated);
      for (const name of hidden) if (label.structures.has(name)) visible = false;
      label.structureShown = visible;
    }
    this.requestRender();
    await this.tree.aggregate();
    // A structure shown alone is framed, every copy of it.
    if (isolated !== null && isolated !== this.framedAlone) this.frameStructure(isolated);
    this.framedAlone = isolated;
    this.requestRender();
  }

  frameStructure(name) {
    const framed = new THREE.Box3();
    for (const box of this.search.structureCopies(name)) framed.union(box);
    if (!framed.isEmpty()) this.frameBox(framed);
  }

  // ---- texts

  initLabels() {
    this.labels = [];
    this.labelsOn = false;
    const container = $('labels');
    for (const node of this.index.texts.slice(0, kMaxLabels)) {
      const object = this.nodeObjects.get(node);
      if (!object) continue;
      const extras = this.index.nodes[node].extras;
      const element = document.createElement('div');
      element.className = 'label';
      element.textContent = extras.text;
      element.hidden = true;
      container.appendChild(element);
      const structures = new Set(this.index.pathOf(node).map((step) => step.name));
      const label = { node, object, element, layer: this.index.layerNamed(extras.layer),
        baseY: object.position.y, structures, layerShown: true, structureShown: true };
      element.addEventListener('click', () => this.identifyText(label));
      this.labels.push(label);
    }
  }

  labelsOfLayer(layer) {
    return this.labels.filter((label) => label.layer === layer);
  }

  // Labels nearest the camera first, each where no label placed before it
  // lies: however many texts the view holds, none covers another, and
  // zooming in makes room for more.
  placeLabels() {
    if (!this.labelsOn) return;
    const view = $('view').getBoundingClientRect();
    const position = new THREE.Vector3();
    const candidates = [];
    for (const label of this.labels) {
      label.object.getWorldPosition(position);
      const screen = this.toScreen(position);
      const inSection = this.section.axis === 'off' ||
        this.section.plane.distanceToPoint(position) >= 0;
      label.element.hidden = true;
      if (label.layerShown && label.structureShown && screen.visible && inSection) {
        candidates.push({ label, screen, distance: position.distanceTo(this.camera.position) });
      }
    }
    candidates.sort((a, b) => a.distance - b.distance);
    const taken = new LabelRoom();
    for (const { label, screen } of candidates) {
      const x = screen.x - view.left;
      const y = screen.y - view.top;
      label.size ??= { width: 0, height: 0 };
      if (!label.size.width) {
        label.element.hidden = false;
        label.size = { width: label.element.offsetWidth, height: label.element.offsetHeight };
        label.element.hidden = true;
      }
      const { width, height } = label.size;
      if (!taken.take(x - width / 2, y - height / 2, width, height)) continue;
      label.element.hidden = false;
      label.element.style.left = `${x}px`;
      label.element.style.top = `${y}px`;
    }
  }

  setLabels(on) {
    this.labelsOn = on;
    if (!on) for (const label of this.labels) label.element.hidden = true;
    this.requestRender();
  }

  identifyText(label) {
    const extras = this.index.nodes[label.node].extras;
    const position = label.object.getWorldPosition(new THREE.Vector3());
    const at = this.toLayout(position, label.layer);
    const layer = this.index.layers[label.layer];
    const path = this.index.pathOf(label.node);
    $('info').textContent = [
      `Text: "${extras.text}"`,
      `Structure: ${pathText(path)}`,
      `Layer: ${extras.layer || '?'}${layer ? ` (GDS ${gdsText(layer)})` : ''}`,
      `At: x ${formatLength(at.x)} µm, y ${formatLength(at.y)} µm`,
    ].join('\n');
  }

  // ---- picking

  pick(clientX, clientY) {
    const rect = this.renderer.domElement.getBoundingClientRect();
    const pointer = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1,
      -((clientY - rect.top) / rect.height) * 2 + 1);
    const raycaster = new THREE.Raycaster();
    raycaster.setFromCamera(pointer, this.camera);
    const hits = this.drawer.pick(raycaster, (material) => material.visible);
    return hits.find((hit) => this.section.axis === 'off' ||
      this.section.plane.distanceToPoint(hit.point) >= 0) || null;
  }

  nodeOf(object) {
    for (let at = object; at; at = at.parent) {
      if (at.userData.nodeIndex !== undefined) return at.userData.nodeIndex;
    }
    return -1;
  }

  // The shown text whose anchor is within a few pixels of the pointer.
  textAt(clientX, clientY) {
    const position = new THREE.Vector3();
    let nearest = null;
    let nearestDistance = 6;
    if (!this.labelsOn) return null;
    for (const label of this.labels) {
      if (!label.layerShown || !label.structureShown || label.element.hidden) continue;
      const screen = this.toScreen(label.object.getWorldPosition(position));
      const distance = Math.hypot(screen.x - clientX, screen.y - clientY);
      if (screen.visible && distance < nearestDistance) {
        nearest = label;
        nearestDistance = distance;
      }
    }
    return nearest;
  }

  identify(clientX, clientY) {
    const text = this.textAt(clientX, clientY);
    if (text) {
      this.identifyText(text);
      return;
    }
    const hit = this.pick(clientX, clientY);
    if (!hit) {
      $('info').textContent = '';
      return;
    }
    const layerIndex = layerOf(hit.object.material);
    const layer = this.index.layers[layerIndex];
    const node = this.nodeOf(hit.object);
    const path = this.index.pathOf(node, hit.instanceId);
    const at = this.toLayout(hit.point, layerIndex);
    const standIn = node >= 0 && (this.index.nodes[node].extras || {}).standInFor;
    $('info').textContent = [
      `Structure: ${pathText(path)}`,
      standIn ? `A box standing in for ${standIn}, below the depth drawn`
        : `Layer: ${layer ? `${layer.name} (GDS ${gdsText(layer)})` : '?'}`,
      `At: x ${formatLength(at.x)} µm, y ${formatLength(at.y)} µm, height ${formatLength(at.z)} µm`,
    ].join('\n');
  }

  // ---- measuring

  toggleMeasure() {
    this.measure.on = !this.measure.on;
    $('measure').classList.toggle('on', this.measure.on);
    this.clearMeasure();
    $('measure-result').textContent = this.measure.on ? 'click two points' : '';
  }

  clearMeasure() {
    for (const object of [this.measure.line, ...this.measure.markers]) {
      if (object) this.scene.remove(object);
    }
    this.measure = { on: this.measure.on, points: [], line: null, markers: [] };
    this.requestRender();
  }

  measureAt(clientX, clientY) {
    const hit = this.pick(clientX, clientY);
    if (!hit) return;
    if (this.measure.points.length === 2) this.clearMeasure();
    const layout = this.toLayout(hit.point, layerOf(hit.object.material));
    this.measure.points.push({ world: hit.point.clone(), layout });
    const marker = new THREE.Mesh(new THREE.SphereGeometry(1, 12, 8),
      new THREE.MeshBasicMaterial({ color: 0xffd54a, depthTest: false }));
    marker.renderOrder = 10;
    marker.position.copy(hit.point);
    marker.scale.setScalar(this.camera.position.distanceTo(hit.point) * 0.006);
    this.scene.add(marker);
    this.measure.markers.push(marker);
    if (this.measure.points.length === 2) {
      const [a, b] = this.measure.points;
      const geometry = new THREE.BufferGeometry().setFromPoints([a.world, b.world]);
      this.measure.line = new THREE.Line(geometry,
        new THREE.LineBasicMaterial({ color: 0xffd54a, depthTest: false }));
      this.measure.line.renderOrder = 10;
      this.scene.add(this.measure.line);
      const dx = b.layout.x - a.layout.x;
      const dy = b.layout.y - a.layout.y;
      const dz = b.layout.z - a.layout.z;
      $('measure-result').textContent = `${formatLength(Math.hypot(dx, dy, dz))} µm ` +
        `(dx ${formatLength(dx)}, dy ${formatLength(dy)}, dz ${formatLength(dz)})`;
    } else {
      $('measure-result').textContent = 'click the second point';
    }
    this.requestRender();
  }

  // ---- section

  // A translucent slab standing at the cut, over the whole layout: drag it
  // to move the plane.
  initSectionHandle() {
    this.sectionHandle = new THREE.Mesh(new THREE.BoxGeometry(1, 1, 1),
      new THREE.MeshBasicMaterial({ color: 0x6a8cc6, transparent: true, opacity: 0.14,
        depthTest: false, depthWrite: false }));
    this.sectionHandle.renderOrder = 5;
    this.sectionHandle.visible = false;
    this.scene.add(this.sectionHandle);
  }

  placeSectionHandle(cut) {
    const handle = this.sectionHandle;
    handle.visible = this.section.axis !== 'off';
    if (!handle.visible) return;
    const box = this.baseBox;
    const size = box.getSize(new THREE.Vector3());
    const centre = box.getCenter(new THREE.Vector3());
    const thickness = Math.max(size.x, size.z) * 0.006;
    const height = Math.max(size.y * 1.4, thickness);
    if (this.section.axis === 'x') {
      handle.position.set(cut, centre.y, centre.z);
      handle.scale.set(thickness, height, size.z * 1.05);
    } else {
      handle.position.set(centre.x, centre.y, cut);
      handle.scale.set(size.x * 1.05, height, thickness);
    }
  }

  // Moves the cut to where the pointer is, on the handle's level.
  dragSection(clientX, clientY) {
    const rect = this.renderer.domElement.getBoundingClientRect();
    const raycaster = new THREE.Raycaster();
    raycaster.setFromCamera(new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1,
      -((clientY - rect.top) / rect.height) * 2 + 1), this.camera);
    const level = new THREE.Plane(new THREE.Vector3(0, 1, 0), -this.sectionHandle.position.y);
    const point = raycaster.ray.intersectPlane(level, new THREE.Vector3());
    if (!point) return;
    const box = this.baseBox;
    const at = this.section.axis === 'x'
      ? (point.x - box.min.x) / (box.max.x - box.min.x)
      : (box.max.z - point.z) / (box.max.z - box.min.z);
    this.section.at = THREE.MathUtils.clamp(at, 0, 1);
    $('section-at').value = String(this.section.at);
    this.updateSection();
  }

  grabsSectionHandle(clientX, clientY) {
    if (!this.sectionHandle.visible) return false;
    const rect = this.renderer.domElement.getBoundingClientRect();
    const raycaster = new THREE.Raycaster();
    raycaster.setFromCamera(new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1,
      -((clientY - rect.top) / rect.height) * 2 + 1), this.camera);
    return raycaster.intersectObject(this.sectionHandle, false).length > 0;
  }

  updateSection() {
    const { axis, at, flip } = this.section;
    this.scheduleHash();
    const slider = $('section-at');
    slider.disabled = axis === 'off';
    const clipping = axis === 'off' ? null : [this.section.plane];
    for (const materials of this.layerMaterials.values()) {
      for (const material of materials) material.clippingPlanes = clipping;
    }
    if (axis === 'off') {
      $('section-value').textContent = '';
      this.placeSectionHandle(0);
      this.requestRender();
      return;
    }
    const box = this.baseBox;
    // Keeps the side away from the front and isometric views' cameras
    // (smaller x, larger y) unless flipped, so the cut faces them.
    if (axis === 'x') {
      const x = box.min.x + at * (box.max.x - box.min.x);
      this.section.plane.set(new THREE.Vector3(flip ? 1 : -1, 0, 0), flip ? -x : x);
      $('section-value').textContent = `x = ${formatLength(x * this.units)} µm`;
      this.placeSectionHandle(x);
    } else {
      const y = -(box.max.z - at * (box.max.z - box.min.z));
      this.section.plane.set(new THREE.Vector3(0, 0, flip ? 1 : -1), flip ? y : -y);
      $('section-value').textContent = `y = ${formatLength(y * this.units)} µm`;
      this.placeSectionHandle(-y);
    }
    this.requestRender();
  }

  // ---- saving

  savePng() {
    this.render();
    this.renderer.domElement.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `${this.index.extras.topStructure || 'layout'}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  }

  // ---- controls

  bindControls() {
    $('fit').addEventListener('click', () => this.fitAll());
    for (const name of ['top', 'front', 'iso']) {
      $(`view-${name}`).addEventListener('click', () => this.standardView(name));
    }
    $('view-scene').disabled = !(this.gltf.cameras && this.gltf.cameras.length);
    $('view-scene').addEventListener('click', () => this.sceneCameraView());
    $('exaggeration').addEventListener('input', (event) => {
      this.setExaggeration(Number(event.target.value));
      this.scheduleHash();
    });
    $('explode').addEventListener('input', (event) => this.setExplode(Number(event.target.value)));
    // Once let go, the view takes in the stack as lifted.
    $('explode').addEventListener('change', () => this.keepInView());
    $('labels-on').addEventListener('change', (event) => this.setLabels(event.target.checked));
    $('save-png').addEventListener('click', () => this.savePng());
    for (const radio of document.querySelectorAll('input[name=section]')) {
      radio.addEventListener('change', () => {
        this.section.axis = radio.value;
        this.updateSection();
      });
    }
    $('section-at').addEventListener('input', (event) => {
      this.section.at = Number(event.target.value);
      this.updateSection();
    });
    $('section-flip').addEventListener('change', (event) => {
      this.section.flip = event.target.checked;
      this.updateSection();
    });
    $('measure').addEventListener('click', () => this.toggleMeasure());

    // A click is a press and release without dragging the view.
    const canvas = this.renderer.domElement;
    // The section handle takes the press before the view's controls do.
    canvas.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 || !this.grabsSectionHandle(event.clientX, event.clientY)) return;
      event.stopImmediatePropagation();
      const move = (moved) => this.dragSection(moved.clientX, moved.clientY);
      const release = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', release);
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', release);
    }, { capture: true });
    let pressed = null;
    canvas.addEventListener('pointerdown', (event) => { pressed = { x: event.clientX, y: event.clientY }; });
    canvas.addEventListener('pointerup', (event) => {
      if (!pressed || event.button !== 0) return;
      const moved = Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y);
      pressed = null;
      if (moved > 4) return;
      if (this.measure.on) this.measureAt(event.clientX, event.clientY);
      else this.identify(event.clientX, event.clientY);
    });
  }
}

class OverBudgetError extends Error {
  constructor(cost, budget) {
    super(tooLargeMessage(cost, budget));
  }
}

// Refuses, before three.js builds anything, a scene that would take the tab
// down while it is built.
function checkBudget(buffer) {
  const json = glbJson(buffer);
  if (!json) return;
  const cost = sceneCost(json);
  const budget = memoryBudget();
  if (cost.bytes > budget) throw new OverBudgetError(cost, budget);
}

function failureMessage(error, size) {
  if (error instanceof OverBudgetError) return error.message;
  if (error instanceof TooLargeError || isMemoryError(error)) {
    return `This scene (${(size / 1048576).toFixed(0)} MB) is too large for this browser's memory. ` +
      'Open the .glb in a desktop glTF viewer, or write a smaller part of the layout ' +
      '(morvane -t STRUCTURE).';
  }
  const message = error && error.message ? error.message : String(error);
  if (/WebGL/.test(message)) {
    return 'This browser gives the page no WebGL, which the viewer draws with: turn on WebGL or ' +
      `hardware acceleration in its settings (${message})`;
  }
  return `The scene cannot be shown: ${message}`;
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

async function start() {
  const element = $('morvane-scene');
  const size = element.textContent.length * 0.75;
  try {
    const buffer = await readEmbeddedScene(element, (fraction) => {
      showStatus(`Reading the scene (${(size / 1048576).toFixed(1)} MB)…`);
      setProgress(fraction);
    });
    performance.mark('morvane:read');
    checkBudget(buffer);
    showStatus('Building the scene…');
    await nextTask();
    const gltf = await parseScene(buffer);
    performance.mark('morvane:parsed');
    showStatus('Arranging the copies…');
    setProgress(0);
    await nextTask();
    const tree = await arrangeCopies(gltf, setProgress);
    performance.mark('morvane:arranged');
    const viewer = new Viewer(gltf, tree);
    showStatus('Preparing the first frame…');
    await viewer.firstFrame();
    document.title = `${viewer.index.extras.topStructure || 'layout'} — morvane viewer`;
    $('status').hidden = true;
    window.morvaneViewer = {
      ready: true,
      readyAt: performance.now(),
      // Where a layout point (µm) shows on the screen, in page pixels.
      layoutToScreen: (x, y, z) => viewer.toScreen(viewer.fromLayout(x, y, z)),
      // Draws now, for pixel reads.
      render: () => viewer.render(),
      // The box around what is drawn, in scene units.
      bounds: () => {
        const box = viewer.boundingBox();
        return { min: box.min.toArray(), max: box.max.toArray() };
      },
      // What a frame drawn now draws.
      figures: () => {
        viewer.render();
        return { ...viewer.figures.last, copies: viewer.tree.copies, squares: viewer.tree.squares };
      },
      // Off: every copy in view drawn whole, for comparing pictures.
      setDetail: (on) => {
        viewer.drawer.detail = !!on;
        viewer.render();
      },
      // Looks at a part of the layout: its centre and width as shares of
      // the whole layout's box, from straight above or along a direction.
      frameShare: (x, y, width, direction) => viewer.frameShare(x, y, width, direction),
      // Per set of copies (a node's mesh and its copies): the node, its
      // name, its copies and those a frame drawn now draws whole.
      drawnWhole: () => {
        viewer.render();
        return viewer.drawer.full.map(({ set, chosen }) => ({ node: set.node,
          name: viewer.index.nodes[set.node] ? viewer.index.nodes[set.node].name : '', copies: set.count,
          whole: set.instanced ? [...chosen] : chosen.length ? [0] : [] }));
      },
      // The copies the search marked last.
      marked: () => viewer.search.marked || 0,
    };
  } catch (error) {
    showStatus(failureMessage(error, size), true);
    window.morvaneViewer = { ready: false, error: String(error && error.message) };
  }
}

start();
