// The viewer page in a real browser: pages that morvane writes from the
// example and from corpus layouts, opened from file:// in headless
// Chromium with the network blocked, driven by clicks and read back from
// the DOM and the canvas's pixels.
//
//   node viewer_test.js MORVANE SOURCE_DIR CORPUS_DIR WORK_DIR [SCREENSHOT.png]
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('../../viewer/headless.js');
const { writeGds } = require('./small_gds.js');
const { canvasPixels: pixels } = require('../../viewer/pictures.js');
const { partedTests } = require('./parts.js');

const [morvane, sourceDir, corpusDir, workDir, screenshot] = process.argv.slice(2);
const corpusPages = ['kl_arefs.gds', 'gf180_addf_1.gds', 'ihp_sg13g2_stdcell.gds'];
const background = [0x1d, 0x20, 0x26];

function writePage(layout, name, extra) {
  const page = path.join(workDir, name);
  execFileSync(morvane, [...(extra || []), layout, '-o', page], { stdio: ['ignore', 'ignore', 'pipe'] });
  return page;
}

// The example's page with its configuration, written once for the tests
// that open it.
let examplePage;
function theExamplePage() {
  if (!examplePage) {
    examplePage = writePage(path.join(sourceDir, 'examples', 'example.gds'), 'example.html',
      ['-c', path.join(sourceDir, 'examples', 'scene.txt')]);
  }
  return examplePage;
}

// The example page's tools; pages of other layouts and other options;
// the compressed page against the plain one; corpus pages.
const partTest = partedTests(['example', 'layouts', 'compressed', 'corpus']);

// The example's stack, as examples/process.txt gives it (nm), in µm.
function layerTop(name) {
  const text = fs.readFileSync(path.join(sourceDir, 'examples', 'process.txt'), 'utf8');
  const block = text.split('LayerStart:').find((b) => b.trim().startsWith(name));
  const value = (key) => Number(new RegExp(`${key}:\\s*(\\S+)`).exec(block)[1]);
  return (value('Height') + value('Thickness')) / 1000;
}

let browser;

test.before(async () => {
  fs.mkdirSync(workDir, { recursive: true });
  browser = await launch();
});

test.after(async () => {
  if (browser) await browser.close();
});

// Opens a page with every request that is not a local file refused and
// every console error, page error and failed request recorded.
async function open(file, hash) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  const problems = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:')) return route.continue();
    problems.push(`request to ${url}`);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`failed request: ${request.url()}`));
  await page.goto(`file://${file}${hash || ''}`);
  await page.waitForFunction(() => window.morvaneViewer, null, { timeout: 60000 });
  const state = await page.evaluate(() => ({ ...window.morvaneViewer }));
  assert.equal(state.ready, true, `the page did not show its scene: ${state.error}`);
  return { page, problems, close: () => context.close() };
}


function isBackground(image, x, y) {
  const at = (Math.round(y) * image.width + Math.round(x)) * 4;
  return background.every((value, i) => Math.abs(image.data[at + i] - value) <= 2);
}

function differs(a, b, x, y) {
  const at = (y * a.width + x) * 4;
  return [0, 1, 2].some((i) => Math.abs(a.data[at + i] - b.data[at + i]) > 2);
}

async function screen(page, x, y, z) {
  return page.evaluate(([px, py, pz]) => window.morvaneViewer.layoutToScreen(px, py, pz), [x, y, z]);
}

async function info(page, x, y, z) {
  const at = await screen(page, x, y, z);
  await page.mouse.click(at.x, at.y);
  return page.locator('#info').textContent();
}

async function layerRow(page, name) {
  return page.locator('#layers .layer', { hasText: name });
}

