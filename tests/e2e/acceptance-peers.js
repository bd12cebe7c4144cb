// What the acceptance road runs beside the program: a network namespace of its own, the simulated devices
// (tests/sim/devices.js) and a local HTTPS release server for the update check.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { repoRoot, sleep } from './lib/harness.mjs';
import { makeCertificate } from './lib/release-server.mjs';

const netns = path.join(repoRoot, 'tests/sim/netns.sh');
const devicesScript = path.join(repoRoot, 'tests/sim/devices.js');

export const inNamespace = () => Boolean(process.env.ARDENFELL_ACCEPTANCE_NETNS);

// Runs `node --test FILE` again inside a fresh namespace with the devices' addresses; gives {status, output}.
export function runInNamespace(fileUrl, addresses) {
  const file = fileURLToPath(fileUrl);
  const name = spawnSync(netns, ['name', 'acceptance'], { encoding: 'utf8' }).stdout.trim();
  const made = spawnSync(netns, ['create', name, ...addresses], { encoding: 'utf8' });
  if (made.status !== 0) return { status: 1, output: `netns.sh create failed: ${made.stderr}` };
  // Output goes to a file: a process left behind in the namespace must not hold a pipe, and the run open.
  const log = path.join(os.tmpdir(), `${name}.log`);
  const fd = fs.openSync(log, 'w');
  const env = { ...process.env, ARDENFELL_ACCEPTANCE_NETNS: name };
  delete env.NODE_TEST_CONTEXT; // the inner runner reports to its own output, not to ours
  try {
    const run = spawnSync('ip', ['netns', 'exec', name, process.execPath, '--test', '--test-concurrency=1', file], {
      cwd: path.dirname(file),
      env,
      stdio: ['ignore', fd, fd],
      timeout: Number(process.env.ARDENFELL_ACCEPTANCE_TIMEOUT_MS ?? 280000),
      killSignal: 'SIGKILL',
    });
    const output = fs.readFileSync(log, 'utf8');
    return { status: run.error ? 1 : (run.status ?? 1), output: run.error ? `${output}\n${run.error.message}` : output };
  } finally {
    fs.closeSync(fd);
    fs.rmSync(log, { force: true });
    spawnSync(netns, ['destroy', name]);
  }
}

// One devices.js process, driven through its standard input; `events` holds the JSON lines it printed.
export class Devices {
  static async start(config) {
    const child = spawn(process.execPath, [devicesScript, '--json', JSON.stringify(config)], {
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    const devices = new Devices(child);
    await devices.until('the simulated devices', (e) => e.event === 'ready', 20000);
    return devices;
  }

  constructor(child) {
    this.child = child;
    this.events = [];
    this.seq = 0;
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      try {
        this.events.push(JSON.parse(line));
      } catch {
        // not one of its JSON lines
      }
    });
  }

  async until(what, match, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const found = this.events.find(match);
      if (found) return found;
      if (Date.now() > end || this.child.exitCode !== null) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  }

  async command(request) {
    const seq = ++this.seq;
    this.child.stdin.write(JSON.stringify({ ...request, seq }) + '\n');
    const answer = await this.until(`the answer to ${request.cmd}`, (e) => e.seq === seq);
    if (answer.event !== 'ok') throw new Error(`${request.cmd}: ${answer.message}`);
    return answer;
  }

  uploads(device) {
    return this.events.filter((e) => e.event === 'upload' && e.device === device);
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const ended = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.kill('SIGTERM');
    await Promise.race([ended, sleep(3000)]);
  }
}

// A release server on the loopback host with a certificate of its own; it answers every update check with 204
// (no update) and records the requests.
export async function startReleaseServer(dir) {
  const { key, cert, file } = makeCertificate(dir);
  const requests = [];
  const server = https.createServer({ key, cert }, (req, res) => {
    requests.push(req.url);
    res.writeHead(req.url.startsWith('/api/qvd/update/') ? 204 : 404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    requests,
    caFile: file,
    host: `localhost:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The test executable: the program with the test configuration unit (its update hosts are local servers).
export function testProgram() {
  if (process.env.ARDENFELL_TEST_BIN) return path.resolve(process.env.ARDENFELL_TEST_BIN);
  if (process.env.ARDENFELL_BIN) {
    const sibling = path.join(path.dirname(process.env.ARDENFELL_BIN), 'ardenfell-control-center-test');
    if (fs.existsSync(sibling)) return sibling;
  }
  const found = fs
    .readdirSync(repoRoot)
    .filter((name) => name.startsWith('build'))
    .map((name) => path.join(repoRoot, name, 'ardenfell-control-center-test'))
    .filter((file) => fs.existsSync(file))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs);
  if (found.length === 0) throw new Error('no build-*/ardenfell-control-center-test; set ARDENFELL_TEST_BIN');
  return found[0];
}
