// Renders binary glTF scenes as three.js alone draws them (its glTF loader
// and renderer, the scene's own camera and lights, nothing added but a grey
// background), in headless Chromium, into PNG files.
//
//   node client_light_three.js SOURCE_DIR SIZE SCENE.glb OUT.png [SCENE.glb OUT.png ...]
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const [sourceDir, size, ...pairs] = process.argv.slice(2);
const viewerModules = path.join(sourceDir, 'viewer', 'node_modules');
const esbuild = require(path.join(viewerModules, 'esbuild'));
const { launch } = require(path.join(sourceDir, 'viewer', 'headless.js'));

// The background is f3d's default grey, so that the clients compare alike.
const kPageScript = `
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
window.draw = async (base64, size) => {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const gltf = await new GLTFLoader().parseAsync(bytes.buffer, '');
  const scene = new THREE.Scene();
  scene.add(gltf.scene);
  scene.background = new THREE.Color().setRGB(0.2, 0.2, 0.2, THREE.SRGBColorSpace);
  const renderer = new THREE.WebGLRenderer({ preserveDrawingBuffer: true });
  renderer.setSize(size, size);
  document.body.appendChild(renderer.domElement);
  const camera = gltf.cameras[0];
  camera.aspect = 1;
  camera.updateProjectionMatrix();
  renderer.render(scene, camera);
  const png = renderer.domElement.toDataURL('image/png');
  renderer.dispose();
  renderer.domElement.remove();
  return png;
};
`;

async function main() {
  const bundle = esbuild.buildSync({
    stdin: { contents: kPageScript, resolveDir: sourceDir, loader: 'js' },
    bundle: true, format: 'iife', nodePaths: [viewerModules], logLevel: 'warning', write: false,
  });
  const html = path.join(path.dirname(pairs[1]), 'three-bench.html');
  fs.writeFileSync(html, `<!doctype html><body style="margin:0"><script>${bundle.outputFiles[0].text}</script></body>`);
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.goto(`file://${html}`);
    for (let i = 0; i + 1 < pairs.length; i += 2) {
      const scene = fs.readFileSync(pairs[i]).toString('base64');
      const url = await page.evaluate(([b, s]) => window.draw(b, s), [scene, Number(size)]);
      fs.writeFileSync(pairs[i + 1], Buffer.from(url.split(',')[1], 'base64'));
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