partTest('example', 'the example page', async (t) => {
  const file = theExamplePage();
  const { page, problems, close } = await open(file);
  const metal1Top = layerTop('Metal1');
  const metal2Top = layerTop('Metal2');

  await t.test('draws the layout', async () => {
    const image = await pixels(page);
    let drawn = 0;
    for (let i = 0; i < image.data.length; i += 4 * 7) {
      if (!isBackground(image, (i / 4) % image.width, Math.floor(i / 4 / image.width))) ++drawn;
    }
    assert.ok(drawn > image.width * image.height / 7 / 20, `only ${drawn} sampled pixels drawn`);
  });

  await t.test('a layer turned off changes the pixels where it is drawn, and only there', async () => {
    await page.click('#view-top');
    const all = await pixels(page);
    await (await layerRow(page, 'Metal2')).locator('button').click();
    const metal2Only = await pixels(page);
    await page.click('#layers-all-on');
    await (await layerRow(page, 'Metal2')).locator('input[type=checkbox]').uncheck();
    const withoutMetal2 = await pixels(page);
    await (await layerRow(page, 'Metal2')).locator('input[type=checkbox]').check();
    let changed = 0;
    let changedOutside = 0;
    for (let y = 2; y < all.height - 2; ++y) {
      for (let x = 2; x < all.width - 2; ++x) {
        if (!differs(all, withoutMetal2, x, y)) continue;
        ++changed;
        // Metal2 drawn here or beside (edges are smoothed).
        let near = false;
        for (let dy = -2; dy <= 2 && !near; ++dy) {
          for (let dx = -2; dx <= 2 && !near; ++dx) near = !isBackground(metal2Only, x + dx, y + dy);
        }
        if (!near) ++changedOutside;
      }
    }
    assert.ok(changed > 500, `only ${changed} pixels changed`);
    assert.equal(changedOutside, 0, `${changedOutside} pixels changed where Metal2 is not drawn`);
    // The bus across the top cell is Metal2.
    const bus = await screen(page, 3.0, 2.6, metal2Top);
    assert.ok(differs(all, withoutMetal2, Math.round(bus.x), Math.round(bus.y)));
    // At opacity 0 an opaque layer shows what lies below it, as if
    // turned off.
    const via = await layerRow(page, 'Via1');
    await via.locator('input[type=checkbox]').uncheck();
    const withoutVia = await pixels(page);
    await via.locator('input[type=checkbox]').check();
    await via.locator('input[type=range]').fill('0');
    const clear = await pixels(page);
    await via.locator('input[type=range]').fill('1');
    let unlike = 0;
    for (let y = 0; y < all.height; ++y) {
      for (let x = 0; x < all.width; ++x) if (differs(clear, withoutVia, x, y)) ++unlike;
    }
    assert.equal(unlike, 0, `${unlike} pixels differ between opacity 0 and the layer turned off`);
  });

  await t.test('a click names the structure path, the layer and the point', async () => {
    await page.click('#view-top');
    // Inside the Metal1 ring of the inverter's input: the array's copy in
    // column 2, row 1 at (2.4, 5.2), and the copy reflected and turned by
    // 90 degrees at (3.5, 0), where the same point lies at (0.75, 0.14).
    const arrayed = await info(page, 2.4 + 0.14, 5.2 + 0.75, metal1Top);
    assert.match(arrayed, /Structure: DEMO \/ INV\[2,1\]/);
    assert.match(arrayed, /Layer: Metal1 \(GDS 8\/\*\)/);
    const [x, y] = /x (\S+) µm, y (\S+) µm/.exec(arrayed).slice(1).map(Number);
    assert.ok(Math.abs(x - 2.54) < 0.03 && Math.abs(y - 5.95) < 0.03, arrayed);
    const turned = await info(page, 3.5 + 0.75, 0.14, metal1Top);
    assert.match(turned, /Structure: DEMO \/ INV\n/);
    assert.match(turned, /Layer: Metal1/);
    const bus = await info(page, 3.0, 2.6, metal2Top);
    assert.match(bus, /Structure: DEMO\n/);
    assert.match(bus, /Layer: Metal2 \(GDS 10\/\*\)/);
    // Texts are named on their labels, and by a click on their anchor.
    await page.check('#labels-on');
    await page.locator('.label', { hasText: /^bus$/ }).click();
    assert.match(await page.locator('#info').textContent(), /Text: "bus"[\s\S]*Structure: DEMO\n/);
    // With the labels off, a click at a text's anchor names what lies under
    // the cursor, as it does with the texts' layer turned off.
    await page.uncheck('#labels-on');
    const label = await info(page, 0.325, 0.925, layerTop('Text'));
    assert.doesNotMatch(label, /Text:/);
    await (await layerRow(page, 'Text')).locator('input[type=checkbox]').uncheck();
    assert.equal(await info(page, 0.325, 0.925, layerTop('Text')), label);
    await (await layerRow(page, 'Text')).locator('input[type=checkbox]').check();
  });

  await t.test('the section plane removes what lies beyond it', async () => {
    await page.click('#view-top');
    const before = await pixels(page);
    const near = await screen(page, 1.0, 2.6, metal2Top);
    const far = await screen(page, 6.0, 2.6, metal2Top);
    assert.ok(!isBackground(before, near.x, near.y) && !isBackground(before, far.x, far.y));
    await page.check('input[name=section][value=x]');
    await page.locator('#section-at').fill('0.5');
    const cutAt = Number(/x = (\S+) µm/.exec(await page.locator('#section-value').textContent())[1]);
    assert.ok(cutAt > 1.0 && cutAt < 6.0, `cut at ${cutAt}`);
    const after = await pixels(page);
    assert.ok(!isBackground(after, near.x, near.y), 'the side kept is gone');
    assert.ok(isBackground(after, far.x, far.y), 'the side beyond the plane is still drawn');
    // A click beyond the plane finds nothing there.
    assert.doesNotMatch(await info(page, 6.0, 2.6, metal2Top), /Metal2/);
    // Dragging the plane's handle moves the cut to the pointer, at the
    // handle's level: half-way up the stack.
    const handle = await screen(page, cutAt, 2.6, metal2Top / 2);
    const target = await screen(page, 2.0, 2.6, metal2Top / 2);
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(target.x, target.y, { steps: 5 });
    await page.mouse.up();
    const draggedTo = Number(/x = (\S+) µm/.exec(await page.locator('#section-value').textContent())[1]);
    assert.ok(Math.abs(draggedTo - 2.0) < 0.03, `dragged to ${draggedTo}`);
    const between = await screen(page, 3.0, 2.6, metal2Top);
    assert.ok(isBackground(await pixels(page), between.x, between.y), 'the dragged cut left x = 3 drawn');
    await page.locator('#section-at').fill('0.5');
    await page.check('#section-flip');
    const flipped = await pixels(page);
    assert.ok(isBackground(flipped, near.x, near.y) && !isBackground(flipped, far.x, far.y));
    await page.uncheck('#section-flip');
    await page.check('input[name=section][value=off]');
  });

  await t.test('the exploded view lifts each layer by its place in the stack', async () => {
    await page.click('#view-front');
    const drawnRows = (image) => {
      const rows = [];
      for (let y = 0; y < image.height; ++y) {
        for (let x = 0; x < image.width; x += 2) {
          if (!isBackground(image, x, y)) {
            rows.push(y);
            break;
          }
        }
      }
      return rows;
    };
    const alone = async (name) => {
      await (await layerRow(page, name)).locator('button').click();
      return pixels(page);
    };
    const diffusion = await alone('Diffusion');
    const metal2 = await alone('Metal2');
    await page.locator('#explode').fill('1');
    const diffusionExploded = await alone('Diffusion');
    const metal2Exploded = await alone('Metal2');
    // The bottom layer stays; the top one rises on the screen.
    assert.deepEqual(drawnRows(diffusionExploded), drawnRows(diffusion));
    const top = (image) => Math.min(...drawnRows(image));
    assert.ok(top(metal2Exploded) < top(metal2) - 20, `${top(metal2Exploded)} vs ${top(metal2)}`);
    // A click on the lifted layer still reports its own height.
    const rows = drawnRows(metal2Exploded);
    const y = rows[Math.floor(rows.length / 2)];
    let x = 0;
    while (isBackground(metal2Exploded, x, y)) ++x;
    await page.mouse.click(x + 3, y);
    const named = await page.locator('#info').textContent();
    assert.match(named, /Layer: Metal2/);
    const height = Number(/height (\S+) µm/.exec(named)[1]);
    assert.ok(height >= layerTop('Via1') - 0.01 && height <= metal2Top + 0.01, named);
    await page.locator('#explode').fill('0');
    await page.click('#layers-all-on');
  });

  await t.test('a measurement between two points gives their distance in µm', async () => {
    await page.click('#view-top');
    await page.click('#measure');
    for (const x of [1.0, 6.0]) {
      const at = await screen(page, x, 2.6, metal2Top);
      await page.mouse.click(at.x, at.y);
    }
    const result = await page.locator('#measure-result').textContent();
    const distance = Number(/^(\S+) µm/.exec(result)[1]);
    assert.ok(Math.abs(distance - 5.0) < 0.03, result);
    assert.match(result, /dz 0\.0000?\)/);
    await page.click('#measure');
  });

  await t.test('the structure tree holds the hierarchy with copy counts', async () => {
    const top = page.locator('#tree li[data-structure=DEMO]');
    await top.locator('.toggle').first().click();
    const inverter = top.locator('li[data-structure=INV]');
    assert.equal(await inverter.getAttribute('data-copies'), '11');
    await inverter.locator('.toggle').first().click();
    const contact = inverter.locator('li[data-structure=CONT]');
    assert.equal(await contact.getAttribute('data-copies'), '6');
    assert.match(await contact.locator('.name').getAttribute('title'), /^66 copies/);
    // Hiding the contacts hides all 66 of them: a contact's place shows
    // what lies below it.
    await page.click('#view-top');
    const before = await pixels(page);
    await contact.locator('button', { hasText: 'hide' }).click();
    const after = await pixels(page);
    const contactAt = await screen(page, 2.4 + 1.2 + 0.25, 5.2 + 0.4, layerTop('Contact'));
    assert.ok(differs(before, after, Math.round(contactAt.x), Math.round(contactAt.y)));
    await page.click('#structures-all');
  });

  await t.test('Save PNG saves the view as drawn', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-png')]);
    assert.equal(download.suggestedFilename(), 'DEMO.png');
    const png = fs.readFileSync(await download.path());
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    const canvas = await page.evaluate(() => {
      const c = document.querySelector('#view canvas');
      return [c.width, c.height];
    });
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], canvas);
  });

  await t.test('the address keeps the view', async () => {
    const earlier = await page.evaluate(() => location.hash);
    await page.click('#view-iso');
    await page.locator('#exaggeration').fill('3');
    await page.waitForFunction((old) => location.hash !== old && location.hash.includes('height=3'), earlier);
    const hash = await page.evaluate(() => location.hash);
    const where = await screen(page, 3.0, 2.6, metal2Top);
    const again = await open(file, hash);
    const there = await screen(again.page, 3.0, 2.6, metal2Top);
    assert.ok(Math.abs(where.x - there.x) < 1 && Math.abs(where.y - there.y) < 1, `${hash}`);
    await again.close();
  });

  // The README's picture: labels on, the hierarchy open, a copy named.
  if (screenshot) {
    await page.click('#view-scene');
    await page.click('#fit');
    await page.locator('#exaggeration').fill('2');
    await page.check('#labels-on');
    const inverter = page.locator('#tree li[data-structure=INV] .toggle').first();
    if (await inverter.textContent() === '▸') await inverter.click();
    await info(page, 2.4 + 0.14, 5.2 + 0.75, metal1Top);
    await page.evaluate(() => window.morvaneViewer.render());
    await page.screenshot({ path: screenshot });
  }

  assert.deepEqual(problems, []);
  await close();
});

