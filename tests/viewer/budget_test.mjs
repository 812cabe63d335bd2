// What the viewer reckons a scene costs before it builds anything, in plain
// Node: the JSON chunk found in a .glb, the counts read from the JSON, the
// budget a page may set, and the message that refuses a scene.
//
//   node budget_test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { glbJson, sceneCost, memoryBudget, tooLargeMessage } from '../../viewer/src/budget.js';

// A .glb of the JSON document and a binary chunk, as its bytes.
function glb(document, binary = new Uint8Array(8)) {
  let text = Buffer.from(JSON.stringify(document), 'utf8');
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const header = Buffer.alloc(12);
  header.write('glTF', 0, 'latin1');
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + binary.length, 8);
  const chunk = (type, bytes) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(bytes.length, 0);
    head.write(type, 4, 'latin1');
    return Buffer.concat([head, bytes]);
  };
  const bytes = Buffer.concat([header, chunk('JSON', text), chunk('BIN\0', Buffer.from(binary))]);
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
}

test('the JSON chunk of a .glb is read up to its own length', () => {
  const document = { asset: { version: '2.0' }, nodes: [{ name: 'TOP' }] };
  // Binary bytes after the JSON that would not parse as part of it.
  assert.deepEqual(glbJson(glb(document, new Uint8Array([0x7b, 0x22, 0, 0]))), document);
});

const notGlb = [
  { name: 'nothing', bytes: () => new ArrayBuffer(0) },
  { name: 'a header cut before the first chunk', bytes: () => glb({}).slice(0, 19) },
  { name: 'another magic', bytes: () => { const b = glb({}); new DataView(b).setUint32(0, 0x46546c68, true); return b; } },
  { name: 'a first chunk that is not JSON', bytes: () => { const b = glb({}); new DataView(b).setUint32(16, 0x004e4942, true); return b; } },
];

for (const { name, bytes } of notGlb) {
  test(`${name} is no .glb`, () => {
    assert.equal(glbJson(bytes()), null);
  });
}

// TOP with a mesh of 4 triangles drawn once, and an instanced node drawing
// a mesh of 2 triangles (one primitive without indices: its positions)
// 1000 times; a points primitive and a node of a missing mesh draw nothing.
function costedScene() {
  return {
    nodes: [
      { name: 'TOP', mesh: 0, children: [1, 2, 3] },
      { name: 'CELL', mesh: 1, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 3 } } } },
      { name: 'GONE', mesh: 7 },
      { name: 'group', extras: { copies: 1000 } },
    ],
    meshes: [
      { primitives: [{ indices: 0, attributes: { POSITION: 1 } }, { mode: 0, indices: 4, attributes: { POSITION: 1 } }] },
      { primitives: [{ attributes: { POSITION: 2 } }] },
    ],
    accessors: [{ count: 12 }, { count: 8 }, { count: 7 }, { count: 1000 }, { count: 30 }],
    bufferViews: [{ byteLength: 100 }, { byteLength: 24 }, {}],
  };
}

test('the cost counts every node, each drawn copy, the triangles they draw and the mesh bytes', () => {
  const cost = sceneCost(costedScene());
  assert.equal(cost.nodes, 4);
  assert.equal(cost.copies, 1001);
  assert.equal(cost.triangles, 4 + 2 * 1000);
  assert.equal(cost.meshBytes, 124);
});

test('the cost of a document with nothing in it is nothing but its nodes', () => {
  assert.deepEqual(sceneCost({}), { nodes: 0, copies: 0, triangles: 0, meshBytes: 0, bytes: 0 });
  const bare = sceneCost({ nodes: [{}, {}] });
  assert.equal(bare.copies, 0);
  assert.ok(bare.bytes > 0);
});

test('more nodes, more instanced copies or more mesh bytes each cost more', () => {
  const base = sceneCost(costedScene()).bytes;
  const moreNodes = costedScene();
  moreNodes.nodes.push({ name: 'empty' });
  const moreCopies = costedScene();
  moreCopies.accessors[3].count = 2000;
  const moreBytes = costedScene();
  moreBytes.bufferViews[0].byteLength = 1000;
  for (const [what, scene] of [['a node', moreNodes], ['copies', moreCopies], ['mesh bytes', moreBytes]]) {
    assert.ok(sceneCost(scene).bytes > base, `${what} cost nothing`);
  }
});

const budgets = [
  { setting: 65536, chosen: 65536 },
  { setting: '2e9', chosen: 2e9 },
  { setting: undefined, chosen: 'default' },
  { setting: 0, chosen: 'default' },
  { setting: -1, chosen: 'default' },
  { setting: 'lots', chosen: 'default' },
  { setting: Infinity, chosen: 'default' },
];

for (const { setting, chosen } of budgets) {
  test(`a page's budget of ${String(setting)} gives the ${chosen === 'default' ? 'default' : 'budget set'}`, () => {
    globalThis.window = {};
    const fallback = memoryBudget();
    globalThis.window = { morvaneMemoryBudget: setting };
    try {
      assert.equal(memoryBudget(), chosen === 'default' ? fallback : chosen);
    } finally {
      delete globalThis.window;
    }
  });
}

test('the default budget is gigabytes, under the 4 GB a tab\'s heap may grow to', () => {
  globalThis.window = {};
  try {
    const budget = memoryBudget();
    assert.ok(budget >= 1024 * 1048576 && budget < 4 * 1024 * 1048576, `${budget}`);
  } finally {
    delete globalThis.window;
  }
});

test('the refusal gives the counts with thousands marked and the sizes in MB', () => {
  const message = tooLargeMessage({ nodes: 1234567, copies: 1000, triangles: 999, meshBytes: 1.5 * 1048576,
    bytes: 25 * 1048576 + 1 }, 65536);
  assert.match(message, /: 1,234,567 nodes, 1,000 placed copies, 999 triangles drawn and 1\.5 MB of meshes need about 25 MB, more than the 0\.1 MB a tab can safely hold\./);
  assert.match(message, /morvane --depth N/);
  assert.match(message, /morvane --top STRUCTURE/);
});

const sizes = [
  { bytes: 0, text: '0.0 MB' },
  { bytes: 10 * 1048576 - 1048576 / 4, text: '9.8 MB' },
  { bytes: 10 * 1048576, text: '10 MB' },
  { bytes: 3 * 1024 * 1048576, text: '3072 MB' },
];

for (const { bytes, text } of sizes) {
  test(`${bytes} bytes read ${text}`, () => {
    const message = tooLargeMessage({ nodes: 1, copies: 1, triangles: 1, meshBytes: bytes, bytes }, bytes);
    assert.ok(message.includes(`and ${text} of meshes need about ${text}, more than the ${text} a tab`), message);
  });
}
