// Reads the scene the page carries (the .glb's bytes, gzipped, as base64 in
// a script element) in slices, yielding between them so the page keeps
// drawing its progress, inflates it with the browser's own gzip, then hands
// the bytes to three's GLTFLoader.
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { MeshoptDecoder } from 'three/examples/jsm/libs/meshopt_decoder.module.js';

const kSlice = 1 << 22; // base64 characters per step, a multiple of 4

export class TooLargeError extends Error {}

function isMemoryError(error) {
  return error instanceof RangeError || /memory|allocation/i.test(String(error && error.message));
}

const nextFrame = () => new Promise((resolve) => setTimeout(resolve, 0));

function decodeSlice(text, into, at) {
  if (Uint8Array.fromBase64) {
    const bytes = Uint8Array.fromBase64(text);
    into.set(bytes, at);
    return bytes.length;
  }
  const binary = atob(text);
  for (let i = 0; i < binary.length; ++i) into[at + i] = binary.charCodeAt(i);
  return binary.length;
}

async function decodeBase64(element, onProgress) {
  let text;
  try {
    text = element.textContent.trim();
    element.textContent = '';
  } catch (error) {
    if (isMemoryError(error)) throw new TooLargeError('the scene text cannot be held');
    throw error;
  }
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  let bytes;
  try {
    bytes = new Uint8Array((text.length / 4) * 3 - padding);
  } catch (error) {
    if (isMemoryError(error)) throw new TooLargeError(`${text.length} characters`);
    throw error;
  }
  let written = 0;
  for (let at = 0; at < text.length; at += kSlice) {
    written += decodeSlice(text.slice(at, at + kSlice), bytes, written);
    onProgress(Math.min(1, (at + kSlice) / text.length));
    await nextFrame();
  }
  return bytes;
}

const isGzip = (bytes) => bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;

class DamagedSceneError extends Error {}

async function gunzip(bytes) {
  if (typeof DecompressionStream === 'undefined') {
    throw new Error('this browser cannot inflate the page\'s scene (it has no DecompressionStream): ' +
      'open the page in a current Chromium, Firefox or Safari, or the .glb in a desktop glTF viewer');
  }
  try {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return await new Response(stream).arrayBuffer();
  } catch (error) {
    if (isMemoryError(error)) throw new TooLargeError(String(error.message));
    throw new DamagedSceneError('the page\'s scene is damaged (its gzip stream does not inflate): ' +
      'write the page again');
  }
}

export async function readEmbeddedScene(element, onProgress) {
  const bytes = await decodeBase64(element, onProgress);
  // Pages of earlier versions carry the .glb as it is.
  return isGzip(bytes) ? gunzip(bytes) : bytes.buffer;
}

// Instanced copies are left as their transforms, in place of the loader's
// InstancedMesh of a matrix per copy and primitive (64 bytes each, made one
// by one while the tab waits): the viewer draws the copies it chooses
// itself. Each instanced node's object carries userData.copies.
class InstancedCopies {
  constructor(parser) {
    this.name = 'EXT_mesh_gpu_instancing';
    this.parser = parser;
  }

  createNodeMesh(nodeIndex) {
    const node = this.parser.json.nodes[nodeIndex];
    const extension = node.extensions && node.extensions[this.name];
    if (!extension || node.mesh === undefined || !extension.attributes) return null;
    const names = ['TRANSLATION', 'ROTATION', 'SCALE'].filter((name) => extension.attributes[name] !== undefined);
    if (!names.length) return null;
    return Promise.all([
      ...names.map((name) => this.parser.getDependency('accessor', extension.attributes[name])),
      this.parser.createNodeMesh(nodeIndex),
    ]).then((results) => {
      const object = results.pop();
      const copies = { count: results[0].count };
      names.forEach((name, i) => { copies[name.toLowerCase()] = results[i]; });
      object.userData.copies = copies;
      return object;
    });
  }
}

export async function parseScene(buffer) {
  await MeshoptDecoder.ready;
  const loader = new GLTFLoader();
  loader.setMeshoptDecoder(MeshoptDecoder);
  loader.register((parser) => new InstancedCopies(parser));
  try {
    return await loader.parseAsync(buffer, '');
  } catch (error) {
    if (isMemoryError(error)) throw new TooLargeError(String(error.message));
    throw error;
  }
}

export { isMemoryError };
