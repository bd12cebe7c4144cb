#!/usr/bin/env node
// Sends DNS-SD responses that no honest responder would, for tests of the querier on a hostile link: from any
// local address of this namespace (port 5353), to the group or to one host, with any TTL and any records, or a
// flood of PTR records for instances that do not exist. Run it inside a test network namespace.
//   mdns-forge.js '{"from":"10.19.99.1","to":"10.19.1.1","answers":[{"name":…,"type":"PTR","ttl":120,"data":…}]}'
//   mdns-forge.js '{"from":["127.0.0.100","127.0.0.101"],"flood":{"count":10000,"perPacket":20,"ttl":2147483647}}'
// Records take the form of the dns-packet package ({name, type, ttl, flush, data}). `to` defaults to the group
// 224.0.0.251, sent through the interface that holds `interface` (default: the sender's own address). Several
// `from` addresses take turns, one packet each. Prints {"event":"sent","packets":N} and exits.
'use strict';

const dgram = require('dgram');
const packet = require('dns-packet');

const spec = JSON.parse(process.argv[2] || '{}');
const senders = [].concat(spec.from || '127.0.0.1');
const to = spec.to || '224.0.0.251';
const SERVICE_TYPE = '_mrwconnect._tcp.local';

function packets() {
  if (!spec.flood) return [spec.answers || []];
  const { count = 10000, perPacket = 20, ttl = 2147483647, prefix = 'Junk', type = SERVICE_TYPE } = spec.flood;
  const list = [];
  for (let first = 0; first < count; first += perPacket) {
    const answers = [];
    for (let i = first; i < Math.min(count, first + perPacket); i++) {
      answers.push({ name: type, type: 'PTR', ttl, data: `${prefix} ${i}.${type}` });
    }
    list.push(answers);
  }
  return list;
}

function open(address) {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket({ type: 'udp4', reuseAddr: true });
    socket.once('error', reject);
    socket.bind(5353, address, () => {
      socket.setMulticastInterface(spec.interface || address);
      socket.setMulticastTTL(255);
      socket.setTTL(255);
      resolve(socket);
    });
  });
}

async function main() {
  const sockets = [];
  for (const address of senders) sockets.push(await open(address));
  const all = packets();
  for (let i = 0; i < all.length; i++) {
    const bytes = packet.encode({ type: 'response', flags: packet.AUTHORITATIVE_ANSWER, answers: all[i] });
    await new Promise((resolve, reject) =>
      sockets[i % sockets.length].send(bytes, 5353, to, (error) => (error ? reject(error) : resolve())));
  }
  for (const socket of sockets) socket.close();
  process.stdout.write(JSON.stringify({ event: 'sent', packets: all.length }) + '\n');
}

main().catch((error) => {
  process.stdout.write(JSON.stringify({ event: 'error', message: error.message }) + '\n');
  process.exit(1);
});
