// The interface's end-to-end tests run the real program, its WebDriver and the simulated devices inside a
// network namespace of their own, so the devices' mDNS traffic never leaves it. A test file that is started
// outside one runs itself again inside a fresh namespace (made with tests/sim/netns.sh, which needs root).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { repoRoot, stopDisplay, waitFor } from './lib/harness.mjs';

const netnsScript = path.join(repoRoot, 'tests/sim/netns.sh');
const devicesScript = path.join(repoRoot, 'tests/sim/devices.js');
export const scenarioDir = path.join(repoRoot, 'tests/sim/scenarios');

export function inNamespace() {
  return Boolean(process.env.ARDENFELL_UI_NETNS);
}

// Runs `node --test FILE` inside a new namespace and gives {status, output}; the namespace is removed after.
export function runInNamespace(file) {
  const name = spawnSync(netnsScript, ['name', 'ui-e2e'], { encoding: 'utf8' }).stdout.trim();
  const made = spawnSync(netnsScript, ['create', name], { encoding: 'utf8' });
  if (made.status !== 0) return { status: made.status ?? 1, output: `netns.sh create failed: ${made.stderr}` };
  try {
    const timeout = Number(process.env.ARDENFELL_UI_E2E_TIMEOUT_MS ?? 140000);
    return runTestFileIn(name, file, { ARDENFELL_UI_NETNS: name }, timeout);
  } finally {
    spawnSync(netnsScript, ['destroy', name]);
  }
}

// Runs `node --test FILE` inside the namespace `name`, with `extraEnv` added, and gives {status, output}.
export function runTestFileIn(name, file, extraEnv, timeoutMs) {
  const testFile = file.startsWith('file:') ? fileURLToPath(file) : path.resolve(file);
  // Output goes to a file, not a pipe: a process left behind in the namespace must not hold the run open.
  const log = path.join(os.tmpdir(), `${name}.log`);
  const fd = fs.openSync(log, 'w');
  // Without this the inner runner would think it reports to ours and keep its own verdict to itself.
  const env = { ...process.env, ...extraEnv };
  delete env.NODE_TEST_CONTEXT;
  try {
    const run = spawnSync(
      'ip',
      ['netns', 'exec', name, process.execPath, '--test', '--test-concurrency=1', testFile],
      {
        cwd: path.dirname(testFile),
        env,
        stdio: ['ignore', fd, fd],
        timeout: timeoutMs,
        killSignal: 'SIGKILL',
      }
    );
    const output = fs.readFileSync(log, 'utf8');
    if (run.error) return { status: 1, output: `${output}\n${run.error.message}` };
    return { status: run.status ?? 1, output };
  } finally {
    fs.closeSync(fd);
    fs.rmSync(log, { force: true });
  }
}

// The configuration of a scenario file under tests/sim/scenarios.
export function scenario(name) {
  return JSON.parse(fs.readFileSync(path.join(scenarioDir, `${name}.json`), 'utf8'));
}

// One devices.js process, driven over its standard input. `events` holds every JSON line it printed. With
// `netns` it runs in that namespace (another host on a veth link) instead of this one.
export class Devices {
  static async start(config, { netns } = {}) {
    const args = [devicesScript, '--json', JSON.stringify(config)];
    const child = netns
      ? spawn('ip', ['netns', 'exec', netns, process.execPath, ...args], { stdio: ['pipe', 'pipe', 'pipe'] })
      : spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const devices = new Devices(child);
    await waitFor('the simulated devices', () => devices.events.find((e) => e.event === 'ready'), 20000);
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

  async stop() {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.kill('SIGTERM');
    await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 3000))]);
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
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

// CLI: node ui-netns.js FILE... runs each test file in its own namespace.
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  let failed = 0;
  for (const file of process.argv.slice(2)) {
    const { status, output } = runInNamespace(file);
    process.stdout.write(output);
    if (status !== 0) failed += 1;
  }
  process.exit(failed ? 1 : 0);
}
