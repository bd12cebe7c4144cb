// The simulated devices themselves: a device that says goodbye and returns at once must go on speaking, or
// churn tests built on it would blame the program for the simulator's silence. Runs in a loopback-only network
// namespace (tests/e2e/lib/run-isolated.sh; registered with the mDNS unit tests).
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const { startWatch } = require('./mdns-watch.js');
const makeMdns = require('multicast-dns');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitFor(what, check, ms = 5000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    await sleep(20);
  }
  throw new Error(`timed out waiting for ${what}`);
}

let child;
let lines = [];
let watch;
let seq = 0;

function command(request) {
  const id = ++seq;
  child.stdin.write(JSON.stringify({ ...request, seq: id }) + '\n');
  return waitFor(`the answer to ${request.cmd}`, () => lines.find((l) => l.seq === id));
}

before(async () => {
  watch = await startWatch();
  const config = { devices: [{ id: 'amp1', instance: 'Amp One', host: 'amp1.local', addresses: ['127.0.0.2'], port: 0 }] };
  child = spawn(process.execPath, [path.join(here, 'devices.js'), '--json', JSON.stringify(config)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  readline.createInterface({ input: child.stdout }).on('line', (line) => lines.push(JSON.parse(line)));
  await waitFor('the devices', () => lines.find((l) => l.event === 'ready'));
});

after(() => {
  child?.kill('SIGKILL');
  watch?.stop();
});

test('a device that returns right after its goodbye still announces, answers and says goodbye', async () => {
  const txtOf = (value) => (m) =>
    (m.packet.answers || []).some((r) => r.type === 'TXT' && r.data.some((b) => b.toString() === `serial=${value}`));
  await command({ cmd: 'goodbye', device: 'amp1' });
  await command({ cmd: 'return', device: 'amp1' });
  await sleep(300); // past the moment the goodbye's own sockets close

  const since = Date.now();
  await command({ cmd: 'txt', device: 'amp1', txt: { serial: 'S-2' } });
  await waitFor('the changed TXT', () => watch.responses({ since }).find(txtOf('S-2')));

  const asker = makeMdns({ reuseAddr: true, loopback: true, interface: '127.0.0.1', bind: '0.0.0.0' });
  asker.on('warning', () => {});
  try {
    const asked = Date.now();
    asker.query({ questions: [{ name: 'Amp One._mrwconnect._tcp.local', type: 'SRV' }] });
    await waitFor('the answer to a question', () =>
      watch.responses({ since: asked }).find((m) => (m.packet.answers || []).some((r) => r.type === 'SRV')));
  } finally {
    asker.destroy();
  }

  const left = Date.now();
  await command({ cmd: 'goodbye', device: 'amp1' });
  await waitFor('the second goodbye', () =>
    watch.responses({ since: left }).find((m) => (m.packet.answers || []).some((r) => r.ttl === 0)));
});
