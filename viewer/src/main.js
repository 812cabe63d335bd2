// The morvane viewer page: shows the scene the page carries with its
// process layers, structure hierarchy and texts. The viewer holds the
// stage (renderer, camera, the drawn copies) and each tool is a module of
// its own that works on it.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { readEmbeddedScene, parseScene, TooLargeError, isMemoryError } from './load.js';
import { glbJson, sceneCost, memoryBudget, tooLargeMessage } from './budget.js';
import { SceneIndex } from './scene_index.js';
import { LayersPanel, StructureTree } from './panels.js';
import { collectSets } from './copy_sets.js';
import { CopyTree } from './copy_tree.js';
import { DetailDrawer } from './detail.js';
import { SearchPanel } from './search.js';
import { FrameFigures } from './figures.js';
import { $, showStatus, setProgress, layerOf } from './page_status.js';
import { Views } from './views.js';
import { ViewAddress } from './address.js';
import { LayerStack } from './layer_stack.js';
import { Labels } from './labels.js';
import { Section } from './section.js';
import { Measure } from './measure.js';
import { Identifier } from './identify.js';
import { pageApi } from './page_api.js';

// Milliseconds a frame may spend choosing what to draw while the view moves.
const kMovingBudget = 20;
// The light from the camera, alone and beside a scene's own lights.
const kHeadlight = 1.2;
const kSoftHeadlight = 0.35;
// How far (pixels) a press may move and still be a click.
const kClickSlack = 4;

// Marks each node's object with its glTF node index.
function markNodes(gltf) {
  const associations = gltf.parser.associations;
  gltf.scene.traverse((object) => {
    const mapping = associations.get(object);
    if (mapping && mapping.nodes !== undefined) object.userData.nodeIndex = mapping.nodes;
  });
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
    this.pendingFrame = false;
    this.tree = tree;
    this.drawer = new DetailDrawer(tree, this.root);

    this.initRenderer();
    this.indexObjects();
    this.address = new ViewAddress(this);
    this.views = new Views(this);
    this.layerStack = new LayerStack(this);
    this.figures = new FrameFigures($('figures'), $('figures-on'), this.renderer);
    this.section = new Section(this);
    this.measure = new Measure(this);
    this.identifier = new Identifier(this);
    this.labels = new Labels(this, (label) => this.identifier.showText(label));
    this.layerStack.rankDrawnLayers((layer) => this.labels.ofLayer(layer).length > 0);
    this.layersPanel = new LayersPanel($('layers'), this);
    this.structureTree = new StructureTree($('tree'), this);
    this.search = new SearchPanel($('search'), $('search-results'), this);
    $('save-png').addEventListener('click', () => this.savePng());
    this.bindClicks();
    this.baseBox = this.boundingBox();
    // The scene camera's direction, closer: the whole layout fills the view.
    if (!this.address.apply()) {
      if (this.views.sceneCamera()) this.views.fitAll();
      else this.views.standard('iso');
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
    this.addLights();
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.zoomToCursor = true;
    this.controls.screenSpacePanning = true;
    this.controls.addEventListener('change', () => {
      this.requestRender();
      this.address.schedule();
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

  // A scene that brings its own lights (and materials that glow with
  // their colour) is lit enough by them: the page adds only a soft light
  // from the camera, so that faces turned to the view read as shapes and
  // no layer's top washes out to white. A scene without lights gets the
  // page's own rig.
  addLights() {
    const ownLights = ((this.gltf.parser.json.extensions || {}).KHR_lights_punctual || {}).lights || [];
    if (!ownLights.length) {
      const ambient = Number(this.index.extras.ambient) || 1;
      this.scene.add(new THREE.AmbientLight(0xffffff, 0.35 * Math.min(ambient, 2)));
      this.scene.add(new THREE.HemisphereLight(0xffffff, 0x404650, 0.5));
    }
    this.camera = new THREE.PerspectiveCamera(45, 1, 0.01, 1000);
    const headlight = new THREE.DirectionalLight(0xffffff, ownLights.length ? kSoftHeadlight : kHeadlight);
    headlight.position.set(0.3, 0.6, 1);
    this.camera.add(headlight);
    this.scene.add(this.camera);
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
    this.labels.place();
  }

  // The box around every shown copy, as drawn (lifted and exaggerated).
  boundingBox() {
    this.root.updateMatrixWorld(true);
    const box = new THREE.Box3();
    const lifted = new THREE.Box3();
    if (this.tree.squares) {
      this.tree.forEachLayer(0, (layer, layerBox) => {
        box.union(lifted.copy(layerBox).translate(new THREE.Vector3(0, this.layerStack.offset(layer), 0)));
      });
    }
    if (box.isEmpty()) box.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
    return box.applyMatrix4(this.root.matrixWorld);
  }

  // After the stack's heights or lifts change: the box, the section and
  // the frame follow.
  afterGeometryChange() {
    this.baseBox = this.boundingBox();
    this.section.update();
    this.requestRender();
  }

  // ---- coordinates

  // Layout coordinates (µm, height without exaggeration or explosion) of
  // a point in the scene drawn on layer.
  toLayout(point, layer) {
    return {
      x: point.x * this.units,
      y: -point.z * this.units,
      z: (point.y / this.layerStack.exaggeration - this.layerStack.offset(layer)) * this.units,
    };
  }

  fromLayout(x, y, z) {
    return new THREE.Vector3(x / this.units, (z / this.units) * this.layerStack.exaggeration, -y / this.units);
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

  // The ray from the camera through a point of the page.
  rayAt(clientX, clientY) {
    const rect = this.renderer.domElement.getBoundingClientRect();
    const pointer = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1,
      -((clientY - rect.top) / rect.height) * 2 + 1);
    const raycaster = new THREE.Raycaster();
    raycaster.setFromCamera(pointer, this.camera);
    return raycaster;
  }

  // The nearest shown shape under a point of the page, on the side the
  // section keeps; null for none.
  pick(clientX, clientY) {
    const hits = this.drawer.pick(this.rayAt(clientX, clientY), (material) => material.visible);
    return hits.find((hit) => this.section.keeps(hit.point)) || null;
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

  // A click is a press and release without dragging the view: it measures
  // while measuring, else names what it hits.
  bindClicks() {
    const canvas = this.renderer.domElement;
    let pressed = null;
    canvas.addEventListener('pointerdown', (event) => { pressed = { x: event.clientX, y: event.clientY }; });
    canvas.addEventListener('pointerup', (event) => {
      if (!pressed || event.button !== 0) return;
      const moved = Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y);
      pressed = null;
      if (moved > kClickSlack) return;
      if (this.measure.on) this.measure.at(event.clientX, event.clientY);
      else this.identifier.at(event.clientX, event.clientY);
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
    window.morvaneViewer = pageApi(viewer);
  } catch (error) {
    showStatus(failureMessage(error, size), true);
    window.morvaneViewer = { ready: false, error: String(error && error.message) };
  }
}

start();
