// Names and texts that are markup, script or the names of JavaScript's own
// properties, in every place the page shows one: the structure tree, the
// layers panel, the labels, the readout of a pick and the search. Clicking
// each of them runs nothing, and each shows exactly as the scene holds it.
//
//   node names_test.js MORVANE WORK_DIR
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('../../viewer/headless.js');
const { writeGds } = require('./small_gds.js');

const [morvane, workDir] = process.argv.slice(2);

// The UTF-8 bytes of a string, one character each, as writeGds takes them.
const bytes = (value) => Buffer.from(value, 'utf8').toString('latin1');

// Each pushes its number to window.ran should it ever run.
const payloads = [
  '</script><script>window.ran.push(1)</script>',
  '<img src=x onerror="window.ran.push(2)">',
  '<svg onload="window.ran.push(3)">',
  '"><b id=injected>bold</b>',
  "' onmouseover='window.ran.push(5)' x='",
  '${window.ran.push(6)}',
  '`${window.ran.push(7)}`',
  'javascript:window.ran.push(8)',
  '{{constructor.constructor("window.ran.push(9)")()}}',
  '&lt;b&gt;entity&amp;',
  'line\u2028separator\u2029paragraph',
  'nul\u0000byte',
  'right\u202eleft',
  '%3Cscript%3Ewindow.ran.push(14)%3C/script%3E',
  '__proto__',
  'constructor',
  'toString',
  'hasOwnProperty',
];
const structureNames = ['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'valueOf',
  '<img src=x onerror=window.ran.push(40)>', '</script><svg onload=window.ran.push(41)>', '${window.ran.push(42)}'];
const layerNames = ['<img src=x onerror=window.ran.push(20)>', '</script><svg onload=window.ran.push(21)>',
  '__proto__', 'constructor'];
const layerThickness = 100;  // nm, one above the other

function writeLayout() {
  const layout = path.join(workDir, 'page<img src=x onerror=window.ran.push(30)>.gds');
  const structures = structureNames.map((name, i) => ({
    name: bytes(name),
    boxes: [{ layer: 1 + (i % layerNames.length), x0: 0, y0: 0, x1: 400, y1: 400 }],
  }));
  structures.push({
    name: 'TOP',
    refs: structureNames.map((name, i) => ({ name: bytes(name), x: 1000 * i, y: 0 })),
    // One above the other, so that no label covers another.
    texts: payloads.map((string, i) => ({ layer: 63, x: 0, y: 1500 + 1200 * i, string: bytes(string) })),
  });
  writeGds(layout, structures);
  const process = path.join(workDir, 'names-process.txt');
  const blocks = layerNames.map((name, i) => `LayerStart: ${name}\nLayer: ${i + 1}\nHeight: ${i * layerThickness}\n` +
    `Thickness: ${layerThickness}\nRed: 0.8\nGreen: 0.6\nBlue: 0.2\nShow: 1\nLayerEnd\n`);
  blocks.push(`LayerStart: toString\nLayer: 63\nHeight: ${layerNames.length * layerThickness}\nThickness: 0\nShow: 1\nLayerEnd\n`);
  fs.writeFileSync(process, blocks.join(''));
  return { layout, process };
}

// What the scene holds: the structures' names, the texts' strings and the
// layers' names, as the page is to show them.
function sceneNames(gltf) {
  const document = JSON.parse(fs.readFileSync(gltf, 'utf8'));
  const scene = document.scenes[0];
  const texts = document.nodes.filter((node) => node.extras && 'text' in node.extras).map((node) => node.extras.text);
  const structures = document.nodes.filter((node) => !(node.extras && 'text' in node.extras) &&
    node.camera === undefined && !(node.extensions && node.extensions.KHR_lights_punctual)).map((node) => node.name);
  return { structures: [...new Set(structures)], texts, layers: scene.extras.layers.map((layer) => layer.name),
    source: scene.extras.source };
}

let browser;

test.before(async () => {
  fs.mkdirSync(workDir, { recursive: true });
  browser = await launch();
});

test.after(async () => {
  if (browser) await browser.close();
});

