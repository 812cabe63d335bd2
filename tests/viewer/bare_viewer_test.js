// A scene as a viewer that brings no light and no environment map of its
// own draws it: three.js's glTF loader and renderer alone, in headless
// Chromium, with the scene's own camera. A scene made without a
// configuration carries its lights, so its layers, the metal ones
// included, must not come out black, and its camera frames the layout.
//
//   node bare_viewer_test.js MORVANE SOURCE_DIR WORK_DIR
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const [morvane, sourceDir, workDir] = process.argv.slice(2);
const viewerModules = path.join(sourceDir, 'viewer', 'node_modules');
const esbuild = require(path.join(viewerModules, 'esbuild'));
const { launch } = require('../../viewer/headless.js');

// A square view, which the camera of a scene made without a configuration
// is fitted to.
const kWidth = 600;
const kHeight = 600;

// Draws a binary glTF with nothing added but a magenta background, which
// no layer of the example has; optionally the metal layers only.
// Returns how many pixels the scene covers, how many of them are nearly
// black and how many nearly white, their mean brightness (0 to 255), and
// which part of the view's width and height they span.
const kPageScript = `
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
window.draw = async (base64, metalOnly, width, height) => {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const gltf = await new GLTFLoader().parseAsync(bytes.buffer, '');
  const scene = new THREE.Scene();
  scene.add(gltf.scene);
  scene.background = new THREE.Color(1, 0, 1);
  scene.traverse((object) => {
    if (object.isMesh) object.visible = !metalOnly || object.material.name.startsWith('Metal');
  });
  const renderer = new THREE.WebGLRenderer({ preserveDrawingBuffer: true });
  renderer.setSize(width, height);
  document.body.appendChild(renderer.domElement);
  const camera = gltf.cameras[0];
  camera.aspect = width / height;
  camera.updateProjectionMatrix();
  renderer.render(scene, camera);
  const gl = renderer.getContext();
  const data = new Uint8Array(width * height * 4);
  gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, data);
  let covered = 0;
  let dark = 0;
  let white = 0;
  let brightness = 0;
  const span = { left: width, right: -1, bottom: height, top: -1 };
  for (let i = 0; i < data.length; i += 4) {
    const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
    if (r > 250 && g < 5 && b > 250) continue;
    ++covered;
    const x = (i / 4) % width;
    const y = Math.floor(i / 4 / width);
    span.left = Math.min(span.left, x);
    span.right = Math.max(span.right, x);
    span.bottom = Math.min(span.bottom, y);
    span.top = Math.max(span.top, y);
    const value = Math.max(r, g, b);
    if (value < 24) ++dark;
    if (Math.min(r, g, b) > 240) ++white;
    brightness += value;
  }
  renderer.dispose();
  renderer.domElement.remove();
  return {
    covered, dark, white, mean: covered > 0 ? brightness / covered : 0,
    across: (span.right - span.left + 1) / width, up: (span.top - span.bottom + 1) / height,
  };
};
`;

let browser;
let page;

test.before(async () => {
  fs.mkdirSync(workDir, { recursive: true });
  const bundle = esbuild.buildSync({
    stdin: { contents: kPageScript, resolveDir: workDir, loader: 'js' },
    bundle: true,
    format: 'iife',
    nodePaths: [viewerModules],
    logLevel: 'warning',
    write: false,
  });
  const html = path.join(workDir, 'bare.html');
  fs.writeFileSync(html, `<!doctype html><body style="margin:0"><script>${bundle.outputFiles[0].text}</script></body>`);
  browser = await launch();
  page = await browser.newPage();
  await page.goto(`file://${html}`);
});

test.after(async () => {
  if (browser) await browser.close();
});

function sceneOf(name, options) {
  const scene = path.join(workDir, name);
  execFileSync(morvane, [...options, path.join(sourceDir, 'examples', 'example.gds'), '-o', scene],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  return fs.readFileSync(scene).toString('base64');
}

test('a scene made without a configuration is lit and framed in a viewer that adds nothing', async () => {
  const scene = sceneOf('unconfigured.glb', ['-p', path.join(sourceDir, 'examples', 'process.txt')]);
  const all = await page.evaluate(([s, w, h]) => window.draw(s, false, w, h), [scene, kWidth, kHeight]);
  // The layout fills most of the view one way, and stays inside it...
  const spans = `the layout spans ${all.across} of the width, ${all.up} of the height`;
  assert.ok(Math.max(all.across, all.up) > 0.75, spans);
  assert.ok(all.across < 0.98 && all.up < 0.98, spans);
  // ...and is lit: hardly a pixel of it black, nor washed out white.
  assert.ok(all.dark < 0.05 * all.covered, `${all.dark} of ${all.covered} pixels are black`);
  assert.ok(all.white < 0.05 * all.covered, `${all.white} of ${all.covered} pixels are white`);
  assert.ok(all.mean > 60, `mean brightness ${all.mean}`);

  const metal = await page.evaluate(([s, w, h]) => window.draw(s, true, w, h), [scene, kWidth, kHeight]);
  assert.ok(metal.covered > 0, 'no metal drawn');
  assert.ok(metal.dark < 0.05 * metal.covered, `${metal.dark} of ${metal.covered} metal pixels are black`);
  assert.ok(metal.mean > 40, `mean brightness of the metal ${metal.mean}`);
  assert.ok(metal.white < 0.05 * metal.covered, `${metal.white} of ${metal.covered} metal pixels are white`);
});

test('a scene lit by the configuration\'s lights is lit on every face the camera sees', async () => {
  const scene = sceneOf('configured.glb', ['-c', path.join(sourceDir, 'examples', 'scene.txt')]);
  const all = await page.evaluate(([s, w, h]) => window.draw(s, false, w, h), [scene, kWidth, kHeight]);
  assert.ok(all.covered > 0, 'nothing drawn');
  assert.ok(all.dark < 0.05 * all.covered, `${all.dark} of ${all.covered} pixels are black`);
  assert.ok(all.white < 0.05 * all.covered, `${all.white} of ${all.covered} pixels are white`);
});
