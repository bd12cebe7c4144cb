#!/usr/bin/env node
// Simulated amplifiers and wall panels for the tests and the demo. Each device announces itself over mDNS
// (multicast-dns, an implementation independent of ours) as a `_mrwconnect._tcp.local.` service with its own
// host name, address and TXT keys, and serves on its own address and port:
//   GET  /               a small web page
//   WS   /ws             answers "GET *.DEVICE.*" with the serial and firmware markers
//   POST /api/firmware   reads the whole body (at a bounded rate, if set), then answers with the configured
//                        status (or delay, or a broken connection, or one of the misbehaviours of
//                        firmware-behaviours.js)
// Run it inside a test network namespace (tests/sim/netns.sh); see tests/sim/README.md for the
// configuration and the control commands (JSON lines on stdin, or POST to the optional control port).
'use strict';

const fs = require('fs');
const http = require('http');
const readline = require('readline');
const makeMdns = require('multicast-dns');
const { WebSocketServer } = require('ws');
const firmwareBehaviours = require('./firmware-behaviours');

const SERVICE_TYPE = '_mrwconnect._tcp.local';

function out(record) {
  process.stdout.write(JSON.stringify(record) + '\n');
}

function readConfig(argv) {
  let config = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--config') config = JSON.parse(fs.readFileSync(argv[++i], 'utf8'));
    else if (arg === '--json') config = JSON.parse(argv[++i]);
    else if (arg === '--control') config.control = argv[++i];
    else if (arg === '--help' || arg === '-h') {
      process.stdout.write('usage: devices.js (--config FILE | --json TEXT) [--control ADDRESS:PORT]\n');
      process.exit(0);
    } else throw new Error(`unknown argument ${arg}`);
  }
  return config;
}

const config = readConfig(process.argv.slice(2));
const ttl = Object.assign({ ptr: 4500, srv: 120, txt: 4500, addr: 120 }, config.ttl || {});
const lower = (name) => String(name).toLowerCase().replace(/\.$/, '');
const dotless = (name) => String(name).replace(/\.$/, '');

// TXT given as an object ({key: value, bare: null}) or as a list of "key=value" strings.
function txtStrings(txt) {
  if (Array.isArray(txt)) return txt.map((s) => (Buffer.isBuffer(s) ? s : Buffer.from(String(s))));
  return Object.entries(txt || {}).map(([key, value]) => {
    if (value === null || value === undefined) return Buffer.from(key);
    if (typeof value === 'object' && value.hex !== undefined) {
      return Buffer.concat([Buffer.from(key + '='), Buffer.from(value.hex, 'hex')]);
    }
    return Buffer.from(`${key}=${value}`);
  });
}

class Device {
  constructor(device, index) {
    this.instance = device.instance !== undefined ? device.instance : `Device ${index + 1}`;
    this.host = dotless(device.host || `device-${index + 1}.local`);
    this.id = device.id || this.host.replace(/\.local$/, '');
    this.addresses = device.addresses || ['127.0.0.1'];
    this.listen = device.listen || this.addresses[0];
    this.port = device.port === undefined ? 8080 : device.port;
    this.txt = device.txt || {};
    this.ws = Object.assign({ mode: 'reply' }, device.ws || {});
    this.firmware = Object.assign({ status: 200, delayMs: 0, break: false, body: 'OK' }, device.firmware || {});
    this.page = device.page;
    // More routes of the device's web server, from a module under tests/sim (misbehaving pages and the like).
    this.site = device.site ? require(require('path').resolve(__dirname, device.site)) : null;
    this.fullName = `${this.instance}.${SERVICE_TYPE}`;
    this.online = false;
    this.uploads = 0;
  }

  records(recordTtl) {
    const t = (kind) => (recordTtl === undefined ? ttl[kind] : recordTtl);
    return {
      ptr: { name: SERVICE_TYPE, type: 'PTR', ttl: t('ptr'), data: this.fullName },
      srv: {
        name: this.fullName, type: 'SRV', ttl: t('srv'), flush: true,
        data: { priority: 0, weight: 0, port: this.port, target: this.host },
      },
      txt: { name: this.fullName, type: 'TXT', ttl: t('txt'), flush: true, data: txtStrings(this.txt) },
      addresses: this.addresses.map((a) => ({
        name: this.host, type: a.includes(':') ? 'AAAA' : 'A', ttl: t('addr'), flush: true, data: a,
      })),
    };
  }

