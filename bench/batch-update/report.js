#!/usr/bin/env node
// Prints the batch-update figures of measure.js (one JSON result per argument; the first carries curl's time)
// and the verdicts; exits non-zero when a target is missed.
'use strict';
const { finite, word } = require('../verdict');

// "Update All" takes at most this many times curl's time for the same uploads.
const timeTarget = 1.0;
// "Peak memory does not grow with the image size": the peak with the larger image stays within this of the peak
// with the smaller one (one 16 MiB image held whole would add 15 MiB).
const growthAllowanceKb = 2048;

const mib = (kb) => (kb / 1024).toFixed(1);
const imageMib = (r) => (r.imageBytes / 1048576).toFixed(0);

// The time verdict: every update and every curl upload succeeded, and the program's time within the target.
function timeVerdict(main) {
  const ratio = main.programMs / main.curlMs;
  const complete = main.succeeded === main.count && main.failed === 0 && main.curlFailures === 0;
  const met = complete && finite(ratio) && main.curlMs > 0 && ratio <= timeTarget;
  const ratioText = finite(ratio) ? `${ratio.toFixed(2)}x` : 'none';
  const curl = main.curlFailures === undefined ? 'curl not run' : `${main.curlFailures} curl uploads failed`;
  const short = complete ? '' : `; ${main.succeeded} of ${main.count} updates succeeded, ${curl}`;
  return { met, line: `target time (within ${timeTarget}x curl's time): ${ratioText}${short}: ${word(met)}` };
}

// The memory verdict: each pair of runs with different image sizes, all updates succeeded in both, the peak with
// the larger image within the allowance of the one with the smaller image.
function memoryVerdict(results) {
  const pairs = [];
  for (let i = 0; i < results.length; i++) {
    for (let j = i + 1; j < results.length; j++) {
      const [small, large] = [results[i], results[j]].sort((a, b) => a.imageBytes - b.imageBytes);
      if (small.imageBytes !== large.imageBytes) pairs.push({ small, large });
    }
  }
  const allowance = `at most ${mib(growthAllowanceKb)} MiB above the peak with the smaller image`;
  if (!pairs.length) {
    return { met: false, line: `target memory (peak ${allowance}): not measured, one image size only: MISSED` };
  }
  const judged = pairs.map(({ small, large }) => {
    const growthKb = large.vmHwmKb - small.vmHwmKb;
    const complete = [small, large].every((r) => r.succeeded === r.count && r.failed === 0);
    return { met: complete && finite(growthKb) && growthKb <= growthAllowanceKb, growthKb, small, large, complete };
  });
  const met = judged.every((p) => p.met);
  const figures = judged.map((p) => `${imageMib(p.large)} MiB against ${imageMib(p.small)} MiB images ` +
    `${finite(p.growthKb) ? `${p.growthKb >= 0 ? '+' : ''}${mib(p.growthKb)} MiB` : 'not measured'}` +
    `${p.complete ? '' : ' (not every update succeeded)'}`);
  return { met, line: `target memory (peak ${allowance}): ${figures.join(', ')}: ${word(met)}` };
}

function print(results) {
  const [main, ...others] = results;
  console.log('');
  console.log(`${main.count} devices, ${imageMib(main)} MiB image each`);
  console.log(`program "Update All"   ${String(main.programMs).padStart(7)} ms  (${main.succeeded} succeeded, ${main.failed} failed)`);
  console.log(`curl, 20 at a time     ${String(main.curlMs).padStart(7)} ms  (${main.curlFailures} failed)`);
  console.log(`ratio program/curl: ${(main.programMs / main.curlMs).toFixed(2)}`);
  const peak = (r) => `${mib(r.vmHwmKb)} MiB with ${imageMib(r)} MiB images ` +
    `(sampled peaks: anonymous ${mib(r.peakRssAnonKb)} MiB, file-backed ${mib(r.peakRssFileKb)} MiB)`;
  console.log(`program peak memory (VmHWM): ${peak(main)}`);
  for (const r of others) {
    console.log(`program peak memory (VmHWM): ${peak(r)}; ${r.succeeded} of ${r.count} succeeded in ${r.programMs} ms`);
  }
  if (main.firstFailure) console.log(`first failure: ${main.firstFailure}`);
  const lines = [timeVerdict(main), memoryVerdict(results)];
  for (const { line } of lines) console.log(line);
  return lines.every((v) => v.met);
}

if (require.main === module && !print(process.argv.slice(2).map((text) => JSON.parse(text)))) process.exitCode = 1;

module.exports = { timeTarget, growthAllowanceKb, timeVerdict, memoryVerdict };
