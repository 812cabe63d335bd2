// The viewer page draws what the screen can show: copies out of view not
// at all, copies 8 px or wider whole, smaller ones as stand-ins; and the
// tools reach every copy however it is drawn (picks, the structure tree,
// the search, the address). Pages of a small layout whose copies have
// known sizes and places, in headless Chromium.
//
//   node detail_test.js MORVANE SOURCE_DIR WORK_DIR
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('../../viewer/headless.js');
const { canvasPixels: pixels, pictureDifference } = require('../../viewer/pictures.js');
const { writeGds } = require('./small_gds.js');
const { partedTests } = require('./parts.js');

const [morvane, sourceDir, workDir] = process.argv.slice(2);
const process_ = path.join(sourceDir, 'examples', 'process.txt');
const kFullPixels = 8;

// The example's stack (nm), in µm: the bottom and top of a layer.
function layerSpan(name) {
  const text = fs.readFileSync(process_, 'utf8');
  const block = text.split('LayerStart:').find((b) => b.trim().startsWith(name));
  const value = (key) => Number(new RegExp(`${key}:\\s*(\\S+)`).exec(block)[1]);
  return [value('Height') / 1000, (value('Height') + value('Thickness')) / 1000];
}
const layerTop = (name) => layerSpan(name)[1];

// Nine BIG cells of 10 µm on Metal1 in a row below a 40 × 40 grid of
// SMALL cells of 0.4 µm on Metal2 (over a strip of Diffusion), 1 µm
// apart: the SMALL references are one instanced set, in stream order.
// TOP has a shape of its own on one layer below the row, too wide for
// 16-bit positions, so that its node is a mesh of one primitive with the
// copies under it.
const kBig = 10000;
const kSmall = 400;
const kGrid = 40;
const bigPlaces = Array.from({ length: 9 }, (_, i) => ({ x: i * 20000, y: -30000 }));
const smallPlaces = [];
for (let row = 0; row < kGrid; ++row) {
  for (let column = 0; column < kGrid; ++column) smallPlaces.push({ x: column * 1000, y: row * 1000 });
}

function writeLayout(file) {
  writeGds(file, [
    { name: 'BIG', boxes: [{ layer: 8, x0: 0, y0: 0, x1: kBig, y1: kBig }] },
    { name: 'SMALL', boxes: [{ layer: 10, x0: 0, y0: 0, x1: kSmall, y1: kSmall },
      { layer: 1, x0: 0, y0: 0, x1: kSmall, y1: kSmall / 2 }] },
    { name: 'TOP', boxes: [{ layer: 8, x0: 0, y0: -50000, x1: 180000, y1: -45000 }],
      refs: [...bigPlaces.map((p) => ({ name: 'BIG', ...p })),
      ...smallPlaces.map((p) => ({ name: 'SMALL', ...p }))] },
  ]);
}

// What is drawn whole and what as stand-ins; finding copies, by name and
// by the address; the page's tools and the labels.
const partTest = partedTests(['sizes', 'search', 'tools']);

let browser;
let pageFile;

test.before(async () => {
  fs.mkdirSync(workDir, { recursive: true });
  const layout = path.join(workDir, 'sizes.gds');
  writeLayout(layout);
  pageFile = path.join(workDir, 'sizes.html');
  execFileSync(morvane, ['-p', process_, layout, '-o', pageFile], { stdio: ['ignore', 'ignore', 'pipe'] });
  browser = await launch();
});

test.after(async () => {
  if (browser) await browser.close();
});

async function open(hash) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  const problems = [];
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.goto(`file://${pageFile}${hash || ''}`);
  await page.waitForFunction(() => window.morvaneViewer, null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => window.morvaneViewer.ready), true);
  return { page, problems, close: () => context.close() };
}

