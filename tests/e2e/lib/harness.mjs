// Starts the real program the way a user would see it, under WebKitWebDriver: an X display (Xvfb when there
// is none), the driver on a free port, and a WebDriver session (selenium-webdriver, the one WebDriver client
// of the tests and the benchmarks) whose browser is our executable.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';
import { programPath } from './program.mjs';

export { By } from 'selenium-webdriver';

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

// The window's picture, as WebDriver takes it (base64 PNG). On a display without a GPU the program draws
// without compositing, and there the engine takes the picture at the page's next repaint, which an idle page
// never makes: while the picture is pending, an invisible change (the width of a transparent outline) makes
// one every 50 ms.
export async function takeScreenshot(driver) {
  let pending = true;
  const picture = driver.takeScreenshot().finally(() => (pending = false));
  for (let width = 1; pending; width = 3 - width) {
    await sleep(50);
    if (pending) {
      await driver.executeScript(`document.documentElement.style.outline = '${width}px solid transparent'`).catch(() => {});
    }
  }
  const shot = await picture;
  await driver.executeScript("document.documentElement.style.outline = ''");
  return shot;
}

// Saves the window's picture as DIR/NAME.png once transitions (and a tooltip's show animation) have settled;
// gives the file.
export async function saveShot(driver, dir, name) {
  fs.mkdirSync(dir, { recursive: true });
  await sleep(400);
  const file = path.join(dir, `${name}.png`);
  fs.writeFileSync(file, Buffer.from(await takeScreenshot(driver), 'base64'));
  return file;
}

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

