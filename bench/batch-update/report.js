#!/usr/bin/env node
// Prints the batch-update figures of measure.js (one JSON result per argument; the first carries curl's time).
'use strict';
const results = process.argv.slice(2).map((text) => JSON.parse(text));
const mib = (kb) => (kb / 1024).toFixed(1);
const [main, ...others] = results;
console.log('');
console.log(`${main.count} devices, ${(main.imageBytes / 1048576).toFixed(0)} MiB image each`);
console.log(`program "Update All"   ${String(main.programMs).padStart(7)} ms  (${main.succeeded} succeeded, ${main.failed} failed)`);
console.log(`curl, 20 at a time     ${String(main.curlMs).padStart(7)} ms  (${main.curlFailures} failed)`);
const ratio = main.programMs / main.curlMs;
console.log(`ratio program/curl: ${ratio.toFixed(2)}`);
const peak = (r) => `${mib(r.vmHwmKb)} MiB with ${(r.imageBytes / 1048576).toFixed(0)} MiB images ` +
  `(sampled peaks: anonymous ${mib(r.peakRssAnonKb)} MiB, file-backed ${mib(r.peakRssFileKb)} MiB)`;
console.log(`program peak memory (VmHWM): ${peak(main)}`);
for (const r of others) {
  console.log(`program peak memory (VmHWM): ${peak(r)}; ${r.succeeded} of ${r.count} succeeded in ${r.programMs} ms`);
}
if (main.firstFailure) console.log(`first failure: ${main.firstFailure}`);
// "Does not grow with the image size": the peak with the large image exceeds the one with the small image by
// less than one large image (twenty whole images held at once would show as twenty).
const grows = others.some((r) => (main.vmHwmKb - r.vmHwmKb) * 1024 > main.imageBytes);
const met = main.failed === 0 && ratio <= 1.0 && !grows;
console.log(`target (within 1.25x curl's time, peak memory independent of the image size): ${met ? 'met' : 'MISSED'}`);