  all(recordTtl) {
    const r = this.records(recordTtl);
    return [r.ptr, r.srv, r.txt, ...r.addresses];
  }

  describe() {
    return {
      id: this.id, name: this.fullName + '.', host: this.host + '.', port: this.port, addresses: this.addresses,
      listen: this.listen, online: this.online, uploads: this.uploads,
    };
  }
}

// ---- mDNS: one responder socket per device, so each device comes and goes on its own --------------------

function openResponder(device) {
  const sockets = [];
  const options = { reuseAddr: true, loopback: true, ttl: 255 };
  const v4 = makeMdns(Object.assign({}, options, { interface: config.interface4 || '127.0.0.1', bind: '0.0.0.0' }));
  sockets.push(v4);
  if (config.ipv6) {
    sockets.push(makeMdns(Object.assign({}, options, {
      type: 'udp6', ip: 'ff02::fb', interface: config.interface6 || '::%lo', bind: '::',
    })));
  }
  for (const m of sockets) {
    m.on('warning', () => {});
    m.on('error', (e) => out({ event: 'error', device: device.id, message: `mdns: ${e.message}` }));
    m.on('query', (query) => answer(device, query));
  }
  device.mdns = sockets;
}

function send(device, answers, additionals = []) {
  for (const m of device.mdns || []) m.respond({ answers, additionals });
}

function announce(device) {
  send(device, device.all());
}

function answer(device, query) {
  if (!device.online) return;
  const known = new Set(
    (query.answers || [])
      .filter((r) => r.type === 'PTR' && r.ttl >= ttl.ptr / 2)
      .map((r) => lower(r.name) + '|' + lower(r.data)));
  const r = device.records();
  const answers = [];
  let additionals = [];
  let shared = false;
  for (const q of query.questions || []) {
    const name = lower(q.name);
    if ((q.type === 'PTR' || q.type === 'ANY') && name === lower(SERVICE_TYPE)) {
      if (known.has(name + '|' + lower(device.fullName))) continue;
      shared = true;
      answers.push(r.ptr);
      additionals = [r.srv, r.txt, ...r.addresses];
    } else if (name === lower(device.fullName)) {
      if (q.type === 'SRV' || q.type === 'ANY') answers.push(r.srv);
      if (q.type === 'TXT' || q.type === 'ANY') answers.push(r.txt);
      if (q.type === 'SRV') additionals = r.addresses;
    } else if (name === lower(device.host)) {
      for (const a of r.addresses) if (q.type === a.type || q.type === 'ANY') answers.push(a);
    }
  }
  if (!answers.length) return;
  // Answers to a shared (PTR) question wait 20-120 ms, as a responder should.
  const delay = shared ? 20 + Math.floor(Math.random() * 100) : 0;
  setTimeout(() => device.online && send(device, answers, additionals), delay);
}

// Closes the sockets the device has now, a little later so that a goodbye just sent can leave. A quick
// return opens sockets of its own, which this leaves alone.
function closeResponder(device) {
  const sockets = device.mdns || [];
  device.mdns = [];
  setTimeout(() => {
    for (const m of sockets) m.destroy();
  }, 100);
}

// ---- HTTP and WebSocket endpoints ---------------------------------------------------------------------------

const servers = new Map(); // "address|port" -> { server, devices: [] }

function deviceReply(device) {
  if (device.ws.reply !== undefined) return device.ws.reply;
  const lines = [];
  if (device.ws.serial !== undefined && device.ws.serial !== null) lines.push(`*.DEVICE.SERIAL "${device.ws.serial}"`);
  if (device.ws.firmware !== undefined && device.ws.firmware !== null) {
    lines.push(`*.DEVICE.FIRMWARE "${device.ws.firmware}"`);
  }
  lines.push(`*.DEVICE.NAME "${device.instance}"`);
  return lines.join('\n') + '\n';
}

