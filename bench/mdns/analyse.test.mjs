// The mDNS verdict on made-up figures: each of its conditions misses once.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { verdict } from './analyse.js';

const figures = (resolved, last) => ({ resolved, median: last, last });

test('the verdict on one measurement', () => {
  const cases = [
    ['one service, faster than avahi-browse', 1, figures(1, 7), figures(1, 12), true],
    ['one service, 2 ms slower than 5 ms', 1, figures(1, 7), figures(1, 5), true],
    ['one service, 3 ms slower than 5 ms', 1, figures(1, 8), figures(1, 5), false],
    ['one service, three times slower', 1, figures(1, 36), figures(1, 12), false],
    ['one service, not resolved', 1, figures(0, NaN), figures(1, 12), false],
    ['one service, avahi-browse resolved nothing', 1, figures(1, 7), figures(0, NaN), false],
    ['1000 services, the figures of a good run', 1000, figures(1000, 141), figures(1000, 5400), true],
    ['1000 services, one not resolved', 1000, figures(999, 141), figures(1000, 5400), false],
    ['1000 services, avahi-browse short of one', 1000, figures(1000, 141), figures(999, 5400), false],
    ['1000 services, the last after 2.5 s', 1000, figures(1000, 2500), figures(1000, 5400), false],
    ['1000 services, within 2 s but slower than avahi-browse', 1000, figures(1000, 1900), figures(1000, 1500), false],
  ];
  for (const [name, count, ours, avahi, met] of cases) {
    const { met: got, line } = verdict(count, ours, avahi);
    assert.equal(got, met, `${name}: ${line}`);
    assert.match(line, met ? /: met$/ : /: MISSED$/, name);
  }
});

test('the verdict line states the allowance and the allowed figure', () => {
  assert.equal(verdict(1, figures(1, 8), figures(1, 5)).line,
    'target (all resolved, no slower than avahi, within 10 % or 2 ms, the larger: last 8 ms, allowed 7 ms): MISSED');
  assert.match(verdict(1000, figures(1000, 141), figures(1000, 5400)).line,
    /allowed 5940 ms; all within 2 s\): met$/);
});
