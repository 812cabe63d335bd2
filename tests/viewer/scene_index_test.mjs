// What the viewer reads of a scene's structure from its glTF JSON, in plain
// Node: the kind of each node, the top structure, each structure's copies
// and children, and the path and copy index a click names.
//
//   node scene_index_test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { NodeKind, SceneIndex, pathText, gdsText } from '../../viewer/src/scene_index.js';

// A scene as morvane writes it: TOP placed once; in it an array of INV,
// 3 columns by 2 rows, whose copies each hold a gathered set of 4 single
// references to CONT (24 copies in all), instanced; a text; the camera
// and a light at the root beside TOP.
function arrayScene() {
  return {
    scene: 0,
    scenes: [{ nodes: [7, 8, 0], extras: { topStructure: 'TOP', micrometresPerUnit: 0.001,
      layers: [{ name: 'Metal1' }, { name: 'Text' }] } }],
    nodes: [
      { name: 'TOP', mesh: 0, children: [1, 5, 6] },
      { name: 'INV', extras: { copies: 6, columns: 3, rows: 2 }, children: [2, 3] },
      { name: 'INV', mesh: 1, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 0 } } } },
      { name: 'CONT', extras: { copies: 24, references: 4 }, children: [4] },
      { name: 'CONT', mesh: 2, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 1 } } } },
      { name: 'label', extras: { text: 'in' } },
      { name: 'TOP', mesh: 3, extras: { meshOfParent: true } },
      { name: 'camera', camera: 0 },
      { name: 'light', extensions: { KHR_lights_punctual: { light: 0 } } },
    ],
  };
}

test('each node is told by what morvane writes on it', () => {
  const index = new SceneIndex(arrayScene());
  assert.deepEqual(index.kind, [NodeKind.single, NodeKind.group, NodeKind.instanced, NodeKind.group,
    NodeKind.instanced, NodeKind.text, NodeKind.meshOfParent, NodeKind.other, NodeKind.other]);
  assert.deepEqual(index.texts, [5]);
  assert.equal(index.micrometresPerUnit, 0.001);
  assert.equal(index.layerNamed('Text'), 1);
  assert.equal(index.layerNamed('Metal2'), -1);
});

test('a plain node in a group is one of its copies, numbered among the copies alone', () => {
  // --expand-arrays: a 2 x 1 array written as a node per copy, with a text
  // between them that is no copy.
  const json = {
    scenes: [{ nodes: [0] }],
    nodes: [
      { name: 'TOP', children: [1] },
      { name: 'CELL', extras: { copies: 2, columns: 2, rows: 1 }, children: [2, 3, 4] },
      { name: 'CELL', mesh: 0 },
      { name: 't', extras: { text: 't' } },
      { name: 'CELL', mesh: 0 },
    ],
  };
  const index = new SceneIndex(json);
  assert.deepEqual(index.kind.slice(2), [NodeKind.copy, NodeKind.text, NodeKind.copy]);
  assert.equal(pathText(index.pathOf(4)), 'TOP / CELL[1,0]');
  assert.equal(pathText(index.pathOf(2)), 'TOP / CELL[0,0]');
});

test('the top is the root named as the top structure, else the first structure among the roots', () => {
  const named = arrayScene();
  named.nodes.push({ name: 'OTHER' });
  named.scenes[0].nodes = [7, 9, 0];
  assert.equal(new SceneIndex(named).top, 0);
  delete named.scenes[0].extras.topStructure;
  assert.equal(new SceneIndex(named).top, 9);
  // Neither the camera nor a light is a structure.
  named.scenes[0].nodes = [7, 8];
  assert.equal(new SceneIndex(named).top, undefined);
});

test('the scene read is the one the document names', () => {
  const json = arrayScene();
  json.scenes.unshift({ nodes: [], extras: { micrometresPerUnit: 5 } });
  json.scene = 1;
  const index = new SceneIndex(json);
  assert.equal(index.top, 0);
  assert.equal(index.micrometresPerUnit, 0.001);
});

