#!/usr/bin/env node
// The upload benchmark's verdicts on the figures of run.sh; exits non-zero when a target is missed.
//   report.js MB PLUGIN_SECONDS BEST_CURL_SECONDS PEAK_KB LARGE_PEAK_KB   (LARGE_PEAK_KB: with a 4 x MB image)
'use strict';
const { finite, word } = require('../verdict');

// The plugin takes at most this many times the best of curl's times.
const timeTarget = 1.25;
// "No growth with the image": far less than a single image chunk per upload of the slice.
const growthAllowanceKb = 2048;

function verdicts({ mb, pluginSeconds, curlSeconds, peakKb, largePeakKb }) {
  const ratio = pluginSeconds / curlSeconds;
  const timeMet = finite(ratio) && curlSeconds > 0 && ratio <= timeTarget;
  const growthKb = largePeakKb - peakKb;
  const memoryMet = finite(growthKb) && peakKb > 0 && growthKb <= growthAllowanceKb;
  return [
    {
      met: timeMet,
      line: `  time ratio plugin / best curl: ${finite(ratio) ? ratio.toFixed(3) : 'none'} ` +
        `(target <= ${timeTarget}): ${word(timeMet)}`,
    },
    {
      met: memoryMet,
      line: `  peak resident with a ${4 * mb} MiB image: ${largePeakKb} kB ` +
        `(${finite(growthKb) ? `${growthKb >= 0 ? '+' : ''}${growthKb}` : 'none'} kB; target: at most ` +
        `${growthAllowanceKb} kB above the peak with the ${mb} MiB image): ${word(memoryMet)}`,
    },
  ];
}

if (require.main === module) {
  const [mb, pluginSeconds, curlSeconds, peakKb, largePeakKb] = process.argv.slice(2).map(Number);
  const lines = verdicts({ mb, pluginSeconds, curlSeconds, peakKb, largePeakKb });
  for (const { line } of lines) console.log(line);
  if (!lines.every((v) => v.met)) process.exitCode = 1;
}

module.exports = { timeTarget, growthAllowanceKb, verdicts };
