// The start-up verdicts on made-up figures: each misses once.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { verdicts } from './report.js';

const floor = { ms: 1300, pss: 308 * 1024 };

test('the time and memory verdicts', () => {
  const cases = [
    ['the figures of a good run', { ms: 1203, pss: 317 * 1024 }, [true, true]],
    ['exactly 1.3 times the floor', { ms: 1690, pss: 1.3 * 308 * 1024 }, [true, true]],
    ['a slow start', { ms: 1700, pss: 317 * 1024 }, [false, true]],
    ['a large memory', { ms: 1203, pss: 401 * 1024 }, [true, false]],
    ['no figures', { ms: NaN, pss: NaN }, [false, false]],
  ];
  for (const [name, ours, met] of cases) {
    const lines = verdicts(ours, floor);
    assert.deepEqual(lines.map((v) => v.met), met, `${name}: ${lines.map((v) => v.line).join('; ')}`);
    lines.forEach((v, i) => assert.match(v.line, met[i] ? /: met$/ : /: MISSED$/, name));
  }
  assert.deepEqual(verdicts({ ms: 1203, pss: 1 }, { ms: 0, pss: 0 }).map((v) => v.met), [false, false], 'a floor of 0');
});

test('the verdict lines state the factors and the ratios', () => {
  assert.deepEqual(verdicts({ ms: 1700, pss: 317 * 1024 }, floor).map((v) => v.line), [
    'target time to "App Started" within 1.3x of the floor\'s: 1.31x: MISSED',
    'target memory (PSS) within 1.3x of the floor\'s: 1.03x: met',
  ]);
  assert.match(verdicts({ ms: 1400, pss: 1 }, floor, { time: 1.05, memory: 2 })[0].line, /within 1.05x.*: MISSED$/);
});
