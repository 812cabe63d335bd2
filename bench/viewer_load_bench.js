// Load time of a viewer page in headless Chromium (software WebGL):
// from navigation to the scene built and shown in the panels, and the
// first frame drawn (the frame is timed alone, forced to finish), or, for a
// scene the page refuses as too large, until it says so. Prints
// the median of each over the runs.
//
//   node viewer_load_bench.js PAGE.html [RUNS]
'use strict';
const path = require('node:path');
const { launch } = require('../viewer/headless.js');

const [page, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

(async () => {
  const browser = await launch();
  const ready = [];
  const frame = [];
  const refused = [];
  for (let run = 0; run < runs; ++run) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const tab = await context.newPage();
    await tab.goto(`file://${path.resolve(page)}`, { waitUntil: 'commit' });
    await tab.waitForFunction(() => window.morvaneViewer, null, { timeout: 600000, polling: 100 });
    const timing = await tab.evaluate(() => {
      const viewer = window.morvaneViewer;
      if (!viewer.ready) return { error: viewer.error, at: performance.now() };
      const gl = document.querySelector('#view canvas').getContext('webgl2');
      const start = performance.now();
      viewer.render();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
      return { ready: viewer.readyAt, frame: performance.now() - start };
    });
    // A scene refused as too large is a result too: how soon the page says so.
    if (timing.error) {
      refused.push(timing.at);
      console.log(`run ${run + 1}: refused after ${timing.at.toFixed(0)} ms: ${timing.error}`);
      await context.close();
      continue;
    }
    ready.push(timing.ready);
    frame.push(timing.frame);
    console.log(`run ${run + 1}: scene ready ${timing.ready.toFixed(0)} ms, frame ${timing.frame.toFixed(0)} ms`);
    await context.close();
  }
  await browser.close();
  if (refused.length === runs) {
    console.log(`${path.basename(page)}: median of ${runs}: refused after ${median(refused).toFixed(0)} ms`);
    return;
  }
  if (refused.length) throw new Error(`${page}: refused in ${refused.length} of ${runs} runs only`);
  console.log(`${path.basename(page)}: median of ${runs}: scene ready ${median(ready).toFixed(0)} ms, ` +
    `one frame ${median(frame).toFixed(0)} ms`);
})().catch((error) => {
  console.error(`viewer_load_bench: ${error.message}`);
  process.exit(1);
});
