#!/usr/bin/env node
// One discovery measurement, run inside the benchmark's namespace: the program (started by WebKitWebDriver)
// and avahi-browse both browse `_mrwconnect._tcp`; COUNT devices are then announced by one responder, and for
// each device the time from the announcement to the program's "Add Device: ID" line and to avahi-browse's
// resolved line is taken. Meanwhile a WebDriver script round trip every 200 ms counts the listed device items:
// its answer times show whether the window stays responsive, its counts when every device is on screen.
// With several trials each figure is the median over the trials.
//   measure.mjs COUNT PROGRAM [TRIALS]   (TRIALS: announcements of COUNT new devices, one after the other)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { spawn } from 'node:child_process';
import { sleep, startApp } from '../../tests/e2e/lib/harness.mjs';
import { repoRoot } from '../../tests/e2e/lib/program.mjs';

const count = Number(process.argv[2]);
const program = process.argv[3];
const trials = Number(process.argv[4] || 1);
const timeoutMs = 60000;
const responderScript = path.join(repoRoot, 'tests/sim/mdns-peer/responder.js');

const median = (v) => (v.length ? [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] : NaN);
const last = (v) => (v.length ? Math.max(...v) : NaN);

// COUNT devices of the build's vendor from number FIRST on, for one responder (an mDNS implementation
// independent of ours): each a service with its own host name (bench-N.local), its own address (127.1.x.y)
// and TXT keys that need no WebSocket query; four services to a message.
function devices(first) {
  const services = [];
  for (let i = first; i < first + count; i++) {
    services.push({
      instance: `Bench ${i}`,
      type: '_mrwconnect._tcp.local',
      host: `bench-${i}.local`,
      port: 80,
      addresses: [`127.1.${Math.floor(i / 250)}.${(i % 250) + 1}`],
      txt: [
        'vendor_id=1', 'software_id=1', `model_id=${i % 20}`, 'vendor=Ardenfell', 'model=Ardenfell Connect 4.400',
        `serial=B-${String(i).padStart(5, '0')}`, 'device_class=amp', 'device_type=Amp', 'api_version=2',
        'firmware_version=1.0.0',
      ],
    });
  }
  return { recordsPerMessage: 16, services };
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-discovery-'));
  const added = new Map();
  const emitted = new Map(); // host-side emits, seen at the debug level only
  let browseStarted = null;
  const children = [];
  let app;
  try {
    app = await startApp({
      program,
      env: { QVD_LOG_LEVEL: process.env.DISCOVERY_LOG_LEVEL || 'info', NO_AT_BRIDGE: '1' },
      onLine: (line, ms) => {
        const m = line.match(/\]\[INFO\]\[webview::unknown\] Add Device: (\S+)$/);
        if (m && !added.has(m[1])) added.set(m[1], ms);
        const e = line.match(/\]\[DEBUG\]\[app\] MDNS_SCAN_ADD: Bench (\d+)\./);
        if (e && !emitted.has(e[1])) emitted.set(e[1], ms);
        if (/\]\[INFO\]\[webview::unknown\] MDNS browse started$/.test(line)) browseStarted = ms;
      },
    });
    for (let i = 0; browseStarted === null; i++) {
      if (i > timeoutMs / 50) throw new Error('no "MDNS browse started" line');
      await sleep(50);
    }

    const resolved = new Map();
    const avahi = spawn('avahi-browse', ['-r', '-p', '_mrwconnect._tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
    children.push(avahi);
    readline.createInterface({ input: avahi.stdout }).on('line', (line) => {
      const fields = line.split(';');
      // The instance name, with avahi's escapes ("Bench\0327" for "Bench 7").
      const name = (fields[3] || '').replace(/\\(\d{3})/g, (_, d) => String.fromCharCode(Number(d)));
      if (fields[0] === '=' && !resolved.has(name)) resolved.set(name, Date.now());
    });
    // Both browsers have asked their first questions before anything is announced.
    await sleep(2000);

    const trialResults = [];
    for (let trial = 0; trial < trials; trial++) {
      const first = trial * count;
      const before = await app.driver.executeScript("return document.querySelectorAll('.device-item').length;");
      const config = path.join(work, `devices-${trial}.json`);
      fs.writeFileSync(config, JSON.stringify(devices(first)));
      const announcer = spawn('node', [responderScript, '--config', config], { stdio: ['pipe', 'pipe', 'inherit'] });
      children.push(announcer);
      const announced = await new Promise((resolve, reject) => {
        readline.createInterface({ input: announcer.stdout }).on('line', (line) => {
          const m = line.match(/^announced (\d+)$/);
          if (m) resolve(Number(m[1]));
        });
        announcer.once('exit', () => reject(new Error('the announcer ended')));
      });
      const ids = Array.from({ length: count }, (_, i) => first + i);
      const seen = (map, key) => ids.filter((i) => map.has(key(i))).length;

      const probes = [];
      let listedAt = null;
      const end = announced + timeoutMs;
      while (Date.now() < end) {
        const sent = Date.now();
        const listed = await app.driver.executeScript("return document.querySelectorAll('.device-item').length;");
        const answered = Date.now();
        probes.push({ sent, answered, listed });
        if (listed >= before + count && listedAt === null) listedAt = answered;
        if (listedAt !== null && seen(added, (i) => `bench-${i}`) >= count && seen(resolved, (i) => `Bench ${i}`) >= count) break;
        await sleep(Math.max(0, 200 - (Date.now() - sent)));
      }
      const ours = ids.filter((i) => added.has(`bench-${i}`)).map((i) => added.get(`bench-${i}`) - announced);
      const theirs = ids.filter((i) => resolved.has(`Bench ${i}`)).map((i) => resolved.get(`Bench ${i}`) - announced);
      const during = probes.filter((p) => p.answered >= announced && p.sent <= (listedAt ?? end));
      trialResults.push({
        program: { added: ours.length, median: median(ours), last: last(ours) },
        avahi: { resolved: theirs.length, median: median(theirs), last: last(theirs) },
        listedMs: listedAt === null ? null : listedAt - announced,
        slowestRoundTripMs: during.length ? Math.max(...during.map((p) => p.answered - p.sent)) : NaN,
        probes: during.length,
        emittedLast: emitted.size ? Math.max(...ids.filter((i) => emitted.has(String(i))).map((i) => emitted.get(String(i)))) - announced : null,
      });
    }
    // The median trial of each figure.
    const pick = (f) => median(trialResults.map(f));
    console.log(JSON.stringify({
      count, trials,
      program: { added: Math.min(...trialResults.map((t) => t.program.added)), median: pick((t) => t.program.median),
        last: pick((t) => t.program.last) },
      avahi: { resolved: Math.min(...trialResults.map((t) => t.avahi.resolved)), median: pick((t) => t.avahi.median),
        last: pick((t) => t.avahi.last) },
      listedMs: trialResults.some((t) => t.listedMs === null) ? null : pick((t) => t.listedMs),
      slowestRoundTripMs: Math.max(...trialResults.map((t) => t.slowestRoundTripMs)),
      probes: trialResults.reduce((n, t) => n + t.probes, 0),
      perTrial: trialResults.map((t) => [t.program.last, t.avahi.last]),
      emittedLast: pick((t) => t.emittedLast),
    }));
  } finally {
    for (const child of children) child.kill('SIGTERM');
    await app?.close();
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 5 });
  }
}

main().catch((e) => {
  console.error(e.stack || e.message);
  process.exit(1);
});