// Starts an X server on a free display number and gives {process, name, ended} once it answers. The number is
// settled by the server's own lock file (/tmp/.X<n>-lock, made atomically, the same for every network
// namespace): a server that finds the number taken ends at once, and the next number is tried. (-displayfd
// is no help here: with it the server takes no lock, and its test for a free number, binding the abstract
// socket, only sees the servers of its own network namespace.)
export async function startXvfb(args) {
  const first = 100 + (process.pid % 400);
  for (let number = first; number < first + 100; number += 1) {
    const child = spawn('Xvfb', [`:${number}`, ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (chunk) => (errors += chunk));
    const ended = new Promise((resolve) => child.once('exit', resolve));
    let exited = false;
    ended.then(() => (exited = true));
    const lockOwner = () => {
      try {
        return Number(fs.readFileSync(`/tmp/.X${number}-lock`, 'utf8').trim());
      } catch {
        return null;
      }
    };
    const state = await waitFor(`Xvfb on :${number}`, () => {
      if (exited) return 'ended';
      if (lockOwner() !== child.pid) return null;
      execFileSync('xprop', ['-display', `:${number}`, '-root', '_NET_SUPPORTING_WM_CHECK'], { stdio: 'ignore' });
      return 'ready';
    }, 15000).catch((error) => {
      child.kill('SIGKILL');
      throw new Error(`${error.message}; ${errors}`);
    });
    if (state === 'ready') {
      const kill = () => child.kill();
      process.once('exit', kill);
      return { process: child, name: `:${number}`, ended, forget: () => process.removeListener('exit', kill) };
    }
    if (!/already active/.test(errors)) throw new Error(`Xvfb :${number} ended at start: ${errors}`);
  }
  throw new Error('no free display number for Xvfb');
}

// Ends a server from startXvfb and waits until it has gone (with its socket and lock file).
export async function stopXvfb(server) {
  server.forget();
  server.process.kill();
  await Promise.race([server.ended, sleep(5000)]);
  if (server.process.exitCode === null && server.process.signalCode === null) {
    server.process.kill('SIGKILL');
    await server.ended;
  }
}

let display = null; // from startXvfb

// Uses $DISPLAY when set; otherwise starts one Xvfb for the whole test file.
export async function ensureDisplay() {
  if (process.env.DISPLAY) return process.env.DISPLAY;
  if (display) return display.name;
  display = await startXvfb(['-screen', '0', '1280x800x24', '-nolisten', 'tcp']);
  process.env.DISPLAY = display.name;
  return display.name;
}

export async function stopDisplay() {
  if (!display) return;
  const server = display;
  display = null;
  delete process.env.DISPLAY;
  await stopXvfb(server);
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

// Every process a test starts for one run of the program gets a tag in its environment, which all that it
// starts inherit: the driver, the program, its web, network and sandbox helpers, whoever their parent is once
// the program has gone. A run is over when no live process carries its tag.
export const RUN_TAG = 'ARDENFELL_E2E_RUN';
let tags = 0;
export function newRunTag() {
  tags += 1;
  return `${process.pid}-${tags}-${Math.random().toString(36).slice(2, 10)}`;
}

// The live processes (not zombies) whose environment carries `tag`: [{pid, comm}].
export function processesTagged(tag) {
  const entry = Buffer.from(`${RUN_TAG}=${tag}\0`);
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const environ = fs.readFileSync(`/proc/${name}/environ`);
      if (!environ.includes(entry) || processEnded(Number(name))) continue;
      out.push({ pid: Number(name), comm: fs.readFileSync(`/proc/${name}/comm`, 'utf8').trim() });
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return out;
}

// Waits until every process of the run has ended by itself; those still there after `graceMs` are killed
// (and waited for). Gives the ones that had to be killed, so a caller can tell.
export async function endRun(tag, graceMs = 10000) {
  const end = Date.now() + graceMs;
  while (Date.now() < end) {
    if (processesTagged(tag).length === 0) return [];
    await sleep(50);
  }
  const left = processesTagged(tag);
  for (const { pid } of left) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
  }
  await waitFor('the killed processes of the run to end', () => processesTagged(tag).length === 0, 10000);
  return left;
}

// One running program with its own driver, home folder and output capture.
export class AppSession {
  constructor({ driverProcess, driver, home, output, tag }) {
    this.driverProcess = driverProcess;
    this.tag = tag;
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

  // The live processes of the run but the driver: the program, its web and network processes: [{pid, comm}].
  processes() {
    return processesTagged(this.tag).filter((p) => p.pid !== this.driverProcess.pid);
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

  // Ends the session, the program and everything it started, then removes its home. Once is enough: a
  // second call waits for the first.
  close() {
    this.closing ??= this.#close();
    return this.closing;
  }

  async #close() {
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
    // The web processes notice the program's end a moment later and may still write their caches until
    // then: the home goes once the last of them has ended.
    const killed = await endRun(this.tag);
    if (killed.length) console.log(`still running 10 s after the program, killed: ${JSON.stringify(killed)}`);
    fs.rmSync(this.home, { recursive: true, force: true });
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
    throw new Error('not in a network namespace of its own: run the end-to-end tests through tests/e2e/lib/run-isolated.sh');
  }
}

// Starts WebKitWebDriver and, through it, the program (`program`, else programPath()). `env` is added to the
// program's environment; `onLine(line, ms)`, when given, hears each line of its output as it arrives.
export async function startApp({ env = {}, program = programPath(), onLine } = {}) {
  assertIsolated();
  await ensureDisplay();
  const port = await freePort();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-e2e-'));
  const tag = newRunTag();
  const childEnv = {
    ...process.env,
    [RUN_TAG]: tag,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    ...env,
  };
  // The driver starts the program with its own environment, so the program's output is the driver's.
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  for (const stream of ['stdout', 'stderr']) {
    let partial = '';
    driverProcess[stream].setEncoding('utf8');
    driverProcess[stream].on('data', (chunk) => {
      output[stream] += chunk;
      if (!onLine) return;
      const ms = Date.now();
      const lines = (partial + chunk).split('\n');
      partial = lines.pop();
      for (const line of lines) onLine(line, ms);
    });
  }
  const server = `http://127.0.0.1:${port}`;
  let driver;
  try {
    await waitFor('WebKitWebDriver', async () => (await fetch(`${server}/status`)).ok, 15000);
    driver = await new Builder()
      .usingServer(server)
      .withCapabilities({
        browserName: process.env.ARDENFELL_BROWSER_NAME ?? 'Ardenfell™ Control Center',
        'webkitgtk:browserOptions': { binary: program, args: [] },
      })
      .build();
    await driver.manage().setTimeouts({ script: 15000 });
  } catch (error) {
    // Whatever did start is ended, and the home removed, before the failure is passed on.
    driverProcess.kill();
    await endRun(tag);
    fs.rmSync(home, { recursive: true, force: true });
    throw error;
  }
  return new AppSession({ driverProcess, driver, home, output, tag });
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