function onSocket(device, socket) {
  socket.on('message', (data, isBinary) => {
    const text = isBinary ? null : data.toString();
    out({ event: 'ws', device: device.id, message: text });
    if (text === null || !text.startsWith('GET *.DEVICE.*')) return;
    const mode = device.ws.mode;
    if (mode === 'silent') return;
    if (mode === 'close') return socket.close();
    if (mode === 'binary') return socket.send(Buffer.from(deviceReply(device)), { binary: true });
    setTimeout(() => socket.send(deviceReply(device)), device.ws.delayMs || 0);
  });
  socket.on('error', () => {});
}

function page(device) {
  if (device.page !== undefined) return device.page;
  const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  return `<!doctype html><html><head><meta charset="utf-8"><title>${esc(device.instance)}</title></head>` +
    `<body style="font-family:sans-serif"><h1>${esc(device.instance)}</h1>` +
    `<p id="device-host">${esc(device.host)}</p><p id="device-serial">${esc(device.txt.serial || device.ws.serial || '')}</p>` +
    `</body></html>`;
}

function onFirmware(device, request, response) {
  const behaviour = device.firmware;
  if (behaviour.mode && firmwareBehaviours.serve(device, request, response, out)) return;
  let bytes = 0;
  const started = Date.now();
  request.on('data', (chunk) => {
    bytes += chunk.length;
    if (behaviour.breakAfterBytes != null && bytes >= behaviour.breakAfterBytes) {
      out({ event: 'upload', device: device.id, bytes, broken: true });
      request.socket.destroy();
      return;
    }
    // A slow device: once ahead of its rate, it stops reading until the time for what it has taken is up.
    if (behaviour.bytesPerSecond) {
      const ahead = started + (bytes * 1000) / behaviour.bytesPerSecond - Date.now();
      if (ahead > 0) {
        request.pause();
        setTimeout(() => request.resume(), ahead);
      }
    }
  });
  request.on('end', () => {
    device.uploads += 1;
    out({
      event: 'upload', device: device.id, bytes,
      contentLength: request.headers['content-length'] === undefined ? null : Number(request.headers['content-length']),
      contentType: request.headers['content-type'] || null, status: behaviour.break ? null : behaviour.status,
    });
    setTimeout(() => {
      if (behaviour.break) return request.socket.destroy();
      response.writeHead(behaviour.status, { 'Content-Type': 'text/plain' });
      response.end(String(behaviour.body));
    }, behaviour.delayMs);
  });
  request.on('error', () => {});
}

function handleRequest(entry, request, response) {
  const device = entry.devices.find((d) => d.online);
  if (!device) {
    response.writeHead(503);
    return response.end();
  }
  const path = request.url.split('?')[0];
  if (device.site && device.site(request, response, device)) return;
  if (request.method === 'POST' && path === '/api/firmware') return onFirmware(device, request, response);
  if (request.method === 'GET' && path === '/') {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    return response.end(page(device));
  }
  response.writeHead(404, { 'Content-Type': 'text/plain' });
  response.end('not found');
}

function listen(device) {
  const key = `${device.listen}|${device.port}`;
  let entry = servers.get(key);
  if (entry) {
    entry.devices.push(device);
    return Promise.resolve();
  }
  const server = http.createServer((request, response) => handleRequest(entry, request, response));
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (request, socket, head) => {
    const target = entry.devices.find((d) => d.online);
    if (!target || request.url.split('?')[0] !== '/ws') return socket.destroy();
    wss.handleUpgrade(request, socket, head, (ws) => onSocket(target, ws));
  });
  entry = { server, wss, devices: [device] };
  servers.set(key, entry);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(device.port, device.listen, () => {
      if (device.port === 0) device.port = server.address().port;
      resolve();
    });
  });
}

function unlisten(device) {
  for (const [key, entry] of servers) {
    entry.devices = entry.devices.filter((d) => d !== device);
    if (!entry.devices.length) {
      for (const client of entry.wss.clients) client.terminate();
      entry.server.close();
      entry.server.closeAllConnections && entry.server.closeAllConnections();
      servers.delete(key);
    }
  }
}

// ---- Devices and control commands ------------------------------------------------------------------------

