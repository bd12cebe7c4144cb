#!/usr/bin/env node
// Prints the discovery figures of measure.js (one JSON result per argument), the ratios to avahi-browse and one
// verdict per device count; exits non-zero when a target is missed.
'use strict';
const { finite, ms, word } = require('../verdict');

// With many devices: every device listed in the window, and every WebDriver round trip answered, within this.
const listedWithinMs = 3000;
const manyDevices = 1000;

// The verdict on one result: every device seen by both browsers, and the program's last "Add Device" line no
// later than avahi-browse's last resolved line, with no allowance; with many devices, also all listed and the
// window responsive within 3 s.
function verdict(r) {
  const missing = [];
  if (r.program.added !== r.count) missing.push(`the program added ${r.program.added} of ${r.count}`);
  if (r.avahi.resolved !== r.count) missing.push(`avahi-browse resolved ${r.avahi.resolved} of ${r.count}`);
  const noSlower = missing.length === 0 && finite(r.program.last, r.avahi.last) && r.program.last <= r.avahi.last;
  let target = `no slower than avahi-browse, with no allowance: last ${ms(r.program.last)}, ` +
    `avahi-browse ${ms(r.avahi.last)}`;
  let met = noSlower;
  if (r.count >= manyDevices) {
    const listed = finite(r.listedMs, r.slowestRoundTripMs) && r.listedMs <= listedWithinMs &&
      r.slowestRoundTripMs <= listedWithinMs;
    target += `; all listed and responsive within ${listedWithinMs / 1000} s`;
    met = met && listed;
  }
  if (missing.length) target += `; ${missing.join(', ')}`;
  return { met, line: `target (${target}): ${word(met)}` };
}

function print(results) {
  const pad = (v, n = 11) => String(Number.isFinite(v) ? Math.round(v) : v ?? '-').padStart(n);
  let allMet = true;
  for (const r of results) {
    console.log('');
    console.log(`devices: ${r.count}${r.trials > 1 ? ` (median of ${r.trials} announcements)` : ''}`);
    console.log(`${''.padEnd(34)}${pad('seen', 7)}${pad('median ms')}${pad('last ms')}`);
    console.log(`${'program "Add Device" line'.padEnd(34)}${pad(r.program.added, 7)}${pad(r.program.median)}${pad(r.program.last)}`);
    console.log(`${'avahi-browse -r -p resolved'.padEnd(34)}${pad(r.avahi.resolved, 7)}${pad(r.avahi.median)}${pad(r.avahi.last)}`);
    const ratio = r.avahi.last > 0 ? r.program.last / r.avahi.last : NaN;
    const medianRatio = r.avahi.median > 0 ? r.program.median / r.avahi.median : NaN;
    console.log(`ratio program/avahi: last ${ratio.toFixed(2)}, median ${medianRatio.toFixed(2)}`);
    console.log(`all ${r.count} listed in the window after ${r.listedMs ?? 'never'} ms; slowest WebDriver round trip ` +
      `meanwhile ${pad(r.slowestRoundTripMs, 1)} ms (${r.probes} probes)`);
    if (r.emittedLast !== null && r.emittedLast !== undefined) {
      console.log(`the host emitted the last MDNS_SCAN_ADD after ${Math.round(r.emittedLast)} ms (debug lines)`);
    }
    const { met, line } = verdict(r);
    allMet = allMet && met;
    console.log(line);
  }
  return allMet;
}

if (require.main === module) {
  if (!print(process.argv.slice(2).map((text) => JSON.parse(text)))) process.exitCode = 1;
}

module.exports = { verdict };
