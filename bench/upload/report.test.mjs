// The upload benchmark's verdicts on made-up figures, and its command line: each verdict misses once.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { timeTarget, verdicts } from './report.js';

const good = { mb: 16, pluginSeconds: 0.86, curlSeconds: 1.39, peakKb: 30000, largePeakKb: 30400 };

test('the time and memory verdicts', () => {
  const cases = [
    ['the figures of a good run', good, [true, true]],
    ['exactly at the target', { ...good, pluginSeconds: 1.39 * timeTarget }, [true, true]],
    ['slower than the target', { ...good, pluginSeconds: 1.39 * timeTarget + 0.01 }, [false, true]],
    ['no curl time', { ...good, curlSeconds: NaN }, [false, true]],
    ['a peak that grows by half the larger image', { ...good, largePeakKb: 30000 + 32768 }, [true, false]],
    ['a peak that grows by 3 MiB', { ...good, largePeakKb: 30000 + 3072 }, [true, false]],
    ['a lower peak with the larger image', { ...good, largePeakKb: 29000 }, [true, true]],
    ['no peak read', { ...good, largePeakKb: NaN }, [true, false]],
  ];
  for (const [name, figures, met] of cases) {
    const lines = verdicts(figures);
    assert.deepEqual(lines.map((v) => v.met), met, `${name}: ${lines.map((v) => v.line).join('; ')}`);
    lines.forEach((v, i) => assert.match(v.line, met[i] ? /: met$/ : /: MISSED$/, name));
  }
});

test('the command line prints the verdicts and fails on a missed target', () => {
  const script = fileURLToPath(new URL('report.js', import.meta.url));
  const report = (...args) => spawnSync(process.execPath, [script, ...args], { encoding: 'utf8' });
  const met = report('16', '0.86', '1.39', '30000', '30400');
  assert.equal(met.status, 0, met.stdout + met.stderr);
  assert.equal(met.stdout, '  time ratio plugin / best curl: 0.619 (target <= 1.25): met\n' +
    '  peak resident with a 64 MiB image: 30400 kB (+400 kB; target: at most 2048 kB above the peak with the 16 MiB ' +
    'image): met\n');
  const slow = report('16', '2', '1.39', '30000', '30400');
  assert.equal(slow.status, 1);
  assert.match(slow.stdout, /time ratio plugin \/ best curl: 1.439 \(target <= 1.25\): MISSED/);
  assert.equal(report('16', '0.86', '1.39', '30000').status, 1, 'a figure missing');
});
