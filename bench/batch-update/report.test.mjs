// The batch-update verdicts on made-up figures: each of their conditions misses once. The time cases are put in
// terms of the target, which may change.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { timeTarget, timeVerdict, memoryVerdict } from './report.js';

const MiB = 1048576;
const run = (more = {}) => ({ count: 100, imageBytes: 16 * MiB, programMs: 2750, succeeded: 100, failed: 0,
  vmHwmKb: 166 * 1024, curlMs: 2330, curlFailures: 0, ...more });
const small = (more = {}) =>
  run({ imageBytes: MiB, vmHwmKb: 165.6 * 1024, curlMs: undefined, curlFailures: undefined, ...more });

test('the time verdict', () => {
  const cases = [
    ['the figures of a good run', run({ programMs: 2330 * timeTarget * 0.95 }), true],
    ['exactly at the target', run({ programMs: 2330 * timeTarget }), true],
    ['slower than the target', run({ programMs: 2330 * timeTarget + 10 }), false],
    ['one update failed', run({ succeeded: 99, failed: 1 }), false],
    ['one update never ended', run({ succeeded: 99 }), false],
    ['one curl upload failed, which flatters curl', run({ curlFailures: 1 }), false],
    ['curl not run', run({ curlMs: undefined, curlFailures: undefined }), false],
    ['no program time', run({ programMs: NaN }), false],
  ];
  for (const [name, result, met] of cases) {
    const { met: got, line } = timeVerdict(result);
    assert.equal(got, met, `${name}: ${line}`);
    assert.match(line, met ? /: met$/ : /: MISSED$/, name);
  }
  assert.equal(timeVerdict(run({ programMs: 2330 * timeTarget })).line,
    `target time (within ${timeTarget}x curl's time): ${timeTarget.toFixed(2)}x: met`);
  assert.equal(timeVerdict(run({ curlFailures: 1 })).line, `target time (within ${timeTarget}x curl's time): 1.18x; ` +
    '100 of 100 updates succeeded, 1 curl uploads failed: MISSED');
});

test('the memory verdict', () => {
  const cases = [
    ['the figures of a good run', [run(), small()], true],
    ['the smaller image first', [small(), run()], true],
    ['a lower peak with the larger image', [run({ vmHwmKb: 160 * 1024 }), small()], true],
    ['2 MiB of growth', [run({ vmHwmKb: 167.6 * 1024 }), small()], true],
    ['one image held whole', [run({ vmHwmKb: 180.6 * 1024 }), small()], false],
    ['3 MiB of growth', [run({ vmHwmKb: 168.6 * 1024 }), small()], false],
    ['no peak read', [run({ vmHwmKb: NaN }), small()], false],
    ['an update failed with the smaller image', [run(), small({ succeeded: 99, failed: 1 })], false],
    ['one image size only', [run()], false],
    ['two runs of one size', [run(), run()], false],
  ];
  for (const [name, results, met] of cases) {
    const { met: got, line } = memoryVerdict(results);
    assert.equal(got, met, `${name}: ${line}`);
    assert.match(line, met ? /: met$/ : /: MISSED$/, name);
  }
  assert.equal(memoryVerdict([run(), small()]).line, 'target memory (peak at most 2.0 MiB above the peak with the ' +
    'smaller image): 16 MiB against 1 MiB images +0.4 MiB: met');
});
