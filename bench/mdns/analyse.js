#!/usr/bin/env node
// Reads the announcement time and the two browsers' logs; prints how long each took to resolve the services.
'use strict';
const fs = require('fs');
const [peerLog, oursLog, avahiLog, countText] = process.argv.slice(2);
const count = Number(countText);
const announced = Number((fs.readFileSync(peerLog, 'utf8').match(/announced (\d+)/) || [])[1]);

function firstTimes(file, pick) {
  const times = new Map();
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const space = line.indexOf(' ');
    if (space < 0) continue;
    const name = pick(line.slice(space + 1));
    if (name && !times.has(name)) times.set(name, Number(line.slice(0, space)));
  }
  return [...times.values()].map((t) => t - announced).sort((a, b) => a - b);
}

const ours = firstTimes(oursLog, (l) => (l.match(/^ServiceResolved\(.*?full_name: "([^"]+)"/) || [])[1]);
const avahi = firstTimes(avahiLog, (l) => (l.startsWith('=;') ? l.split(';')[3] : null));

function summary(times) {
  if (!times.length) return { resolved: 0, median: NaN, last: NaN };
  return { resolved: times.length, median: times[Math.floor(times.length / 2)], last: times[times.length - 1] };
}
const a = summary(ours);
const b = summary(avahi);
const pad = (v, n = 10) => String(v).padStart(n);
console.log(`services: ${count}`);
console.log(`${'browser'.padEnd(22)}${pad('resolved')}${pad('median ms')}${pad('last ms')}`);
console.log(`${'ardenfell mdns'.padEnd(22)}${pad(a.resolved)}${pad(a.median)}${pad(a.last)}`);
console.log(`${'avahi-browse -r -p'.padEnd(22)}${pad(b.resolved)}${pad(b.median)}${pad(b.last)}`);
const ratio = b.last > 0 ? (a.last / b.last).toFixed(2) : 'n/a';
console.log(`ratio ours/avahi (last resolved): ${ratio}`);
const ok = a.resolved === count && (count < 1000 || a.last <= 2000) && (isNaN(b.last) || a.last <= b.last * 1.0 + 50);
console.log(`target (all resolved${count >= 1000 ? ', within 2 s' : ''}, no slower than avahi): ${ok ? 'met' : 'MISSED'}`);
