// What building a scene would cost the page, read from its glTF JSON before
// three.js makes a single object of it: a scene far over what a tab can hold
// kills the tab's renderer outright, with nothing left to tell the user.
const kGlbMagic = 0x46546c67; // "glTF"
const kJsonChunk = 0x4e4f534a; // "JSON"

// Measured in headless Chromium: a page of 213 000 nodes holds 2.2 GB of
// heap once built, about 10 KB a node (its three.js object and matrices, the
// loader's maps, the viewer's indexes).
const kBytesPerNode = 10240;
// An instanced copy: its decoded translation (12 bytes), its place in the
// copy tree (8) and, while the tree is built, its centre and radius (12).
const kBytesPerCopy = 32;
// Decoded meshes are held twice while they are built: the decoded views and
// the geometry's attributes made from them.
const kMeshCopies = 2;
// Under the 4 GB a tab's heap may grow to at most, with room for the page.
const kDefaultBudget = 3 * 1024 * 1048576;

export function glbJson(buffer) {
  const view = new DataView(buffer);
  if (view.byteLength < 20 || view.getUint32(0, true) !== kGlbMagic || view.getUint32(16, true) !== kJsonChunk) {
    return null;
  }
  const length = view.getUint32(12, true);
  return JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 20, length)));
}

function meshTriangles(json, mesh) {
  let triangles = 0;
  for (const primitive of mesh.primitives || []) {
    const accessor = primitive.indices !== undefined ? primitive.indices : primitive.attributes.POSITION;
    const count = json.accessors && json.accessors[accessor] ? json.accessors[accessor].count : 0;
    // Points and lines draw no triangles.
    if (primitive.mode === undefined || primitive.mode === 4) triangles += Math.floor(count / 3);
  }
  return triangles;
}

function instancedCopies(json, node) {
  const instancing = node.extensions && node.extensions.EXT_mesh_gpu_instancing;
  const accessor = instancing && instancing.attributes && json.accessors[instancing.attributes.TRANSLATION];
  return accessor ? accessor.count : 0;
}

export function sceneCost(json) {
  const nodes = json.nodes || [];
  const meshes = json.meshes || [];
  const trianglesOf = meshes.map((mesh) => meshTriangles(json, mesh));
  let copies = 0;
  let matrices = 0;
  let triangles = 0;
  for (const node of nodes) {
    if (node.mesh === undefined || !meshes[node.mesh]) continue;
    const instanced = instancedCopies(json, node);
    const count = instanced || 1;
    copies += count;
    matrices += instanced;
    triangles += trianglesOf[node.mesh] * count;
  }
  const meshBytes = (json.bufferViews || []).reduce((sum, view) => sum + (view.byteLength || 0), 0);
  const bytes = nodes.length * kBytesPerNode + matrices * kBytesPerCopy + meshBytes * kMeshCopies;
  return { nodes: nodes.length, copies, triangles, meshBytes, bytes };
}

// A page may lower the budget (window.morvaneMemoryBudget, in bytes) to see
// how the viewer refuses a scene without building a huge one.
export function memoryBudget() {
  const setting = Number(window.morvaneMemoryBudget);
  return Number.isFinite(setting) && setting > 0 ? setting : kDefaultBudget;
}

const megabytes = (bytes) => `${(bytes / 1048576).toFixed(bytes < 10 * 1048576 ? 1 : 0)} MB`;
const count = (value) => value.toLocaleString('en-US');

export function tooLargeMessage(cost, budget) {
  return `This scene is too large for the viewer page to build in this browser: ${count(cost.nodes)} nodes, ` +
    `${count(cost.copies)} placed copies, ${count(cost.triangles)} triangles drawn and ` +
    `${megabytes(cost.meshBytes)} of meshes need about ${megabytes(cost.bytes)}, more than the ` +
    `${megabytes(budget)} a tab can safely hold. Write less of the layout (morvane --depth N ` +
    'draws the structures placed deeper than N as boxes, which cuts the meshes and triangles but not the nodes; ' +
    'morvane --top STRUCTURE writes one structure and what it holds), or open the .glb in a desktop glTF viewer.';
}
