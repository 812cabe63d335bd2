// A browser test file's tests in parts, so that ctest runs each part as an
// entry of its own, with its own browser, in parallel with the others:
// MORVANE_TEST_PART names the part to run; without it, every part runs.
'use strict';
const test = require('node:test');

// The test function of a file whose tests fall into the parts named: each
// test names its part, which must be one of them, as must the part chosen.
function partedTests(parts) {
  const chosen = process.env.MORVANE_TEST_PART;
  if (chosen !== undefined && !parts.includes(chosen)) {
    throw new Error(`MORVANE_TEST_PART=${chosen} is none of this file's parts: ${parts.join(', ')}`);
  }
  return (part, name, ...rest) => {
    if (!parts.includes(part)) throw new Error(`the test "${name}" is in no part of this file: ${part}`);
    if (chosen === undefined || chosen === part) test(name, ...rest);
  };
}

module.exports = { partedTests };
