// The simulated devices of a test (tests/sim/devices.js, whose configuration and commands tests/sim/README.md
// describes): one process, driven over its standard input, whose JSON lines (with the time each arrived) the
// test reads back.
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { spawn } from 'node:child_process';
import { sleep, stopDisplay, waitFor } from './harness.mjs';
import { repoRoot } from './program.mjs';

const devicesScript = path.join(repoRoot, 'tests/sim/devices.js');
export const scenarioDir = path.join(repoRoot, 'tests/sim/scenarios');

// The configuration of a scenario file under tests/sim/scenarios.
export function scenario(name) {
  return JSON.parse(fs.readFileSync(path.join(scenarioDir, `${name}.json`), 'utf8'));
}

// One devices.js process. `events` holds every JSON line it printed, each with `at`, when it arrived. With
// `netns` it runs in that namespace (another host on a veth link) instead of this one.
export class Devices {
  static async start(config, { netns } = {}) {
    const args = [devicesScript, '--json', JSON.stringify(config)];
    const child = netns
      ? spawn('ip', ['netns', 'exec', netns, process.execPath, ...args], { stdio: ['pipe', 'pipe', 'pipe'] })
      : spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const devices = new Devices(child);
    await waitFor('the simulated devices', () => devices.ready, 20000);
    return devices;
  }

  constructor(child) {
    this.child = child;
    this.events = [];
    this.stderr = '';
    this.seq = 0;
    this.waiting = new Map();
    child.stderr.on('data', (chunk) => (this.stderr += chunk));
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      let event;
      try {
        event = JSON.parse(line);
      } catch {
        return;
      }
      event.at = Date.now();
      this.events.push(event);
      const done = event.seq !== undefined && this.waiting.get(event.seq);
      if (done) {
        this.waiting.delete(event.seq);
        done(event);
      }
    });
  }

  // The "ready" line: every device with its full name, host, addresses and port.
  get ready() {
    return this.events.find((e) => e.event === 'ready');
  }

  // Sends one control command and waits for its answer; an error answer throws.
  async command(request) {
    const seq = ++this.seq;
    const answer = new Promise((resolve) => this.waiting.set(seq, resolve));
    this.child.stdin.write(JSON.stringify({ ...request, seq }) + '\n');
    let timer;
    const result = await Promise.race([
      answer,
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no answer to ${request.cmd}`)), 15000);
      }),
    ]).finally(() => clearTimeout(timer));
    if (result.event !== 'ok') throw new Error(`${request.cmd}: ${result.message}`);
    return result;
  }

  add(device) {
    return this.command({ cmd: 'add', device });
  }

  eventsOf(kind, device) {
    return this.events.filter((e) => e.event === kind && (device === undefined || e.device === device));
  }

  uploads(device) {
    return this.eventsOf('upload', device);
  }

  // The first event that `match` takes; fails once the time is up or the process has ended.
  async until(what, match, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const found = this.events.find(match);
      if (found) return found;
      if (Date.now() > end || this.ended()) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  }

  ended() {
    return this.child.exitCode !== null || this.child.signalCode !== null;
  }

  async stop() {
    if (this.ended()) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.kill('SIGTERM');
    await Promise.race([exited, sleep(3000)]);
    if (!this.ended()) this.child.kill('SIGKILL');
  }
}

// Ends the devices, the program and the display whatever fails on the way, so the test process can exit.
export async function shutDown(app, devices) {
  try {
    await devices?.stop();
  } finally {
    try {
      await app?.close();
    } finally {
      await stopDisplay();
    }
  }
}
