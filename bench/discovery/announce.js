#!/usr/bin/env node
// Announces COUNT simulated devices of the build's vendor from one responder process (multicast-dns, an mDNS
// implementation independent of ours): each a `_mrwconnect._tcp.local.` service with its own host name
// (bench-N.local), its own address (127.1.x.y) and TXT keys that need no WebSocket query. It stays silent
// until it announces, prints "announced <ms since the epoch>" at the first announcement, repeats it one
// second later and answers questions for the services' records. "goodbye" on stdin sends TTL-0 records.
//   announce.js COUNT [FIRST]    (FIRST: the number of the first device, default 0)
'use strict';
const path = require('path');
const readline = require('readline');
const makeMdns = require(path.join(__dirname, '../../tests/sim/node_modules/multicast-dns'));

const count = Number(process.argv[2] || 1);
const first = Number(process.argv[3] || 0);
const TYPE = '_mrwconnect._tcp.local';
const ttl = { ptr: 4500, srv: 120, txt: 4500, addr: 120 };
const lower = (n) => String(n).toLowerCase().replace(/\.$/, '');

const services = [];
for (let i = first; i < first + count; i++) {
  services.push({
    fullName: `Bench ${i}.${TYPE}`,
    host: `bench-${i}.local`,
    port: 80,
    address: `127.1.${Math.floor(i / 250)}.${(i % 250) + 1}`,
    txt: [
      'vendor_id=1', 'software_id=1', `model_id=${i % 20}`, 'vendor=Ardenfell', 'model=Ardenfell Connect 4.400',
      `serial=B-${String(i).padStart(5, '0')}`, 'device_class=amp', 'device_type=Amp', 'api_version=2',
      'firmware_version=1.0.0',
    ].map((s) => Buffer.from(s)),
  });
}

const records = (s, t) => [
  { name: TYPE, type: 'PTR', ttl: t ?? ttl.ptr, data: s.fullName },
  { name: s.fullName, type: 'SRV', ttl: t ?? ttl.srv, flush: true,
    data: { priority: 0, weight: 0, port: s.port, target: s.host } },
  { name: s.fullName, type: 'TXT', ttl: t ?? ttl.txt, flush: true, data: s.txt },
  { name: s.host, type: 'A', ttl: t ?? ttl.addr, flush: true, data: s.address },
];

const mdns = makeMdns({ reuseAddr: true, loopback: true, ttl: 255, interface: '127.0.0.1', bind: '0.0.0.0' });
mdns.on('warning', () => {});
mdns.on('error', (e) => console.error('mdns error', e.message));

// A few services to a message, as a responder keeps its answers within one packet each.
function send(groups) {
  let batch = [];
  const flush = () => {
    if (batch.length) mdns.respond({ answers: batch });
    batch = [];
  };
  for (const g of groups) {
    if (batch.length + g.length > 16) flush();
    batch.push(...g);
  }
  flush();
}

let announced = false;
let leaving = false;
function announce() {
  if (!announced) {
    announced = true;
    console.log(`announced ${Date.now()}`);
  }
  send(services.map((s) => records(s)));
}

mdns.on('query', (query) => {
  if (!announced || leaving) return;
  const known = new Set((query.answers || []).filter((r) => r.type === 'PTR').map((r) => lower(r.data)));
  const groups = [];
  for (const q of query.questions || []) {
    const name = lower(q.name);
    for (const s of services) {
      if (q.type === 'PTR' && name === lower(TYPE)) {
        if (!known.has(lower(s.fullName))) groups.push(records(s));
      } else if (name === lower(s.fullName) || name === lower(s.host)) {
        groups.push(records(s).slice(1));
      }
    }
  }
  if (!groups.length) return;
  setTimeout(() => !leaving && send(groups), 20 + Math.floor(Math.random() * 100));
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.trim() === 'goodbye') {
    leaving = true;
    send(services.map((s) => records(s, 0)));
    setTimeout(() => process.exit(0), 300);
  } else if (line.trim() === 'announce') {
    announce();
  }
});

setTimeout(() => {
  announce();
  setTimeout(() => !leaving && announce(), 1000);
}, 300);
