#!/usr/bin/env node
// Sends DNS-SD responses that no honest responder would, for tests of the querier on a hostile link: from any
// local address of this namespace (port 5353), to the group or to one host, with any TTL and any records, or a
// flood of instances that do not exist. Run it inside a test network namespace.
//   mdns-forge.js '{"from":"10.19.99.1","to":"10.19.1.1","answers":[{"name":…,"type":"PTR","ttl":120,"data":…}]}'
//   mdns-forge.js '{"from":["127.0.0.100","127.0.0.101"],"flood":{"count":10000,"perPacket":20,"ttl":2147483647}}'
//   mdns-forge.js '{"from":[…],"flood":{"count":60000,"perPacket":4,"ttl":4500,"services":true,"seconds":15}}'
// Records take the form of the dns-packet package ({name, type, ttl, flush, data}). `to` defaults to the group
// 224.0.0.251, sent through the interface that holds `interface` (default: the sender's own address). Several
// `from` addresses take turns, one packet each. A flood sends PTR records only, or with `services` whole
// services that resolve (PTR, SRV, TXT with a serial of their own, A); with `seconds` its packets are spread
// evenly over that time, and with `reportEvery` it prints {"event":"progress","instances":N} as it goes.
// Prints {"event":"sent","packets":N} and exits.
'use strict';

const dgram = require('dgram');
const packet = require('dns-packet');

const plan = JSON.parse(process.argv[2] || '{}');
const senders = [].concat(plan.from || '127.0.0.1');
const to = plan.to || '224.0.0.251';
const SERVICE_TYPE = '_mrwconnect._tcp.local';

function instanceRecords(flood, i) {
  const { ttl = 2147483647, prefix = 'Junk', type = SERVICE_TYPE, services = false } = flood;
  const name = `${prefix} ${i}.${type}`;
  const ptr = { name: type, type: 'PTR', ttl, data: name };
  if (!services) return [ptr];
  const host = `${prefix.toLowerCase()}-${i}.local`;
  return [
    ptr,
    { name, type: 'SRV', ttl, flush: true, data: { priority: 0, weight: 0, port: 80, target: host } },
    { name, type: 'TXT', ttl, flush: true, data: [`serial=${prefix}-${i}`] },
    { name: host, type: 'A', ttl, flush: true, data: `10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}` },
  ];
}

// The answers of each packet, in order, and how many instances were sent once it is.
function* packets() {
  if (!plan.flood) {
    yield { answers: plan.answers || [], instances: 0 };
    return;
  }
  const { count = 10000, perPacket = 20 } = plan.flood;
  for (let first = 0; first < count; first += perPacket) {
    const last = Math.min(count, first + perPacket);
    const answers = [];
    for (let i = first; i < last; i++) answers.push(...instanceRecords(plan.flood, i));
    yield { answers, instances: last };
  }
}

function packetCount() {
  if (!plan.flood) return 1;
  const { count = 10000, perPacket = 20 } = plan.flood;
  return Math.ceil(count / perPacket);
}

function open(address) {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket({ type: 'udp4', reuseAddr: true });
    socket.once('error', reject);
    socket.bind(5353, address, () => {
      socket.setMulticastInterface(plan.interface || address);
      socket.setMulticastTTL(255);
      socket.setTTL(255);
      resolve(socket);
    });
  });
}

async function main() {
  const sockets = [];
  for (const address of senders) sockets.push(await open(address));
  const total = packetCount();
  const spreadMs = plan.flood?.seconds ? plan.flood.seconds * 1000 : 0;
  const reportEvery = plan.flood?.reportEvery || 0;
  const start = Date.now();
  let i = 0;
  for (const { answers, instances } of packets()) {
    const due = start + (spreadMs * i) / total;
    if (due > Date.now()) await new Promise((resolve) => setTimeout(resolve, due - Date.now()));
    const bytes = packet.encode({ type: 'response', flags: packet.AUTHORITATIVE_ANSWER, answers });
    await new Promise((resolve, reject) =>
      sockets[i % sockets.length].send(bytes, 5353, to, (error) => (error ? reject(error) : resolve())));
    i += 1;
    if (reportEvery && instances % reportEvery === 0) {
      process.stdout.write(JSON.stringify({ event: 'progress', instances, at: Date.now() }) + '\n');
    }
  }
  for (const socket of sockets) socket.close();
  process.stdout.write(JSON.stringify({ event: 'sent', packets: i }) + '\n');
}

main().catch((error) => {
  process.stdout.write(JSON.stringify({ event: 'error', message: error.message }) + '\n');
  process.exit(1);
});