// Where each SMALL copy lies on the screen, from the bottom of its lowest
// layer to the top of its highest: its box in page pixels, from the page's
// own projection of layout points.
async function screenBoxes(page, places, size) {
  const heights = [layerSpan('Diffusion')[0], layerTop('Metal2')];
  return page.evaluate(([list, side, zs]) => list.map(({ x, y }) => {
    const corners = zs.flatMap((z) => [[0, 0], [side, 0], [0, side], [side, side]].map(([dx, dy]) =>
      window.morvaneViewer.layoutToScreen((x + dx) / 1000, (y + dy) / 1000, z)));
    const xs = corners.map((c) => c.x);
    const ys = corners.map((c) => c.y);
    return { left: Math.min(...xs), right: Math.max(...xs), top: Math.min(...ys), bottom: Math.max(...ys) };
  }), [places, size, heights]);
}

async function canvasRect(page) {
  return page.evaluate(() => {
    const rect = document.querySelector('#view canvas').getBoundingClientRect();
    return { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom };
  });
}

async function drawnWhole(page, name) {
  const sets = await page.evaluate(() => window.morvaneViewer.drawnWhole());
  return sets.filter((set) => set.name === name);
}

partTest('sizes', 'copies are drawn by their size on screen', async (t) => {
  const { page, problems, close } = await open();
  const metal2Top = layerTop('Metal2');

  await t.test('at the whole view, the 10 µm cells whole, the 0.4 µm cells as stand-ins', async () => {
    await page.click('#view-top');
    const big = await drawnWhole(page, 'BIG');
    assert.equal(big.length, bigPlaces.length);
    for (const set of big) assert.deepEqual(set.whole, [0]);
    const [small] = await drawnWhole(page, 'SMALL');
    assert.equal(small.copies, smallPlaces.length);
    assert.deepEqual(small.whole, []);
    const sizes = await screenBoxes(page, smallPlaces, kSmall);
    assert.ok(sizes.every((box) => box.right - box.left < kFullPixels), 'the small cells are not small here');
    const figures = await page.evaluate(() => window.morvaneViewer.figures());
    assert.ok(figures.standIns > 0, 'no stand-ins drawn');
    // The grid shows where it is.
    const image = await pixels(page);
    const middle = await page.evaluate((z) => window.morvaneViewer.layoutToScreen(20, 20, z), metal2Top);
    const rect = await canvasRect(page);
    const at = (Math.round(middle.y - rect.top) * image.width + Math.round(middle.x - rect.left)) * 4;
    assert.notDeepEqual([...image.data.subarray(at, at + 3)], [0x1d, 0x20, 0x26], 'the stand-ins draw nothing');
  });

  await t.test('close up, every copy in view and 8 px or wider whole, none out of view', async () => {
    // A part of the grid 6 µm wide, around its middle.
    await page.evaluate(() => {
      const box = window.morvaneViewer.bounds();
      const width = box.max[0] - box.min[0];
      const depth = box.max[2] - box.min[2];
      window.morvaneViewer.frameShare((20 - box.min[0]) / width, (20 - -box.max[2]) / depth, 6 / width);
    });
    const rect = await canvasRect(page);
    const sizes = await screenBoxes(page, smallPlaces, kSmall);
    const [small] = await drawnWhole(page, 'SMALL');
    const whole = new Set(small.whole);
    let inView = 0;
    sizes.forEach((box, copy) => {
      const inside = box.right > rect.left + 2 && box.left < rect.right - 2 &&
        box.bottom > rect.top + 2 && box.top < rect.bottom - 2;
      const outside = box.right < rect.left - 2 || box.left > rect.right + 2 ||
        box.bottom < rect.top - 2 || box.top > rect.bottom + 2;
      if (inside) {
        ++inView;
        assert.ok(box.right - box.left >= kFullPixels, `copy ${copy} is ${box.right - box.left} px wide`);
        assert.ok(whole.has(copy), `copy ${copy}, in view, is not drawn whole`);
      }
      if (outside) assert.ok(!whole.has(copy), `copy ${copy}, out of view, is drawn`);
    });
    assert.ok(inView >= 20, `only ${inView} copies in view`);
    for (const set of await drawnWhole(page, 'BIG')) assert.deepEqual(set.whole, [], 'a BIG cell out of view is drawn');
    // Every copy whole, all in view, is what a frame would draw unculled.
    const close = await page.evaluate(() => window.morvaneViewer.figures());
    await page.click('#fit');
    await page.evaluate(() => window.morvaneViewer.setDetail(false));
    const all = await page.evaluate(() => window.morvaneViewer.figures());
    await page.evaluate(() => window.morvaneViewer.setDetail(true));
    assert.ok(close.triangles < all.triangles / 4,
      `${close.triangles} triangles drawn close up, ${all.triangles} with every copy whole`);
  });

  await t.test('a click on a copy drawn as a stand-in names it', async () => {
    await page.click('#view-top');
    const copy = 40 * 7 + 13;
    const { x, y } = smallPlaces[copy];
    const at = await page.evaluate(([px, py, z]) => window.morvaneViewer.layoutToScreen(px, py, z),
      [(x + kSmall / 2) / 1000, (y + kSmall * 0.75) / 1000, metal2Top]);
    const [small] = await drawnWhole(page, 'SMALL');
    assert.deepEqual(small.whole, []);
    await page.mouse.click(at.x, at.y);
    const info = await page.locator('#info').textContent();
    assert.match(info, new RegExp(`Structure: TOP / SMALL\\[${copy}\\]`));
    assert.match(info, /Layer: Metal2/);
  });

  await t.test('hiding a structure hides its stand-ins and its picks', async () => {
    await page.click('#view-top');
    const before = await pixels(page);
    await page.locator('#tree .toggle').first().click();
    await page.locator('#tree li[data-structure="SMALL"] button', { hasText: 'hide' }).click();
    await page.waitForTimeout(200);
    const after = await pixels(page);
    const figures = await page.evaluate(() => window.morvaneViewer.figures());
    assert.equal(figures.standIns, 0);
    const middle = await page.evaluate((z) => window.morvaneViewer.layoutToScreen(20, 20, z), metal2Top);
    const rect = await canvasRect(page);
    const at = (Math.round(middle.y - rect.top) * after.width + Math.round(middle.x - rect.left)) * 4;
    assert.deepEqual([...after.data.subarray(at, at + 3)], [0x1d, 0x20, 0x26]);
    assert.notDeepEqual([...before.data.subarray(at, at + 3)], [0x1d, 0x20, 0x26]);
    await page.mouse.click(middle.x, middle.y);
    assert.equal(await page.locator('#info').textContent(), '');
    await page.click('#structures-all');
    await page.waitForTimeout(200);
    assert.ok((await page.evaluate(() => window.morvaneViewer.figures())).standIns > 0);
  });

  await t.test('the layers panel and the section act on stand-ins', async () => {
    await page.click('#view-top');
    const [small] = await drawnWhole(page, 'SMALL');
    assert.deepEqual(small.whole, []);
    const rect = await canvasRect(page);
    const centres = await page.evaluate(([list, half, z]) => list.map(({ x, y }) =>
      window.morvaneViewer.layoutToScreen((x + half) / 1000, (y + half) / 1000, z)), [smallPlaces, kSmall / 2, metal2Top]);
    const colourAt = (image, { x, y }) => {
      const at = (Math.round(y - rect.top) * image.width + Math.round(x - rect.left)) * 4;
      return [...image.data.subarray(at, at + 3)];
    };
    const isBackground = (colour) => colour.every((value, c) => Math.abs(value - [0x1d, 0x20, 0x26][c]) <= 2);
    const all = await pixels(page);
    const metal2 = page.locator('#layers .layer', { hasText: 'Metal2' }).locator('input[type=checkbox]');
    await metal2.uncheck();
    const withoutMetal2 = await pixels(page);
    await metal2.check();
    const changed = centres.filter((at) => colourAt(all, at).some((v, c) => Math.abs(v - colourAt(withoutMetal2, at)[c]) > 8));
    assert.ok(changed.length > centres.length / 2, `only ${changed.length} of ${centres.length} copies changed`);
    // A cut at x = 18 µm keeps what lies at smaller x.
    const bounds = await page.evaluate(() => window.morvaneViewer.bounds());
    await page.check('input[name=section][value=x]');
    await page.locator('#section-at').fill(String((18 - bounds.min[0]) / (bounds.max[0] - bounds.min[0])));
    const cut = await pixels(page);
    await page.check('input[name=section][value=off]');
    smallPlaces.forEach(({ x }, copy) => {
      if (x > 19000) assert.ok(isBackground(colourAt(cut, centres[copy])), `copy ${copy} beyond the cut is drawn`);
      if (x < 16000) assert.ok(!isBackground(colourAt(cut, centres[copy])), `copy ${copy} before the cut is gone`);
    });
  });

  await t.test('the stand-ins look like the copies drawn in full', async () => {
    await page.click('#fit');
    const detailed = await pixels(page);
    await page.evaluate(() => window.morvaneViewer.setDetail(false));
    const full = await pixels(page);
    await page.evaluate(() => window.morvaneViewer.setDetail(true));
    const { shown, different } = pictureDifference(detailed, full);
    assert.ok(shown > 2000, `only ${shown} pixels show the layout`);
    assert.ok(different <= shown * 0.05, `${different} of ${shown} pixels differ`);
  });

  assert.deepEqual(problems, []);
  await close();
});

