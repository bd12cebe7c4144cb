// Starts the real program the way a user would see it, under WebKitWebDriver: an X display (Xvfb when there
// is none), the driver on a free port, and a WebDriver session whose browser is our executable.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');

// The program under test: $ARDENFELL_BIN, else the newest build-*/ardenfell-control-center of the tree.
export function programPath() {
  if (process.env.ARDENFELL_BIN) return path.resolve(process.env.ARDENFELL_BIN);
  const candidates = fs
    .readdirSync(repoRoot)
    .filter((name) => name.startsWith('build'))
    .map((name) => path.join(repoRoot, name, 'ardenfell-control-center'))
    .filter((file) => fs.existsSync(file))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs);
  if (candidates.length === 0) throw new Error('no build-*/ardenfell-control-center; set ARDENFELL_BIN');
  return candidates[0];
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, check, timeoutMs = 20000, everyMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(everyMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

let display = null; // {process, name}

// Uses $DISPLAY when set; otherwise starts one Xvfb for the whole test file.
export async function ensureDisplay() {
  if (process.env.DISPLAY) return process.env.DISPLAY;
  if (display) return display.name;
  let number = 90 + (process.pid % 50);
  while (fs.existsSync(`/tmp/.X11-unix/X${number}`) || fs.existsSync(`/tmp/.X${number}-lock`)) number += 1;
  const name = `:${number}`;
  const child = spawn('Xvfb', [name, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  display = { process: child, name };
  await waitFor('Xvfb', () => fs.existsSync(`/tmp/.X11-unix/X${number}`), 10000);
  process.env.DISPLAY = name;
  process.once('exit', () => child.kill());
  return name;
}

export function stopDisplay() {
  if (!display) return;
  display.process.kill();
  delete process.env.DISPLAY;
  display = null;
}

function childrenOf(pid) {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) out.push({ pid: Number(entry), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
    } catch {
      // the process ended meanwhile
    }
  }
  return out;
}

// True when `pid` has ended (gone, or a zombie its parent has not reaped yet).
export function processEnded(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

// The web processes of an ended program may still write their caches for a moment; what cannot be removed
// now is removed when the test process ends.
const leftovers = new Set();
function removeLater(dir) {
  try {
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 3, retryDelay: 200 });
  } catch {
    if (leftovers.size === 0) {
      process.once('exit', () => {
        for (const left of leftovers) {
          try {
            fs.rmSync(left, { recursive: true, force: true });
          } catch {
            // left in the temporary folder
          }
        }
      });
    }
    leftovers.add(dir);
  }
}

// One running program with its own driver, home folder and output capture.
export class AppSession {
  constructor({ driverProcess, driver, home, output }) {
    this.driverProcess = driverProcess;
    this.driver = driver;
    this.home = home;
    this.output = output;
  }

  get stdout() {
    return this.output.stdout;
  }

  get stderr() {
    return this.output.stderr;
  }

  // The program's own process (the driver's child).
  appPid() {
    const child = childrenOf(this.driverProcess.pid).find((c) => c.comm.startsWith('ardenfell'));
    return child ? child.pid : null;
  }

  async pageOrigin() {
    const url = new URL(await this.driver.getCurrentUrl());
    return url.origin;
  }

  // Calls the bridge from the page and gives {ok, value} or {ok: false, error}.
  async invoke(cmd, args) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__ARDENFELL__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error }));`,
      cmd,
      args ?? {}
    );
  }

  async close() {
    const pid = this.appPid();
    try {
      await this.driver.quit();
    } catch {
      // the program may already be gone
    }
    // Ending the session closes the window, which ends the program; give it the time to do so.
    if (pid) {
      await waitFor('the program to end', () => processEnded(pid), 10000).catch(() => {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already ended
        }
      });
    }
    this.driverProcess.kill();
    removeLater(this.home);
  }
}

// A namespace that a test made with `ip netns add` (one end of a veth pair, say) is a file under /run/netns
// that stands for the same namespace as this process's own.
function inNamedNamespace() {
  try {
    const own = fs.statSync('/proc/self/ns/net').ino;
    return fs.readdirSync('/run/netns').some((name) => fs.statSync(path.join('/run/netns', name)).ino === own);
  } catch {
    return false;
  }
}

// The program browses for devices on every interface it sees, so it only ever runs in a network namespace
// that a test made (run-isolated.sh, or a test's own namespace with simulated hosts), never in the machine's.
export function assertIsolated() {
  let isolated;
  try {
    isolated = fs.readlinkSync('/proc/self/ns/net') !== fs.readlinkSync('/proc/1/ns/net');
  } catch {
    isolated = Object.keys(os.networkInterfaces()).every((name) => name === 'lo') || inNamedNamespace();
  }
  if (!isolated) {
    throw new Error('not in a network namespace of its own: run the end-to-end tests through tests/e2e/run-isolated.sh');
  }
}

// Starts WebKitWebDriver and, through it, the program. `env` is added to the program's environment.
export async function startApp({ env = {} } = {}) {
  assertIsolated();
  await ensureDisplay();
  const port = await freePort();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-e2e-'));
  const childEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    ...env,
  };
  // The driver starts the program with its own environment, so the program's output is the driver's.
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  driverProcess.stdout.on('data', (chunk) => (output.stdout += chunk));
  driverProcess.stderr.on('data', (chunk) => (output.stderr += chunk));
  const server = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', async () => (await fetch(`${server}/status`)).ok, 15000);

  const driver = await new Builder()
    .usingServer(server)
    .withCapabilities({
      browserName: process.env.ARDENFELL_BROWSER_NAME ?? 'Ardenfell™ Control Center',
      'webkitgtk:browserOptions': { binary: programPath(), args: [] },
    })
    .build();
  const session = new AppSession({ driverProcess, driver, home, output });
  await driver.manage().setTimeouts({ script: 15000 });
  return session;
}

// A page server on another loopback origin (127.0.0.1 rather than localhost), for pages that must be foreign.
export async function startForeignServer(pages) {
  const { createServer } = await import('node:http');
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    const body = pages[req.url.split('?')[0]];
    if (body === undefined) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