const devices = [];

async function start(device) {
  const started = new Device(device, devices.length);
  if (devices.some((d) => d.id === started.id)) throw new Error(`device id ${started.id} is taken`);
  devices.push(started);
  await listen(started);
  openResponder(started);
  started.online = true;
  announce(started);
  setTimeout(() => started.online && announce(started), 1000);
  return started;
}

function find(id) {
  const device = devices.find((d) => d.id === id);
  if (!device) throw new Error(`no device ${id}`);
  return device;
}

function stop(device, withGoodbye) {
  if (!device.online) return;
  if (withGoodbye) send(device, device.all(0));
  device.online = false;
  unlisten(device);
  closeResponder(device);
}

async function command(request) {
  switch (request.cmd) {
    case 'list':
      return { devices: devices.map((d) => d.describe()) };
    case 'add': {
      const device = await start(request.device || {});
      return { device: device.describe() };
    }
    case 'txt': {
      const device = find(request.device);
      device.txt = request.merge ? Object.assign({}, device.txt, request.txt) : request.txt;
      // Changed data is announced twice, a second apart, as a responder must: a querier does not flush a
      // record it received less than a second ago, so the first announcement alone may leave the old one.
      // With `repeat` false only once: what a querier makes of a single announcement of each change.
      const txt = device.records().txt;
      send(device, [txt]);
      if (request.repeat !== false) setTimeout(() => device.online && send(device, [device.records().txt]), 1000);
      return { device: device.describe() };
    }
    case 'announce': {
      for (const d of request.device ? [find(request.device)] : devices) if (d.online) announce(d);
      return {};
    }
    case 'goodbye':
    case 'vanish':
      stop(find(request.device), request.cmd === 'goodbye');
      return {};
    case 'return': {
      const device = find(request.device);
      if (!device.online) {
        await listen(device);
        openResponder(device);
        device.online = true;
        announce(device);
      }
      return { device: device.describe() };
    }
    case 'firmware':
      Object.assign(find(request.device).firmware, request.firmware || {});
      return {};
    case 'ws':
      Object.assign(find(request.device).ws, request.ws || {});
      return {};
    case 'quit':
      for (const d of devices) stop(d, request.goodbye !== false);
      setTimeout(() => process.exit(0), 300);
      return {};
    default:
      throw new Error(`unknown command ${request.cmd}`);
  }
}

async function run(request) {
  try {
    return Object.assign({ event: 'ok', cmd: request.cmd, seq: request.seq }, await command(request));
  } catch (e) {
    return { event: 'error', cmd: request.cmd, seq: request.seq, message: e.message };
  }
}

function startControlPort(address) {
  const at = address.lastIndexOf(':');
  const host = address.slice(0, at) || '127.0.0.1';
  const port = Number(address.slice(at + 1));
  const server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (c) => (body += c));
    request.on('end', async () => {
      let result;
      if (request.method === 'GET') result = await run({ cmd: 'list' });
      else {
        try {
          result = await run(JSON.parse(body));
        } catch (e) {
          result = { event: 'error', message: e.message };
        }
      }
      response.writeHead(result.event === 'ok' ? 200 : 400, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(result));
    });
  });
  return new Promise((resolve) => server.listen(port, host, () => resolve(server.address().port)));
}

async function main() {
  for (const device of config.devices || []) await start(device);
  const controlPort = config.control ? await startControlPort(String(config.control)) : null;
  out({ event: 'ready', control: controlPort, devices: devices.map((d) => d.describe()) });

  const input = readline.createInterface({ input: process.stdin });
  input.on('line', async (line) => {
    if (!line.trim()) return;
    let request;
    try {
      request = JSON.parse(line);
    } catch (e) {
      return out({ event: 'error', message: `not JSON: ${e.message}` });
    }
    out(await run(request));
  });
  if (config.exitOnStdinEnd) input.on('close', () => command({ cmd: 'quit' }));
}

process.on('SIGTERM', () => {
  for (const d of devices) stop(d, true);
  setTimeout(() => process.exit(0), 300);
});

main().catch((e) => {
  out({ event: 'error', message: e.message });
  process.exit(1);
});