partTest('search', 'the search finds structures by name and marks every copy', async () => {
  const { page, problems, close } = await open();
  for (const [typed, listed] of [['sma', ['SMALL']], ['*', ['SMALL', 'BIG', 'TOP']], ['?IG', ['BIG']], ['nothing', []]]) {
    await page.fill('#search', typed);
    await page.waitForTimeout(300);
    const names = await page.locator('#search-results .match').evaluateAll((rows) => rows.map((row) => row.dataset.name));
    assert.deepEqual(names, listed, typed);
  }
  await page.fill('#search', 'small');
  await page.waitForTimeout(300);
  const row = page.locator('#search-results .match').first();
  assert.match(await row.textContent(), /SMALL.*×1,600/);
  await page.click('#view-top');
  // Zoomed far away from the grid first: the search frames it again.
  await page.evaluate(() => window.morvaneViewer.frameShare(0.95, 0.05, 0.01));
  await row.click();
  assert.equal(await page.evaluate(() => window.morvaneViewer.marked()), smallPlaces.length);
  const rect = await canvasRect(page);
  const corners = await screenBoxes(page, [smallPlaces[0], smallPlaces[smallPlaces.length - 1]], kSmall);
  for (const box of corners) {
    assert.ok(box.left >= rect.left && box.right <= rect.right && box.top >= rect.top && box.bottom <= rect.bottom,
      `a corner copy lies outside the view: ${JSON.stringify(box)}`);
  }
  await page.fill('#search', 'nothing here');
  await page.waitForTimeout(300);
  assert.match(await page.locator('#search-results').textContent(), /no structure or text of that name/);
  assert.deepEqual(problems, []);
  await close();
});

