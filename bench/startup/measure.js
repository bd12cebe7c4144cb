#!/usr/bin/env node
// Starts the program and the floor in turn, RUNS times each, and measures for every start:
//   - the time from the spawn to the "App Started" line on standard output;
//   - the memory of the process and all its descendants (the WebKit web and network processes) a settling
//     time after that line, as PSS and as RSS summed over the processes.
// Prints every run, the medians, the ratios program/floor and the verdicts; exits non-zero on a missed target.
//   measure.js CONFIG_JSON   {runs, settleMs, timeoutMs, targets: {time, memory} (default: report.js),
//                             subjects: [{name, argv, env}, {name, argv, env}]}   (the first is the program)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { defaultTargets, verdicts } = require('./report');

const config = JSON.parse(process.argv[2]);
const runs = config.runs || 5;
const settleMs = config.settleMs ?? 2000;
const timeoutMs = config.timeoutMs || 60000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function children() {
  const map = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  return map;
}

function tree(pid) {
  const map = children();
  const all = [];
  const walk = (p) => {
    all.push(p);
    for (const c of map.get(p) || []) walk(c);
  };
  walk(pid);
  return all;
}

function field(text, name) {
  const m = text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'));
  return m ? Number(m[1]) : 0;
}

function memoryOf(pid) {
  const processes = [];
  for (const p of tree(pid)) {
    try {
      const comm = fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      processes.push({ pid: p, comm, pss: field(rollup, 'Pss'), rss: field(rollup, 'Rss') });
    } catch {
      // gone
    }
  }
  return {
    processes,
    pss: processes.reduce((n, p) => n + p.pss, 0),
    rss: processes.reduce((n, p) => n + p.rss, 0),
  };
}

async function once(subject) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-startup-'));
  const env = Object.assign({}, process.env, {
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
  }, subject.env || {});
  const started = process.hrtime.bigint();
  const child = spawn(subject.argv[0], subject.argv.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const appStarted = await new Promise((resolve, reject) => {
    let buffered = '';
    const timer = setTimeout(() => reject(new Error(`${subject.name}: no "App Started" within ${timeoutMs} ms\n${stderr}`)), timeoutMs);
    child.stdout.on('data', (data) => {
      buffered += data;
      let at;
      while ((at = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, at);
        buffered = buffered.slice(at + 1);
        if (/\]\[INFO\]\[webview::unknown\] App Started$/.test(line)) {
          clearTimeout(timer);
          resolve(Number(process.hrtime.bigint() - started) / 1e6);
        }
      }
    });
    child.once('exit', (code) => reject(new Error(`${subject.name} ended (${code}) before "App Started"\n${stderr}`)));
  });
  child.stdout.resume();
  await sleep(settleMs);
  const memory = memoryOf(child.pid);
  child.kill('SIGTERM');
  await new Promise((resolve) => {
    const force = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
  });
  // Let the web processes of this run go before the next run starts.
  for (let i = 0; i < 50 && memory.processes.some((p) => fs.existsSync(`/proc/${p.pid}`)); i++) await sleep(100);
  fs.rmSync(home, { recursive: true, force: true });
  return { ms: appStarted, memory };
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const mib = (kb) => (kb / 1024).toFixed(1);

async function main() {
  const results = config.subjects.map(() => []);
  // Alternate the subjects so that both see the same machine load; one warm-up start of each is not counted.
  for (const subject of config.subjects) await once(subject);
  for (let run = 1; run <= runs; run++) {
    for (let i = 0; i < config.subjects.length; i++) {
      const subject = config.subjects[i];
      const r = await once(subject);
      results[i].push(r);
      const names = r.memory.processes.map((p) => p.comm).join(', ');
      console.log(`run ${run} ${subject.name.padEnd(10)} ${r.ms.toFixed(0).padStart(6)} ms  ` +
        `PSS ${mib(r.memory.pss).padStart(7)} MiB  RSS ${mib(r.memory.rss).padStart(7)} MiB  (${names})`);
    }
  }
  const summary = results.map((list) => ({
    ms: median(list.map((r) => r.ms)),
    pss: median(list.map((r) => r.memory.pss)),
    rss: median(list.map((r) => r.memory.rss)),
  }));
  console.log('');
  console.log(`median of ${runs} starts      time to "App Started"    PSS          RSS`);
  config.subjects.forEach((s, i) => {
    console.log(`${s.name.padEnd(27)} ${summary[i].ms.toFixed(0).padStart(8)} ms ${mib(summary[i].pss).padStart(12)} MiB ` +
      `${mib(summary[i].rss).padStart(8)} MiB`);
  });
  const [ours, floor] = summary;
  const timeRatio = ours.ms / floor.ms;
  const pssRatio = ours.pss / floor.pss;
  const rssRatio = ours.rss / floor.rss;
  console.log(`ratio program/floor: time ${timeRatio.toFixed(2)}, memory PSS ${pssRatio.toFixed(2)} ` +
    `(RSS ${rssRatio.toFixed(2)})`);
  const lines = verdicts(ours, floor, config.targets || defaultTargets);
  for (const { line } of lines) console.log(line);
  if (!lines.every((v) => v.met)) process.exitCode = 1;
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