partTest('layouts', 'arrays written copy by copy are named alike', async () => {
  const file = writePage(path.join(sourceDir, 'examples', 'example.gds'), 'expanded.html',
    ['-c', path.join(sourceDir, 'examples', 'scene.txt'), '--expand-arrays']);
  const { page, problems, close } = await open(file);
  await page.click('#view-top');
  const arrayed = await info(page, 2.4 + 0.14, 5.2 + 0.75, layerTop('Metal1'));
  assert.match(arrayed, /Structure: DEMO \/ INV\[2,1\]\nLayer: Metal1/);
  const top = page.locator('#tree li[data-structure=DEMO]');
  await top.locator('.toggle').first().click();
  assert.equal(await top.locator('li[data-structure=INV]').getAttribute('data-copies'), '11');
  assert.deepEqual(problems, []);
  await close();
});

partTest('layouts', 'repeated single references are one set, each copy named by its place', async () => {
  // Twenty copies of TAP in a row, all alike, and one turned by 90 degrees,
  // which stays a node of its own.
  const layout = path.join(workDir, 'row.gds');
  const copies = Array.from({ length: 20 }, (_, i) => ({ name: 'TAP', x: 1000 * i, y: 0 }));
  writeGds(layout, [
    { name: 'TAP', boxes: [{ layer: 8, x0: 0, y0: 0, x1: 400, y1: 400 }] },
    { name: 'ROW', refs: [...copies, { name: 'TAP', x: 0, y: 2000, angle: 90 }] },
  ]);
  const file = writePage(layout, 'row.html', ['-c', path.join(sourceDir, 'examples', 'scene.txt')]);
  const { page, problems, close } = await open(file);
  await page.click('#view-top');
  const metal1Top = layerTop('Metal1');
  assert.match(await info(page, 7.2, 0.2, metal1Top), /Structure: ROW \/ TAP\[7\]\nLayer: Metal1/);
  assert.match(await info(page, 19.2, 0.2, metal1Top), /Structure: ROW \/ TAP\[19\]\n/);
  assert.match(await info(page, -0.2, 2.2, metal1Top), /Structure: ROW \/ TAP\n/);
  const top = page.locator('#tree li[data-structure=ROW]');
  await top.locator('.toggle').first().click();
  assert.equal(await top.locator('li[data-structure=TAP]').getAttribute('data-copies'), '21');
  assert.deepEqual(problems, []);
  await close();
});

