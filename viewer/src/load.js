// Reads the scene the page carries (the .glb's bytes as base64 in a script
// element) in slices, yielding between them so the page keeps drawing its
// progress, then hands the bytes to three's GLTFLoader.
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

export async function readEmbeddedScene(element, onProgress) {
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
  return bytes.buffer;
}

export async function parseScene(buffer) {
  await MeshoptDecoder.ready;
  const loader = new GLTFLoader();
  loader.setMeshoptDecoder(MeshoptDecoder);
  try {
    return await loader.parseAsync(buffer, '');
  } catch (error) {
    if (isMemoryError(error)) throw new TooLargeError(String(error.message));
    throw error;
  }
}

export { isMemoryError };
