#!/usr/bin/env node
// Prints the discovery figures of measure.js (one JSON result per argument) and the ratios to avahi-browse.
'use strict';
const results = process.argv.slice(2).map((text) => JSON.parse(text));
const pad = (v, n = 11) => String(Number.isFinite(v) ? Math.round(v) : v ?? '-').padStart(n);
let allMet = true;
for (const r of results) {
  console.log('');
  console.log(`devices: ${r.count}${r.trials > 1 ? ` (median of ${r.trials} announcements)` : ""}`);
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
  // No slower than avahi; a little slack for the two browsers' different question timing on one device.
  const noSlower = r.program.added === r.count && r.program.last <= r.avahi.last + 50;
  const listed = r.count < 1000 || (r.listedMs !== null && r.listedMs <= 3000 && r.slowestRoundTripMs <= 3000);
  const met = noSlower && listed;
  allMet = allMet && met;
  console.log(`target (no slower than avahi-browse${r.count >= 1000 ? '; all listed and responsive within 3 s' : ''}): ` +
    `${met ? 'met' : 'MISSED'}`);
}
