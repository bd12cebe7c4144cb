// The discovery verdict on made-up figures: each of its conditions misses once.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { verdict } from './report.js';

const one = (program, avahi, more = {}) => ({
  count: 1,
  program: { added: 1, median: program, last: program },
  avahi: { resolved: 1, median: avahi, last: avahi },
  listedMs: program,
  slowestRoundTripMs: 5,
  ...more,
});
const many = (more = {}) => ({
  count: 1000,
  program: { added: 1000, median: 840, last: 1610 },
  avahi: { resolved: 1000, median: 5500, last: 13400 },
  listedMs: 1620,
  slowestRoundTripMs: 450,
  ...more,
});

test('the verdict on one result', () => {
  const cases = [
    ['one device, as fast as avahi-browse', one(9, 9), true],
    ['one device, faster than avahi-browse', one(8, 9), true],
    ['one device, a tenth of a millisecond slower', one(9.1, 9), false],
    ['one device, 2 ms slower than 9 ms', one(11, 9), false],
    ['one device, three times slower', one(30, 10), false],
    ['a large figure a hundredth slower', one(1010, 1000), false],
    ['the program saw no device', one(NaN, 9, { program: { added: 0, median: NaN, last: NaN } }), false],
    ['avahi-browse saw no device', one(9, NaN, { avahi: { resolved: 0, median: NaN, last: NaN } }), false],
    ['1000 devices, the figures of a good run', many(), true],
    ['1000 devices, one not added', many({ program: { added: 999, median: 840, last: 1610 } }), false],
    ['1000 devices, avahi-browse short of one', many({ avahi: { resolved: 999, median: 5500, last: 13400 } }), false],
    ['1000 devices, slower than avahi-browse', many({ program: { added: 1000, median: 840, last: 15000 } }), false],
    ['1000 devices, listed after 3.5 s', many({ listedMs: 3500 }), false],
    ['1000 devices, never all listed', many({ listedMs: null }), false],
    ['1000 devices, a round trip of 3.5 s', many({ slowestRoundTripMs: 3500 }), false],
    ['1000 devices, no round trip measured', many({ slowestRoundTripMs: NaN }), false],
  ];
  for (const [name, result, met] of cases) {
    const { met: got, line } = verdict(result);
    assert.equal(got, met, `${name}: ${line}`);
    assert.match(line, met ? /: met$/ : /: MISSED$/, name);
  }
});

test('the verdict line states that there is no allowance, and both figures', () => {
  assert.equal(verdict(one(12, 9)).line,
    'target (no slower than avahi-browse, with no allowance: last 12 ms, avahi-browse 9 ms): MISSED');
  assert.match(verdict(many()).line, /avahi-browse 13400 ms; all listed and responsive within 3 s\): met$/);
  assert.match(verdict(many({ program: { added: 999, median: 840, last: 1610 } })).line,
    /; the program added 999 of 1000\): MISSED$/);
});
