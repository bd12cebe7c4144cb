#!/usr/bin/env node
// Reads the announcement time and the two browsers' logs; prints how long each took to resolve the services and
// the verdict; exits non-zero when a target is missed.
//   analyse.js PEER_LOG OURS_LOG AVAHI_LOG COUNT
'use strict';
const fs = require('fs');
const { noSlowerText, allowedMs, finite, ms, word } = require('../verdict');

// With many services every one is resolved within this.
const manyServices = 1000;
const manyWithinMs = 2000;

function summary(times) {
  if (!times.length) return { resolved: 0, median: NaN, last: NaN };
  return { resolved: times.length, median: times[Math.floor(times.length / 2)], last: times[times.length - 1] };
}

// The verdict: every service resolved by both browsers, ours no later than avahi-browse (within the allowance),
// and with many services all of ours within 2 s.
function verdict(count, ours, avahi) {
  const missing = [];
  if (ours.resolved !== count) missing.push(`ours resolved ${ours.resolved} of ${count}`);
  if (avahi.resolved !== count) missing.push(`avahi-browse resolved ${avahi.resolved} of ${count}`);
  const limit = allowedMs(avahi.last);
  let met = missing.length === 0 && finite(ours.last, limit) && ours.last <= limit;
  let target = `all resolved, no slower than avahi, ${noSlowerText}: last ${ms(ours.last)}, allowed ${ms(limit)}`;
  if (count >= manyServices) {
    met = met && ours.last <= manyWithinMs;
    target += `; all within ${manyWithinMs / 1000} s`;
  }
  if (missing.length) target += `; ${missing.join(', ')}`;
  return { met, line: `target (${target}): ${word(met)}` };
}

function main([peerLog, oursLog, avahiLog, countText]) {
  const count = Number(countText);
  const announced = Number((fs.readFileSync(peerLog, 'utf8').match(/announced (\d+)/) || [])[1]);
  const firstTimes = (file, pick) => {
    const times = new Map();
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
      const space = line.indexOf(' ');
      if (space < 0) continue;
      const name = pick(line.slice(space + 1));
      if (name && !times.has(name)) times.set(name, Number(line.slice(0, space)));
    }
    return [...times.values()].map((t) => t - announced).sort((a, b) => a - b);
  };
  const a = summary(firstTimes(oursLog, (l) => (l.match(/^ServiceResolved\(.*?full_name: "([^"]+)"/) || [])[1]));
  const b = summary(firstTimes(avahiLog, (l) => (l.startsWith('=;') ? l.split(';')[3] : null)));
  const pad = (v, n = 10) => String(v).padStart(n);
  console.log(`services: ${count}`);
  console.log(`${'browser'.padEnd(22)}${pad('resolved')}${pad('median ms')}${pad('last ms')}`);
  console.log(`${'ardenfell mdns'.padEnd(22)}${pad(a.resolved)}${pad(a.median)}${pad(a.last)}`);
  console.log(`${'avahi-browse -r -p'.padEnd(22)}${pad(b.resolved)}${pad(b.median)}${pad(b.last)}`);
  const ratio = b.last > 0 ? (a.last / b.last).toFixed(2) : 'n/a';
  console.log(`ratio ours/avahi (last resolved): ${ratio}`);
  const { met, line } = verdict(count, a, b);
  console.log(line);
  return met;
}

if (require.main === module && !main(process.argv.slice(2))) process.exitCode = 1;

module.exports = { verdict };
