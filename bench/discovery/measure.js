#!/usr/bin/env node
// One discovery measurement, run inside the benchmark's namespace: the program (started by WebKitWebDriver)
// and avahi-browse both browse `_mrwconnect._tcp`; COUNT devices are then announced by one responder, and for
// each device the time from the announcement to the program's "Add Device: ID" line and to avahi-browse's
// resolved line is taken. Meanwhile a WebDriver script round trip every 200 ms counts the listed device items:
// its answer times show whether the window stays responsive, its counts when every device is on screen.
// With several trials each figure is the median over the trials.
//   measure.js COUNT PROGRAM [TRIALS]   (TRIALS: announcements of COUNT new devices, one after the other)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { spawn } = require('child_process');
const { Driver, sleep } = require('./webdriver');

const count = Number(process.argv[2]);
const program = process.argv[3];
const trials = Number(process.argv[4] || 1);
const timeoutMs = 60000;

const median = (v) => (v.length ? [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] : NaN);
const last = (v) => (v.length ? Math.max(...v) : NaN);

async function main() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-discovery-'));
  const env = Object.assign({}, process.env, {
    HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'), QVD_LOG_LEVEL: process.env.DISCOVERY_LOG_LEVEL || 'info', NO_AT_BRIDGE: '1',
  });
  const added = new Map();
  const emitted = new Map(); // host-side emits, seen at the debug level only
  let browseStarted = null;
  const driver = await Driver.start({
    env,
    onLine: (line, ms) => {
      const m = line.match(/\]\[INFO\]\[webview::unknown\] Add Device: (\S+)$/);
      if (m && !added.has(m[1])) added.set(m[1], ms);
      const e = line.match(/\]\[DEBUG\]\[app\] MDNS_SCAN_ADD: Bench (\d+)\./);
      if (e && !emitted.has(e[1])) emitted.set(e[1], ms);
      if (/\]\[INFO\]\[webview::unknown\] MDNS browse started$/.test(line)) browseStarted = ms;
    },
  });
  const children = [];
  try {
    await driver.open(program);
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
      const before = await driver.execute("return document.querySelectorAll('.device-item').length;");
      const announcer = spawn('node', [path.join(__dirname, 'announce.js'), String(count), String(first)], {
        stdio: ['pipe', 'pipe', 'inherit'],
      });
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
        const listed = await driver.execute("return document.querySelectorAll('.device-item').length;");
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
    await driver.close();
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  }
}

main().catch((e) => {
  console.error(e.stack || e.message);
  process.exit(1);
});
