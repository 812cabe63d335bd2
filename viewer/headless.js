// Headless Chromium for the viewer's browser tests and benchmark: the
// system's chromium from PATH (playwright never downloads a browser
// here), no GPU but software WebGL, and none of the browser's own
// network traffic.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('chromium is not on PATH (scripts/install-deps installs it)');
}

// extraArgs: more command-line switches, for a test of a browser without
// one feature or another.
function launch(extraArgs = []) {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      ...extraArgs],
  });
}

module.exports = { launch };