test('an empty document has no structures and no top', () => {
  const index = new SceneIndex({});
  assert.equal(index.top, undefined);
  assert.equal(index.structures.size, 0);
  assert.deepEqual(index.texts, []);
  assert.equal(index.micrometresPerUnit, 1);
});

test('each structure holds its children per copy of it, and its copies in the whole layout', () => {
  const index = new SceneIndex(arrayScene());
  const top = index.structures.get('TOP');
  assert.equal(top.total, 1);
  assert.deepEqual([...top.children], [['INV', 6]]);
  const inverter = index.structures.get('INV');
  assert.equal(inverter.total, 6);
  assert.deepEqual([...inverter.children], [['CONT', 4]]);
  assert.deepEqual(inverter.nodes, [1]);
  assert.equal(index.structures.get('CONT').total, 24);
  // The mesh a structure hands to a child is no structure of its own.
  assert.deepEqual(top.nodes, [0]);
});

test('a structure placed in several places adds up its copies, its children read once', () => {
  const json = {
    scenes: [{ nodes: [0] }],
    nodes: [
      { name: 'TOP', children: [1, 2, 4] },
      { name: 'A', children: [] },
      { name: 'A', extras: { copies: 3, columns: 3, rows: 1 }, children: [3] },
      { name: 'A', mesh: 0, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 0 } } } },
      { name: 'B', children: [5, 6] },
      { name: 'C' },
      { name: 'C' },
    ],
  };
  const index = new SceneIndex(json);
  assert.equal(index.structures.get('A').total, 4);
  assert.deepEqual(index.structures.get('A').nodes, [1, 2]);
  // TOP places A once and as an array of three: four copies of A in one TOP.
  assert.deepEqual([...index.structures.get('TOP').children], [['A', 4], ['B', 1]]);
  assert.deepEqual([...index.structures.get('B').children], [['C', 2]]);
});

// Instance i of the CONT set: copies run with the innermost set fastest,
// the 4 references of one INV, then INV's columns, then its rows.
const instancePaths = [
  { instance: 0, path: 'TOP / INV[0,0] / CONT[0]' },
  { instance: 3, path: 'TOP / INV[0,0] / CONT[3]' },
  { instance: 4, path: 'TOP / INV[1,0] / CONT[0]' },
  { instance: 13, path: 'TOP / INV[0,1] / CONT[1]' },
  { instance: 23, path: 'TOP / INV[2,1] / CONT[3]' },
];

for (const { instance, path } of instancePaths) {
  test(`instance ${instance} of a set inside an array is named ${path}`, () => {
    const index = new SceneIndex(arrayScene());
    assert.equal(pathText(index.pathOf(4, instance)), path);
  });
}

test('the path to an array\'s instanced mesh splits its index into column and row', () => {
  const index = new SceneIndex(arrayScene());
  const path = index.pathOf(2, 5);
  assert.deepEqual(path.map((step) => step.node), [0, 1]);
  assert.deepEqual(path[1].index, [2, 1]);
  assert.equal(path[0].index, undefined);
});

test('a text or a structure placed once has a path without copies', () => {
  const index = new SceneIndex(arrayScene());
  assert.equal(pathText(index.pathOf(5)), 'TOP');
  assert.equal(pathText(index.pathOf(0)), 'TOP');
  assert.equal(pathText(index.pathOf(6)), 'TOP');
});

const layerNumbers = [
  { layer: undefined, text: '' },
  { layer: {}, text: 'booleans' },
  { layer: { gdsLayer: 8 }, text: '8/*' },
  { layer: { gdsLayer: 8, gdsDatatype: 0 }, text: '8/0' },
  { layer: { gdsLayer: 0, gdsDatatype: 3 }, text: '0/3' },
];

for (const { layer, text } of layerNumbers) {
  test(`a layer's numbers ${JSON.stringify(layer)} read "${text}"`, () => {
    assert.equal(gdsText(layer), text);
  });
}
