// What three.js's own BatchedMesh costs to cull copy by copy at full-chip
// scale, for comparison with the page's copy tree (bench/run_viewer_bench.sh
// reports the page's milliseconds choosing what to draw): COPIES instances
// of a few box geometries in one BatchedMesh with per-instance frustum
// culling, the time to draw a frame (with a pixel read, so that the frame
// is done) at a whole view and at a view of a 3 % wide part, in headless
// Chromium with software WebGL, median of RUNS frames.
//   node batched_mesh_bench.js [COPIES] [RUNS]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const esbuild = require('../viewer/node_modules/esbuild');
const { launch } = require('../viewer/headless.js');

const copies = Number(process.argv[2] || 1189393);
const runs = Number(process.argv[3] || 5);

const pageScript = `
import * as THREE from 'three';
window.measure = (copies, runs) => {
  const renderer = new THREE.WebGLRenderer();
  renderer.setSize(960, 800);
  document.body.appendChild(renderer.domElement);
  const scene = new THREE.Scene();
  scene.add(new THREE.AmbientLight(0xffffff, 1));
  const side = Math.ceil(Math.sqrt(copies));
  const kinds = [new THREE.BoxGeometry(0.46, 0.2, 2.7), new THREE.BoxGeometry(1.38, 0.2, 2.7), new THREE.BoxGeometry(2.76, 0.2, 2.7)];
  const batch = new THREE.BatchedMesh(copies, 24 * kinds.length, 36 * kinds.length, new THREE.MeshLambertMaterial());
  batch.perObjectFrustumCulled = true;
  batch.sortObjects = false;
  const ids = kinds.map((geometry) => batch.addGeometry(geometry));
  const matrix = new THREE.Matrix4();
  const built = performance.now();
  for (let i = 0; i < copies; ++i) {
    const id = batch.addInstance(ids[i % ids.length]);
    batch.setMatrixAt(id, matrix.makeTranslation((i % side) * 3, 0, Math.floor(i / side) * 3));
  }
  const buildMs = performance.now() - built;
  scene.add(batch);
  const camera = new THREE.PerspectiveCamera(45, 960 / 800, 0.1, 1e6);
  const gl = renderer.getContext();
  const frame = () => {
    const started = performance.now();
    renderer.render(scene, camera);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    return performance.now() - started;
  };
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const look = (width) => {
    const centre = side * 1.5;
    camera.position.set(centre, width * 1.2, centre + 1e-3);
    camera.lookAt(centre, 0, centre);
    camera.updateMatrixWorld();
    const times = [];
    for (let i = 0; i < runs; ++i) times.push(frame());
    return median(times);
  };
  return { buildMs, whole: look(side * 3), part: look(side * 3 * 0.03) };
};
`;

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'batched-'));
  const entry = path.join(dir, 'entry.js');
  fs.writeFileSync(entry, pageScript);
  esbuild.buildSync({ entryPoints: [entry], bundle: true, format: 'iife', outfile: path.join(dir, 'bundle.js'),
    nodePaths: [path.join(__dirname, '..', 'viewer', 'node_modules')], logLevel: 'warning' });
  fs.writeFileSync(path.join(dir, 'page.html'), '<!doctype html><body><script src="bundle.js"></script></body>');
  const browser = await launch();
  const tab = await browser.newPage();
  await tab.goto(`file://${path.join(dir, 'page.html')}`);
  const result = await tab.evaluate(([n, r]) => window.measure(n, r), [copies, runs]);
  await browser.close();
  fs.rmSync(dir, { recursive: true });
  console.log(`BatchedMesh of ${copies} copies: ${result.buildMs.toFixed(0)} ms to place them; a frame ` +
    `${result.whole.toFixed(0)} ms at the whole view, ${result.part.toFixed(0)} ms at 3 % of its width ` +
    `(medians of ${runs})`);
})().catch((error) => {
  console.error(`batched_mesh_bench: ${error.message}`);
  process.exit(1);
});