partTest('layouts', 'a set drawn in pieces, for its floats, names each copy by its place', async () => {
  // Forty copies of TAP in a row 2 mm long: too far for one set's float
  // translations, so the scene draws them in pieces, each its own node.
  const layout = path.join(workDir, 'long-row.gds');
  const copies = Array.from({ length: 40 }, (_, i) => ({ name: 'TAP', x: 50000 * i, y: 0 }));
  writeGds(layout, [
    { name: 'TAP', boxes: [{ layer: 8, x0: 0, y0: 0, x1: 40000, y1: 40000 }] },
    { name: 'ROW', refs: copies },
  ]);
  const config = ['-c', path.join(sourceDir, 'examples', 'scene.txt')];
  const pieces = glbDocument(writePage(layout, 'long-row.glb', config)).nodes.filter((node) =>
    node.extras && node.extras.copyBlocks);
  assert.ok(pieces.length > 1, `${pieces.length} pieces`);
  const file = writePage(layout, 'long-row.html', config);
  const { page, problems, close } = await open(file);
  await page.click('#view-top');
  const metal1Top = layerTop('Metal1');
  for (const copy of [0, 27, 39]) {
    const named = await info(page, 50 * copy + 20, 20, metal1Top);
    assert.match(named, new RegExp(`Structure: ROW / TAP\\[${copy}\\]\n`));
  }
  assert.deepEqual(problems, []);
  await close();
});