partTest('search', 'the address keeps the layers turned off, the section and the height', async () => {
  const first = await open();
  await first.page.locator('#layers .layer', { hasText: 'Metal2' }).locator('input[type=checkbox]').uncheck();
  await first.page.check('input[name=section][value=y]');
  await first.page.locator('#section-at').fill('0.3');
  await first.page.locator('#exaggeration').fill('4');
  // The address is written a moment after the view stops changing, later
  // still on a busy machine.
  await first.page.waitForFunction(() => /[#&]section=y,0\.3(,|&|$)/.test(location.hash) &&
    /[#&]height=4(&|$)/.test(location.hash) && /[#&]off=/.test(location.hash));
  const hash = await first.page.evaluate(() => location.hash);
  assert.deepEqual(first.problems, []);
  await first.close();

  const second = await open(hash);
  const { page } = second;
  assert.equal(await page.locator('#layers .layer', { hasText: 'Metal2' }).locator('input[type=checkbox]').isChecked(), false);
  assert.equal(await page.locator('#layers .layer', { hasText: 'Metal1' }).locator('input[type=checkbox]').isChecked(), true);
  assert.equal(await page.locator('input[name=section][value=y]').isChecked(), true);
  assert.equal(Number(await page.locator('#section-at').inputValue()), 0.3);
  assert.equal(await page.locator('#exaggeration-value').textContent(), '4');
  assert.deepEqual(second.problems, []);
  await second.close();

  // A view no camera can take is left for the page's own.
  for (const bad of ['#view=1e308,1e308,-1e308,0,0,0', '#view=1,2,3,1,2,3', '#view=a,b,c,d,e,f&off=x,99,-1&section=z,2']) {
    const opened = await open(bad);
    const bounds = await opened.page.evaluate(() => window.morvaneViewer.bounds());
    assert.ok(bounds.min.every(Number.isFinite) && bounds.max.every(Number.isFinite), bad);
    assert.ok(await opened.page.locator('#layers .layer input[type=checkbox]:checked').count() > 0, bad);
    assert.deepEqual(opened.problems, [], bad);
    await opened.close();
  }
});

partTest('tools', 'the page\'s tools act on every copy and keep the layout in view', async (t) => {
  const { page, problems, close } = await open();
  const rect = await canvasRect(page);
  const inView = (box) => box.left >= rect.left - 1 && box.right <= rect.right + 1 &&
    box.top >= rect.top - 1 && box.bottom <= rect.bottom + 1;

  await t.test('the top view fills the view with the layout\'s plan', async () => {
    await page.click('#view-top');
    const ends = await screenBoxes(page, [bigPlaces[0], bigPlaces[bigPlaces.length - 1]], kBig);
    assert.ok(ends.every(inView), JSON.stringify(ends));
    const across = ends[1].right - ends[0].left;
    assert.ok(across > 0.85 * (rect.right - rect.left), `the layout spans ${across} of ${rect.right - rect.left} px`);
  });

  await t.test('alone shows every copy of the structure, framed, and nothing else', async () => {
    await page.click('#view-top');
    await page.evaluate(() => window.morvaneViewer.frameShare(0.95, 0.05, 0.01));
    await page.locator('#tree .toggle').first().click();
    await page.locator('#tree li[data-structure="SMALL"] button', { hasText: 'alone' }).click();
    await page.waitForTimeout(300);
    const corners = await screenBoxes(page, [smallPlaces[0], smallPlaces[smallPlaces.length - 1]], kSmall);
    assert.ok(corners.every(inView), JSON.stringify(corners));
    for (const set of await drawnWhole(page, 'BIG')) assert.deepEqual(set.whole, []);
    // Every copy shows where it is.
    const image = await pixels(page);
    const centres = await page.evaluate(([list, half, z]) => list.map(({ x, y }) =>
      window.morvaneViewer.layoutToScreen((x + half) / 1000, (y + half) / 1000, z)), [smallPlaces, kSmall / 2, layerTop('Metal2')]);
    const blank = centres.filter(({ x, y }) => {
      const at = (Math.round(y - rect.top) * image.width + Math.round(x - rect.left)) * 4;
      return [0x1d, 0x20, 0x26].every((value, c) => Math.abs(image.data[at + c] - value) <= 2);
    });
    assert.equal(blank.length, 0, `${blank.length} of ${centres.length} copies are not drawn`);
    await page.click('#structures-all');
    await page.waitForTimeout(300);
  });

  await t.test('the exploded view lifts the drawn layers evenly and keeps them in view', async () => {
    await page.click('#view-front');
    const spans = ['Diffusion', 'Poly', 'Contact', 'Metal1', 'Via1', 'Metal2', 'Text'].map(layerSpan);
    const stack = Math.max(...spans.map(([, top]) => top)) - Math.min(...spans.map(([bottom]) => bottom));
    await page.locator('#explode').fill('1');
    const bounds = await page.evaluate(() => window.morvaneViewer.bounds());
    // Diffusion, Metal1 and Metal2 are drawn: Metal2 is the third of them.
    const expected = layerTop('Metal2') + 2 * 0.3 * stack;
    assert.ok(Math.abs(bounds.max[1] - expected) < 1e-3, `top at ${bounds.max[1]}, not ${expected}`);
    const corners = await page.evaluate(([min, max]) => [0, 1, 2, 3, 4, 5, 6, 7].map((i) => {
      const point = [i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]];
      // Scene axes to layout ones: x, -z, y.
      return window.morvaneViewer.layoutToScreen(point[0], -point[2], point[1]);
    }), [bounds.min, bounds.max]);
    for (const corner of corners) assert.ok(inView({ left: corner.x, right: corner.x, top: corner.y, bottom: corner.y }), JSON.stringify(corner));
    await page.locator('#explode').fill('0');
  });

  await t.test('measuring\'s markers go when measuring is turned off', async () => {
    await page.click('#view-top');
    const before = await pixels(page);
    await page.click('#measure');
    for (const place of [bigPlaces[1], bigPlaces[4]]) {
      const at = await page.evaluate(([x, y, z]) => window.morvaneViewer.layoutToScreen(x, y, z),
        [(place.x + kBig / 2) / 1000, (place.y + kBig / 2) / 1000, layerTop('Metal1')]);
      await page.mouse.click(at.x, at.y);
    }
    assert.match(await page.locator('#measure-result').textContent(), /^60\.0\d* µm/);
    const measuring = await pixels(page);
    await page.click('#measure');
    const after = await pixels(page);
    assert.ok(!measuring.data.equals(before.data), 'the markers draw nothing');
    assert.ok(after.data.equals(before.data), 'markers are left after measuring is turned off');
  });

  assert.deepEqual(problems, []);
  await close();
});

partTest('tools', 'text labels never cover one another, and zooming in shows more of them', async () => {
  // A 20 × 20 grid of texts 0.5 µm apart over a box: far more labels than
  // fit side by side at the whole view.
  const texts = [];
  for (let i = 0; i < 400; ++i) texts.push({ layer: 63, x: (i % 20) * 500, y: Math.floor(i / 20) * 500, string: `net${i}` });
  const layout = path.join(workDir, 'labels.gds');
  writeGds(layout, [{ name: 'TOP', boxes: [{ layer: 8, x0: 0, y0: 0, x1: 10000, y1: 10000 }], texts }]);
  const file = path.join(workDir, 'labels.html');
  execFileSync(morvane, ['-p', process_, layout, '-o', file], { stdio: ['ignore', 'ignore', 'pipe'] });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.goto(`file://${file}`);
  await page.waitForFunction(() => window.morvaneViewer, null, { timeout: 60000 });
  await page.check('#labels-on');
  const shown = async () => page.evaluate(() => {
    window.morvaneViewer.render();
    return [...document.querySelectorAll('#labels .label')].filter((label) => !label.hidden)
      .map((label) => { const r = label.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; });
  });
  await page.click('#view-top');
  const whole = await shown();
  assert.ok(whole.length >= 5 && whole.length < 400, `${whole.length} labels shown at the whole view`);
  whole.forEach((a, i) => whole.slice(i + 1).forEach((b) => {
    const overlap = a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
    assert.ok(!overlap, `labels overlap: ${a} and ${b}`);
  }));
  await page.evaluate(() => window.morvaneViewer.frameShare(0.5, 0.5, 0.25));
  const closer = await shown();
  assert.ok(closer.length > whole.length / 2, `${closer.length} labels close up, ${whole.length} at the whole view`);
  const density = (labels, share) => labels.length / share;
  assert.ok(density(closer, 0.25 * 0.25) > density(whole, 1), 'zooming in shows no more of the texts');
  assert.deepEqual(problems, []);
  await context.close();
});