test('hostile names and texts show as written and run nothing', async (t) => {
  const { layout, process } = writeLayout();
  const page = path.join(workDir, 'names.html');
  const gltf = path.join(workDir, 'names.gltf');
  for (const output of [page, gltf]) {
    execFileSync(morvane, [layout, '-p', process, '-o', output], { stdio: ['ignore', 'ignore', 'pipe'] });
  }
  const expected = sceneNames(gltf);
  assert.equal(expected.texts.length, payloads.length);
  assert.equal(expected.structures.length, structureNames.length + 1);

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  await context.addInitScript(() => { window.ran = []; });
  const problems = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:')) return route.continue();
    problems.push(`request to ${url}`);
    return route.abort();
  });
  const tab = await context.newPage();
  tab.on('dialog', (dialog) => { problems.push(`dialog: ${dialog.message()}`); dialog.dismiss(); });
  tab.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  tab.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  tab.on('popup', (popup) => problems.push(`popup: ${popup.url()}`));
  await tab.goto(`file://${page}`);
  await tab.waitForFunction(() => window.morvaneViewer, null, { timeout: 60000 });
  assert.equal(await tab.evaluate(() => window.morvaneViewer.ready), true,
    await tab.evaluate(() => String(window.morvaneViewer.error)));

  await t.test('the tree', async () => {
    // Opened all the way down.
    for (let pass = 0; pass < 4; ++pass) {
      for (const toggle of await tab.locator('#tree .toggle', { hasText: '▸' }).all()) await toggle.click();
    }
    const shown = await tab.evaluate(() => [...document.querySelectorAll('#tree li')].map((item) => ({
      name: item.querySelector('.name').textContent, data: item.dataset.structure })));
    for (const name of expected.structures) {
      assert.ok(shown.some((item) => item.name === name && item.data === name), `${JSON.stringify(name)} not in the tree`);
    }
    for (const item of shown) assert.ok(expected.structures.includes(item.name), JSON.stringify(item));
    // Each hidden and shown again by its own button.
    for (const item of await tab.locator('#tree li').all()) {
      await item.locator('button', { hasText: 'hide' }).first().click();
      await item.locator('button', { hasText: 'alone' }).first().click();
    }
    await tab.click('#structures-all');
  });

  await t.test('the layers panel', async () => {
    const rows = await tab.evaluate(() => [...document.querySelectorAll('#layers .layer')].map(
      (row) => row.children[2].textContent));
    assert.deepEqual(rows, expected.layers);
    for (const row of await tab.locator('#layers .layer').all()) {
      const only = row.locator('button');
      if (await only.isEnabled()) await only.click();
    }
    await tab.click('#layers-all-on');
  });

  await t.test('the labels, each clicked', async () => {
    await tab.click('#view-top');
    await tab.check('#labels-on');
    const labels = tab.locator('.label');
    const strings = await tab.evaluate(() => [...document.querySelectorAll('.label')].map((label) => label.textContent));
    assert.deepEqual([...strings].sort(), [...expected.texts].sort());
    // Some lie beyond the view or under another: each is clicked where it
    // is, and hovered.
    for (let i = 0; i < strings.length; ++i) {
      await labels.nth(i).dispatchEvent('mouseover');
      await labels.nth(i).dispatchEvent('click');
      const info = await tab.locator('#info').textContent();
      assert.ok(info.includes(`Text: "${strings[i]}"`), `${JSON.stringify(strings[i])}: ${JSON.stringify(info)}`);
    }
    await tab.uncheck('#labels-on');
  });

  await t.test('a pick on each structure names it', async () => {
    await tab.click('#view-top');
    for (let i = 0; i < structureNames.length; ++i) {
      const top = (1 + (i % layerNames.length)) * layerThickness / 1000;
      const at = await tab.evaluate(([x, y, z]) => window.morvaneViewer.layoutToScreen(x, y, z), [i + 0.2, 0.2, top]);
      await tab.mouse.click(at.x, at.y);
      const info = await tab.locator('#info').textContent();
      const name = expected.structures.find((n) => info.includes(`Structure: TOP / ${n}\n`));
      assert.ok(name !== undefined, `structure ${i}: ${JSON.stringify(info)}`);
      assert.ok(info.includes(`Layer: ${expected.layers[i % layerNames.length]} (GDS ${1 + (i % layerNames.length)}/`),
        JSON.stringify(info));
    }
  });

  await t.test('the search, for each text and structure', async () => {
    for (const name of [...expected.texts, ...expected.structures]) {
      await tab.fill('#search', name);
      await tab.press('#search', 'Enter');
      const rows = await tab.evaluate(() => [...document.querySelectorAll('#search-results .match')].map(
        (row) => ({ name: row.dataset.name, shown: row.firstChild.textContent })));
      assert.ok(rows.some((row) => row.name === name && (row.shown === name || row.shown === `“${name}”`)),
        `${JSON.stringify(name)}: ${JSON.stringify(rows)}`);
    }
    await tab.fill('#search', '');
  });

  await t.test('nothing ran and nothing was added to the page', async () => {
    assert.deepEqual(await tab.evaluate(() => window.ran), []);
    assert.equal(await tab.evaluate(() => document.querySelector('#injected')), null);
    const added = await tab.evaluate(() => document.querySelectorAll(
      '#tree img, #tree svg, #tree script, #layers img, #layers svg, #layers script, #info img, #info svg, ' +
      '#info script, .label img, .label svg, .label script, #search-results img, #search-results svg').length);
    assert.equal(added, 0);
    assert.deepEqual(problems, []);
  });
  await context.close();
});