partTest('layouts', 'structures and texts are shown under the names the stream gives them', async () => {
  // Names that were once cleaned alike, markup, quotes and UTF-8 bytes; each
  // structure a box of its own width in a row of its own.
  const written = ['CELL$1', 'CELL_1', 'my <b>cell</b> "q"', 'z\xC3\xA9ro'];
  const shown = ['CELL$1', 'CELL_1', 'my <b>cell</b> "q"', 'zéro'];
  const layout = path.join(workDir, 'names.gds');
  writeGds(layout, [
    ...written.map((name, i) => ({ name, boxes: [{ layer: 8, x0: 0, y0: 0, x1: 1000 * (i + 1), y1: 400 }] })),
    { name: 'TOP', refs: written.map((name, i) => ({ name, x: 0, y: 1000 * i })),
      texts: [{ layer: 63, x: 2000, y: 1700, string: 'in<i>put</i> $\xC2\xB5' }] },
  ]);
  const file = writePage(layout, 'names.html', ['-c', path.join(sourceDir, 'examples', 'scene.txt')]);
  const { page, problems, close } = await open(file);
  await page.click('#view-top');
  const metal1Top = layerTop('Metal1');
  for (const [i, name] of shown.entries()) {
    // Beyond the narrower boxes, so that only this structure is under the point.
    assert.equal((await info(page, i + 0.5, i + 0.2, metal1Top)).split('\n')[0], `Structure: TOP / ${name}`);
  }
  const top = page.locator('#tree li[data-structure=TOP]');
  await top.locator('.toggle').first().click();
  const listed = await top.locator('li .name').allTextContents();
  assert.deepEqual(listed, shown);
  await page.check('#labels-on');
  await page.locator('.label', { hasText: 'in<i>put</i> $µ' }).click();
  assert.match(await page.locator('#info').textContent(), /^Text: "in<i>put<\/i> \$µ"/);
  assert.deepEqual(problems, []);
  await close();
});

