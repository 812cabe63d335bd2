// What Find by name takes a typed text to mean, in plain Node: a part of
// the name, or with * or ? a pattern over the whole name, either way
// without regard to case, and nothing in it read as a regular expression.
//
//   node search_test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { nameTest } from '../../viewer/src/search.js';

test('nothing typed, or only spaces, finds nothing', () => {
  assert.equal(nameTest(''), null);
  assert.equal(nameTest('  \t'), null);
});

const cases = [
  { typed: 'inv', matches: ['INV', 'inv_x1', 'MYINV'], misses: ['IN', 'nvi'] },
  { typed: '  Inv ', matches: ['my_inv_2'], misses: ['in v'] },
  { typed: 'inv*', matches: ['INV', 'INV_X1'], misses: ['MYINV', 'xinv'] },
  { typed: '*inv', matches: ['MYINV', 'inv'], misses: ['INV_X1'] },
  { typed: 'c?ll', matches: ['CELL', 'call'], misses: ['cel', 'cells', 'cll'] },
  { typed: 'a*b*c', matches: ['abc', 'aXXbYYc'], misses: ['acb', 'abcd'] },
  // Characters a regular expression would read otherwise stand for themselves.
  { typed: 'a.b', matches: ['xa.by'], misses: ['axb'] },
  { typed: 'a.b*', matches: ['a.b', 'A.B_1'], misses: ['axb', 'xa.b'] },
  { typed: 'c++*', matches: ['c++lib'], misses: ['cc', 'clib'] },
  { typed: '$top(1)?', matches: ['$TOP(1)x'], misses: ['top1x', '$top(1)'] },
  { typed: '[ab]*', matches: ['[ab]cell'], misses: ['acell', 'bcell'] },
  { typed: 'x|y*', matches: ['x|y'], misses: ['x', 'y'] },
  { typed: '\\d*', matches: ['\\dd'], misses: ['1'] },
];

for (const { typed, matches, misses } of cases) {
  test(`"${typed}" finds ${matches.join(', ')} and not ${misses.join(', ')}`, () => {
    const finds = nameTest(typed);
    for (const name of matches) assert.ok(finds(name), `"${typed}" misses ${name}`);
    for (const name of misses) assert.ok(!finds(name), `"${typed}" finds ${name}`);
  });
}
