#!/usr/bin/env node
// A DNS-SD responder for tests and benchmarks, built on the multicast-dns package (an mDNS wire implementation
// independent of ours). It publishes the services given as JSON in argv[2] (or in the file named after
// --config, for a list too long for a command line), answers questions for their records, and takes commands
// on stdin:
//   txt <index> <k=v> ...   replace a service's TXT strings and announce them
//   goodbye                 send TTL-0 records for everything, then exit
//   announce                announce everything again
// It prints "announced <ms since the epoch>" as it first announces, and "ready" once its sockets are up and
// that announcement went out.
'use strict';

const fs = require('fs');
const makeMdns = require('multicast-dns');
const readline = require('readline');

const config =
  process.argv[2] === '--config' ? JSON.parse(fs.readFileSync(process.argv[3], 'utf8')) : JSON.parse(process.argv[2] || '{}');
const ttl = Object.assign({ ptr: 4500, srv: 120, txt: 4500, addr: 120 }, config.ttl || {});
const ptrOnly = !!config.ptrOnly;

function expand(config) {
  const list = (config.services || []).map((s) => Object.assign({}, s));
  if (config.count) {
    for (let i = 0; i < config.count; i++) {
      list.push({
        instance: `${config.prefix || 'Peer'} ${i}`,
        type: config.type,
        host: `${config.hostPrefix || 'peer-'}${i}.local`,
        port: 10000 + (i % 50000),
        txt: [`n=${i}`],
        addresses: config.addresses || ['127.0.0.2'],
      });
    }
  }
  for (const s of list) {
    s.fullName = `${s.instance}.${s.type}`;
    s.txt = s.txt || [];
  }
  return list;
}

const services = expand(config);
const lower = (n) => n.toLowerCase().replace(/\.$/, '');

function ptrRecord(s, t = ttl.ptr) {
  return { name: s.type, type: 'PTR', ttl: t, data: s.fullName };
}
function srvRecord(s, t = ttl.srv) {
  return { name: s.fullName, type: 'SRV', ttl: t, flush: true, data: { priority: 0, weight: 0, port: s.port, target: s.host } };
}
function txtRecord(s, t = ttl.txt) {
  return { name: s.fullName, type: 'TXT', ttl: t, flush: true, data: s.txt.map((x) => Buffer.from(x)) };
}
function addressRecords(s, t = ttl.addr) {
  return s.addresses.map((a) => ({ name: s.host, type: a.includes(':') ? 'AAAA' : 'A', ttl: t, flush: true, data: a }));
}
function allRecords(s, t) {
  return [ptrRecord(s, t === undefined ? undefined : t), srvRecord(s, t), txtRecord(s, t), ...addressRecords(s, t)];
}

const sockets = [];
function open(opts) {
  const m = makeMdns(Object.assign({ reuseAddr: true, loopback: true, ttl: 255 }, opts));
  m.on('warning', () => {});
  m.on('error', (e) => { console.error('mdns error', e.message); });
  m.on('query', (q) => onQuery(m, q));
  sockets.push(m);
  return m;
}
if (config.ipv4 !== false) open({ interface: config.interface4 || '127.0.0.1', bind: '0.0.0.0' });
if (config.ipv6) open({ type: 'udp6', ip: 'ff02::fb', interface: config.interface6 || '::%lo', bind: '::' });

// Sends records in messages of a bounded size, a few services to each: as many as fit in about 1200 bytes,
// or with `recordsPerMessage` as many as bring no more records than that.
function sendGroups(groups, extra = {}) {
  let batch = [];
  let size = 0;
  const flush = () => {
    if (!batch.length) return;
    const answers = batch;
    for (const m of sockets) m.respond(Object.assign({ answers }, extra));
    batch = [];
    size = 0;
  };
  for (const g of groups) {
    const estimate = g.reduce((n, r) => n + 60 + (r.name.length + (typeof r.data === 'string' ? r.data.length : 40)), 0);
    if (config.recordsPerMessage ? batch.length + g.length > config.recordsPerMessage : size + estimate > 1200) flush();
    batch.push(...g);
    size += estimate;
  }
  flush();
}

let announced = false;
function announce() {
  if (!announced) {
    announced = true;
    console.log(`announced ${Date.now()}`);
  }
  sendGroups(services.map((s) => allRecords(s)));
}

let leaving = false;

// Answers are built when they are sent, so a change or a goodbye made during the delay is honoured.
function answersFor(query) {
  const known = new Set(
    (query.answers || [])
      .filter((r) => r.type === 'PTR' && r.ttl >= ttl.ptr / 2)
      .map((r) => lower(r.name) + '|' + lower(String(r.data)))
  );
  const groups = [];
  for (const q of query.questions || []) {
    const name = lower(q.name);
    for (const s of services) {
      if (q.type === 'PTR' && lower(s.type) === name) {
        if (known.has(name + '|' + lower(s.fullName))) continue;
        groups.push(ptrOnly ? [ptrRecord(s)] : allRecords(s));
      } else if ((q.type === 'SRV' || q.type === 'ANY') && lower(s.fullName) === name) {
        groups.push([srvRecord(s), ...(ptrOnly ? [] : addressRecords(s))]);
      } else if (q.type === 'TXT' && lower(s.fullName) === name) {
        groups.push([txtRecord(s)]);
      } else if ((q.type === 'A' || q.type === 'AAAA') && lower(s.host) === name) {
        groups.push(addressRecords(s).filter((r) => r.type === q.type));
      }
    }
  }
  return groups.filter((g) => g.length);
}

function onQuery(m, query) {
  // Silent until the first announcement, so that announcement is where every service starts.
  if (!announced || leaving || !answersFor(query).length) return;
  // Shared records (PTR) are answered after a random 20-120 ms, as a responder must.
  const shared = (query.questions || []).some((q) => q.type === 'PTR');
  const delay = shared ? 20 + Math.floor(Math.random() * 100) : 0;
  setTimeout(() => {
    if (!leaving) sendGroups(answersFor(query));
  }, delay);
}

function goodbye() {
  leaving = true;
  sendGroups(services.map((s) => allRecords(s, 0)));
  setTimeout(() => process.exit(0), 200);
}

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => {
  const [command, ...args] = line.trim().split(/\s+/);
  if (process.env.MDNS_PEER_TRACE) console.error('peer command:', line);
  if (command === 'txt') {
    const s = services[Number(args[0])];
    s.txt = args.slice(1);
    sendGroups([[txtRecord(s)]]);
    console.log('ok');
  } else if (command === 'goodbye') {
    goodbye();
  } else if (command === 'announce') {
    announce();
    console.log('ok');
  }
});
input.on('close', () => {});

setTimeout(() => {
  announce();
  setTimeout(announce, 1000);
  console.log('ready');
}, 300);