partTest('layouts', 'a damaged scene is reported on the page, not left blank', async () => {
  const good = fs.readFileSync(theExamplePage(), 'utf8');
  const opening = '<script id="morvane-scene" type="application/octet-stream">';
  assert.ok(good.includes(opening));
  // The glTF header's magic, version and length, zeroed.
  const at = good.indexOf(opening) + opening.length;
  const file = path.join(workDir, 'damaged.html');
  fs.writeFileSync(file, good.slice(0, at) + 'A'.repeat(12) + good.slice(at + 12));
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`file://${file}`);
  await page.waitForFunction(() => window.morvaneViewer, null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => window.morvaneViewer.ready), false);
  assert.match(await page.locator('#status .message').textContent(), /^The scene cannot be shown: \S/);
  assert.ok(await page.locator('#status').isVisible());
  await context.close();
});

partTest('layouts', 'a scene over the memory budget is refused with its figures, before anything is built', async () => {
  const example = path.join(sourceDir, 'examples', 'example.gds');
  const extra = ['-c', path.join(sourceDir, 'examples', 'scene.txt'), '--expand-arrays'];
  const file = writePage(example, 'over-budget.html', extra);
  // The page holds the scene --compress writes.
  const glb = path.join(workDir, 'over-budget.glb');
  execFileSync(morvane, [...extra, '--compress', example, '-o', glb], { stdio: ['ignore', 'ignore', 'pipe'] });
  const bytes = fs.readFileSync(glb);
  const nodes = JSON.parse(bytes.subarray(20, 20 + bytes.readUInt32LE(12)).toString('utf8')).nodes.length;
  for (const [budget, refused] of [[65536, true], [1e12, false]]) {
    const context = await browser.newContext();
    await context.addInitScript((value) => { window.morvaneMemoryBudget = value; }, budget);
    const page = await context.newPage();
    const problems = [];
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('crash', () => problems.push('the page crashed'));
    await page.goto(`file://${file}`);
    await page.waitForFunction(() => window.morvaneViewer, null, { timeout: 60000 });
    assert.equal(await page.evaluate(() => window.morvaneViewer.ready), !refused, `budget ${budget}`);
    if (refused) {
      const message = await page.locator('#status .message').textContent();
      assert.match(message, new RegExp(`^[^:]+: ${nodes} nodes, [\\d,]+ placed copies, [\\d,]+ triangles drawn and [\\d.]+ MB of meshes ` +
        'need about [\\d.]+ MB, more than the 0\\.1 MB a tab can safely hold\\. .*morvane --depth N.*morvane --top STRUCTURE'));
      assert.ok(await page.locator('#status').isVisible());
      assert.ok(await page.locator('#progress').isHidden());
      assert.equal(await page.locator('#view canvas').count(), 0, 'three.js was set up for a refused scene');
    }
    assert.deepEqual(problems, [], `budget ${budget}`);
    await context.close();
  }
});

// The JSON chunk of a .glb.
function glbDocument(file) {
  const bytes = fs.readFileSync(file);
  return JSON.parse(bytes.subarray(20, 20 + bytes.readUInt32LE(12)).toString('utf8'));
}

function sampledDifference(plain, compressed) {
  let drawn = 0;
  let different = 0;
  for (let y = 0; y < plain.height; y += 3) {
    for (let x = 0; x < plain.width; x += 3) {
      if (!isBackground(plain, x, y)) ++drawn;
      if (differs(plain, compressed, x, y)) ++different;
    }
  }
  return { drawn, different };
}

// A page that carries the scene as it is, not gzipped nor compressed: the
// page as an earlier morvane wrote it, from this morvane's page and .glb.
function writeUncompressedPage(layout, name, extra) {
  const page = writePage(layout, name, extra);
  const glb = path.join(workDir, name.replace(/\.html$/, '.glb'));
  execFileSync(morvane, [...extra, layout, '-o', glb], { stdio: ['ignore', 'ignore', 'pipe'] });
  const opening = '<script id="morvane-scene" type="application/octet-stream">';
  const text = fs.readFileSync(page, 'utf8');
  const from = text.indexOf(opening) + opening.length;
  const to = text.indexOf('</script>', from);
  fs.writeFileSync(page, text.slice(0, from) + fs.readFileSync(glb).toString('base64') + text.slice(to));
  return page;
}

