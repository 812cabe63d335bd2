// The viewer page in headless Chromium (software WebGL): for each run, the
// time from navigation to the first frame drawn (or to the page's refusal
// of a scene too large), the longest task that kept the tab from answering
// meanwhile, the tab's peak memory (resident set of its renderer and GPU
// processes, sampled), and per view what a frame draws (triangles, draw
// calls, milliseconds choosing and drawing): the whole layout as the page
// opens it, from above at 50 % of its width around its middle and at 10 %
// and 3 % around a point 30 % in from its lower left corner (the middle of
// a chip is often a street between blocks), and close-ups from 45° and
// from 19° above the layout at 3 %. With --compare, also how much the
// whole-layout picture with stand-ins differs from the one drawn in full
// (viewer/pictures.js).
// Prints each figure per run and its median over the runs.
//
//   node viewer_load_bench.js PAGE.html [RUNS] [--compare]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('../viewer/headless.js');
const { canvasPixels, pictureDifference } = require('../viewer/pictures.js');

const args = process.argv.slice(2);
const compare = args.includes('--compare');
const [page, runsText] = args.filter((arg) => arg !== '--compare');
const runs = Number(runsText || 3);
const views = [
  ['whole', null],
  ['50 %', [0.5, 0.5, 0.5]],
  ['10 %', [0.3, 0.3, 0.1]],
  ['3 %', [0.3, 0.3, 0.03]],
  ['oblique', [0.3, 0.3, 0.03, [0, 1, 1]]],
  ['grazing', [0.3, 0.3, 0.03, [0, 0.35, 1]]],
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The resident bytes of the browser's renderer and GPU processes, which
// the browser itself lists.
async function residentBytes(session) {
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  let total = 0;
  for (const { id, type } of processInfo) {
    if (type !== 'renderer' && type !== 'GPU') continue;
    try {
      const status = fs.readFileSync(`/proc/${id}/status`, 'utf8');
      total += Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024;
    } catch (error) {
      // Gone meanwhile.
    }
  }
  return total;
}

async function measureRun(browser, session) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  const tab = await context.newPage();
  await tab.addInitScript(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
    }).observe({ type: 'longtask', buffered: true });
  });
  let peak = 0;
  const sample = () => residentBytes(session).then((bytes) => { peak = Math.max(peak, bytes); }, () => {});
  const sampler = setInterval(sample, 200);
  await tab.goto(`file://${path.resolve(page)}`, { waitUntil: 'commit' });
  await tab.waitForFunction(() => window.morvaneViewer, null, { timeout: 900000, polling: 100 });
  const opened = await tab.evaluate(() => ({ ready: window.morvaneViewer.ready, error: window.morvaneViewer.error,
    at: window.morvaneViewer.readyAt || performance.now(), longestTask: window.longestTask }));
  const result = { firstFrame: opened.at, longestTask: opened.longestTask, views: {} };
  if (!opened.ready) {
    result.refused = opened.error;
  } else {
    for (const [name, share] of views) {
      result.views[name] = await tab.evaluate((frame) => {
        if (frame) window.morvaneViewer.frameShare(...frame);
        const gl = document.querySelector('#view canvas').getContext('webgl2');
        const started = performance.now();
        window.morvaneViewer.render();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        const finished = performance.now() - started;
        return { ...window.morvaneViewer.figures(), finished };
      }, share);
    }
    if (compare) {
      await tab.click('#fit');
      const detailed = await canvasPixels(tab);
      await tab.evaluate(() => window.morvaneViewer.setDetail(false));
      const whole = await canvasPixels(tab);
      result.difference = pictureDifference(detailed, whole);
    }
  }
  clearInterval(sampler);
  await sample();
  result.peakBytes = peak;
  await context.close();
  return result;
}

(async () => {
  const browser = await launch();
  const session = await browser.newBrowserCDPSession();
  const results = [];
  for (let run = 0; run < runs; ++run) {
    const result = await measureRun(browser, session);
    results.push(result);
    const views = Object.entries(result.views).map(([name, v]) =>
      `${name}: ${v.triangles} triangles, ${v.calls} calls, ${v.finished.toFixed(0)} ms`).join('; ');
    console.log(`run ${run + 1}: first frame ${result.firstFrame.toFixed(0)} ms, longest task ` +
      `${result.longestTask.toFixed(0)} ms, peak ${(result.peakBytes / 1048576).toFixed(0)} MB` +
      (result.refused ? `, refused: ${result.refused}` : `; ${views}`) +
      (result.difference ? `; pictures differ in ${result.difference.different} of ${result.difference.shown} pixels` : ''));
  }
  await browser.close();
  const name = path.basename(page);
  const bytes = fs.statSync(page).size;
  console.log(`${name}: ${(bytes / 1048576).toFixed(1)} MB; median of ${runs}: first frame ` +
    `${median(results.map((r) => r.firstFrame)).toFixed(0)} ms (${Math.min(...results.map((r) => r.firstFrame)).toFixed(0)}–` +
    `${Math.max(...results.map((r) => r.firstFrame)).toFixed(0)}), longest task ` +
    `${median(results.map((r) => r.longestTask)).toFixed(0)} ms, tab peak ` +
    `${(median(results.map((r) => r.peakBytes)) / 1048576).toFixed(0)} MB`);
  if (results[0].refused) return;
  for (const [view] of views) {
    const of = (key) => median(results.map((r) => r.views[view][key]));
    console.log(`  ${view.padEnd(8)} ${String(of('triangles')).padStart(10)} triangles ${String(of('calls')).padStart(6)} calls ` +
      `${of('choosing').toFixed(0).padStart(5)} ms choosing ${of('drawing').toFixed(0).padStart(5)} ms drawing ` +
      `${of('finished').toFixed(0).padStart(6)} ms to the last pixel`);
  }
  if (compare) {
    const shares = results.map((r) => r.difference.different / Math.max(1, r.difference.shown));
    console.log(`  stand-ins against drawn in full, whole view: ${(100 * median(shares)).toFixed(2)} % of the layout's pixels differ`);
  }
})().catch((error) => {
  console.error(`viewer_load_bench: ${error.message}`);
  process.exit(1);
});
