// Listens to the mDNS traffic of one interface and keeps every message: the tests read who asked what, and
// what was answered, without answering anything themselves. Run inside a test network namespace.
//   const watch = await startWatch({ interface: '127.0.0.1' });
//   watch.queries({ from: '10.19.1.1' })   every question message from that address
//   watch.responses({ name: 'Amp._mrwconnect._tcp.local' })
//   watch.stop();
'use strict';

const makeMdns = require('multicast-dns');

const lower = (name) => String(name).toLowerCase().replace(/\.$/, '');

function startWatch({ interface: address = '127.0.0.1' } = {}) {
  const messages = [];
  const socket = makeMdns({ reuseAddr: true, loopback: true, interface: address, bind: '0.0.0.0' });
  socket.on('warning', () => {});
  socket.on('error', () => {});
  const keep = (kind) => (packet, from) =>
    messages.push({ at: Date.now(), kind, from: from.address, port: from.port, packet });
  socket.on('query', keep('query'));
  socket.on('response', keep('response'));
  const matches = (m, { from, since = 0, name }) =>
    (from === undefined || m.from === from) &&
    m.at >= since &&
    (name === undefined ||
      [...(m.packet.questions || []), ...(m.packet.answers || []), ...(m.packet.additionals || [])].some(
        (r) => lower(r.name) === lower(name)));
  return new Promise((resolve) => {
    socket.on('ready', () =>
      resolve({
        messages,
        queries: (filter = {}) => messages.filter((m) => m.kind === 'query' && matches(m, filter)),
        responses: (filter = {}) => messages.filter((m) => m.kind === 'response' && matches(m, filter)),
        // Question entries (not messages) in the queries that match.
        questionCount(filter = {}) {
          return this.queries(filter).reduce((n, m) => n + (m.packet.questions || []).length, 0);
        },
        stop: () => socket.destroy(),
      }));
  });
}

module.exports = { startWatch };