partTest('compressed', 'a compressed page, its positions quantised, draws what the plain scene draws', async () => {
  const example = path.join(sourceDir, 'examples', 'example.gds');
  const configuration = ['-c', path.join(sourceDir, 'examples', 'scene.txt')];
  // The scene the compressed page carries stores positions as integers,
  // drawn through an instanced node and through a structure node's child.
  const scene = glbDocument(writePage(example, 'compressed.glb', [...configuration, '--compress']));
  assert.ok(scene.accessors.some((accessor) => accessor.componentType === 5122), 'no quantised positions');
  assert.ok(scene.nodes.some((node) => node.extras && node.extras.meshOfParent), 'no node hands on its mesh');
  assert.ok(scene.nodes.some((node) => node.mesh !== undefined && node.extensions &&
    node.extensions.EXT_mesh_gpu_instancing), 'no instanced mesh');
  const unit = scene.scenes[0].extras.outputUnitsPerDatabaseUnit;

  const seen = [];
  for (const [name, write] of [['plain.html', writeUncompressedPage], ['compressed.html', writePage]]) {
    const { page, problems, close } = await open(write(example, name, configuration));
    const view = { image: await pixels(page) };
    view.bounds = await page.evaluate(() => window.morvaneViewer.bounds());
    // The top structure opened: what it places, with the copies of each.
    await page.locator('#tree .toggle').first().click();
    view.tree = await page.locator('#tree').innerHTML();
    await page.click('#view-top');
    view.picked = await info(page, 2.4 + 0.14, 5.2 + 0.75, layerTop('Metal1'));
    // Lifting the layers moves quantised positions by the height scale of
    // their nodes.
    await page.locator('#explode').fill('1');
    await page.click('#view-iso');
    view.exploded = await pixels(page);
    view.explodedBounds = await page.evaluate(() => window.morvaneViewer.bounds());
    assert.deepEqual(problems, [], name);
    await close();
    seen.push(view);
  }
  const [plain, compressed] = seen;
  for (const [a, b] of [[plain.bounds, compressed.bounds], [plain.explodedBounds, compressed.explodedBounds]]) {
    for (const corner of ['min', 'max']) {
      for (let axis = 0; axis < 3; ++axis) {
        assert.ok(Math.abs(a[corner][axis] - b[corner][axis]) <= unit / 2 + 1e-6 * Math.abs(a[corner][axis]),
          `${corner}[${axis}]: ${a[corner][axis]} plain, ${b[corner][axis]} compressed`);
      }
    }
  }
  assert.equal(compressed.tree, plain.tree);
  assert.match(plain.picked, /Structure: DEMO \/ INV\[2,1\]/);
  assert.equal(compressed.picked, plain.picked);
  for (const [a, b] of [[plain.image, compressed.image], [plain.exploded, compressed.exploded]]) {
    const { drawn, different } = sampledDifference(a, b);
    assert.ok(drawn > 1000, `only ${drawn} sampled pixels drawn`);
    // Positions quantised to the grid may move an edge by a pixel.
    assert.ok(different <= drawn / 100, `${different} of ${drawn} sampled pixels differ`);
  }
});

partTest('layouts', 'a browser without WebGL says so', async () => {
  const withoutWebgl = await launch(['--disable-webgl', '--disable-3d-apis']);
  try {
    const page = await withoutWebgl.newPage();
    await page.goto(`file://${theExamplePage()}`);
    await page.waitForFunction(() => window.morvaneViewer, null, { timeout: 60000 });
    assert.equal(await page.evaluate(() => window.morvaneViewer.ready), false);
    assert.match(await page.locator('#status .message').textContent(), /^This browser gives the page no WebGL/);
  } finally {
    await withoutWebgl.close();
  }
});

partTest('corpus', 'corpus pages load and draw', { skip: !fs.existsSync(corpusDir) && `no corpus at ${corpusDir}` }, async () => {
  for (const name of corpusPages) {
    const layout = path.join(corpusDir, name);
    const file = writePage(layout, name.replace(/\.gds$/, '.html'));
    const { page, problems, close } = await open(file);
    const image = await pixels(page);
    let drawn = 0;
    for (let i = 0; i < image.data.length; i += 4 * 13) {
      if (!isBackground(image, (i / 4) % image.width, Math.floor(i / 4 / image.width))) ++drawn;
    }
    assert.ok(drawn > 100, `${name}: only ${drawn} sampled pixels drawn`);
    assert.ok(await page.locator('#tree li').count() >= 1, `${name}: no structure tree`);
    assert.ok(await page.locator('#layers .layer').count() >= 1, `${name}: no layers`);
    assert.deepEqual(problems, [], name);
    await close();
  }
});
