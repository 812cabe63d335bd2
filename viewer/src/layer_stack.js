// The process layers as drawn: one set of materials per layer, shown or
// hidden, opaque or see-through, heights exaggerated and the stack
// exploded, every layer lifted by its place among the drawn ones.
import * as THREE from 'three';
import { $, layerOf } from './page_status.js';

export class LayerStack {
  constructor(viewer) {
    this.viewer = viewer;
    this.exaggeration = 1;
    this.explode = 0;
    this.drawnRank = new Map();
    this.prepareMaterials();
    $('exaggeration').addEventListener('input', (event) => {
      this.setExaggeration(Number(event.target.value));
      viewer.address.schedule();
    });
    $('explode').addEventListener('input', (event) => this.setExplode(Number(event.target.value)));
    // Once let go, the view takes in the stack as lifted.
    $('explode').addEventListener('change', () => viewer.views.keepInView());
  }

  // One material per process layer: both sides drawn so that where the
  // section plane opens a closed prism its inside shows, flat and unlit,
  // as the cut face.
  prepareMaterials() {
    const { root, drawer, index } = this.viewer;
    this.materials = new Map();
    // Each layer's geometries with their height scale in the scene
    // (quantized meshes carry a scale in their node).
    this.geometries = new Map();
    root.updateMatrixWorld(true);
    const firstMaterial = new Map();
    for (const full of drawer.full) {
      for (const object of full.meshes) {
        const material = object.material;
        const layer = layerOf(material);
        if (!this.materials.has(layer)) this.materials.set(layer, new Set());
        if (!this.geometries.has(layer)) this.geometries.set(layer, new Map());
        this.geometries.get(layer).set(object.geometry,
          new THREE.Vector3().setFromMatrixColumn(object.matrixWorld, 1).length() || 1);
        if (this.materials.get(layer).has(material)) continue;
        this.materials.get(layer).add(material);
        if (!firstMaterial.has(layer)) firstMaterial.set(layer, material);
        prepareMaterial(material);
      }
    }
    // Stand-ins follow their layer's switches, opacity and section.
    const rank = [...index.layers.keys()].sort((a, b) => index.layers[a].height - index.layers[b].height);
    const standIns = drawer.makeStandIns(firstMaterial, (layer) => 1 + rank.indexOf(layer));
    for (const [layer, material] of standIns) this.materials.get(layer).add(material);
  }

  // Every material of every layer, stand-ins' too.
  *allMaterials() {
    for (const materials of this.materials.values()) yield* materials;
  }

  hasShapes(layer) {
    return this.materials.has(layer);
  }

  setVisible(layer, visible) {
    for (const material of this.materials.get(layer) || []) material.visible = visible;
    this.viewer.labels.ofLayer(layer).forEach((label) => { label.layerShown = visible; });
    this.viewer.requestRender();
    this.viewer.address.schedule();
  }

  setOpacity(layer, opacity) {
    for (const material of this.materials.get(layer) || []) {
      material.opacity = opacity * (material.userData.baseOpacity ??= material.opacity);
      // A see-through layer must not hide what lies behind it.
      const transparent = material.userData.blended || opacity < 1;
      material.depthWrite = !transparent;
      if (material.transparent !== transparent) {
        material.transparent = transparent;
        material.needsUpdate = true;
      }
    }
    this.viewer.requestRender();
  }

  setExaggeration(factor) {
    this.exaggeration = factor;
    this.viewer.root.scale.y = factor;
    $('exaggeration-value').textContent = String(factor);
    this.viewer.afterGeometryChange();
  }

  stackHeight() {
    let low = Infinity;
    let high = -Infinity;
    for (const layer of this.viewer.index.layers) {
      if (!layer.shown) continue;
      low = Math.min(low, layer.height);
      high = Math.max(high, layer.height + layer.thickness);
    }
    return high > low ? high - low : 1;
  }

  // Each drawn layer is lifted by its place among the drawn layers, from
  // the lowest, evenly: layers the layout leaves empty take no room.
  offset(layer) {
    const rank = this.drawnRank.get(layer);
    return rank === undefined ? 0 : this.explode * rank * this.stackHeight() * 0.3;
  }

  // Ranks the layers that draw shapes or texts, from the lowest.
  rankDrawnLayers(hasTexts) {
    const layers = this.viewer.index.layers;
    const drawn = layers.map((layer, i) => i)
      .filter((i) => this.materials.has(i) || hasTexts(i))
      .sort((a, b) => layers[a].height - layers[b].height || a - b);
    this.drawnRank = new Map(drawn.map((layer, rank) => [layer, rank]));
  }

  setExplode(amount) {
    const { drawer, labels } = this.viewer;
    this.explode = amount;
    for (const [layer, geometries] of this.geometries) {
      const offset = this.offset(layer);
      for (const [geometry, heightScale] of geometries) {
        const moved = (offset - (geometry.userData.explodeOffset || 0)) / heightScale;
        if (moved === 0) continue;
        floatPositions(geometry);
        geometry.translate(0, moved, 0);
        geometry.userData.explodeOffset = offset;
      }
    }
    let lift = 0;
    for (const [layer, standIns] of drawer.standIns) {
      standIns.mesh.position.y = this.offset(layer);
      lift = Math.max(lift, standIns.mesh.position.y);
    }
    drawer.lift = lift;
    labels.lift((layer) => this.offset(layer));
    this.viewer.afterGeometryChange();
  }
}

function prepareMaterial(material) {
  material.userData.blended = material.transparent;
  material.side = THREE.DoubleSide;
  material.onBeforeCompile = (shader) => {
    shader.fragmentShader = shader.fragmentShader.replace('#include <dithering_fragment>',
      '#include <dithering_fragment>\n' +
      'if (!gl_FrontFacing) gl_FragColor = vec4(diffuseColor.rgb * 0.82, diffuseColor.a);');
  };
  material.needsUpdate = true;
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
