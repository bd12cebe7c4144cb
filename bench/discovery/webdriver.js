// A small W3C WebDriver client for the whole-program benchmarks: starts WebKitWebDriver, opens a session on
// the program (which the driver starts with its automation server on), runs scripts and clicks. Node's own
// fetch, no packages. The program's standard output reaches the caller through the driver's (onLine).
'use strict';
const fs = require('fs');
const net = require('net');
const { spawn } = require('child_process');
const readline = require('readline');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Driver {
  // env: the environment of the driver, which the program inherits; onLine(line, ms): each output line.
  static async start({ env, onLine }) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    for (const stream of [child.stdout, child.stderr]) {
      readline.createInterface({ input: stream }).on('line', (line) => onLine && onLine(line, Date.now()));
    }
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    for (let i = 0; i < 200; i++) {
      try {
        const status = await driver.request('GET', '/status');
        if (status && status.ready !== false) return driver;
      } catch {
        // not listening yet
      }
      await sleep(50);
    }
    throw new Error('WebKitWebDriver did not start');
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.session = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok || (json.value && json.value.error)) {
      throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    }
    return json.value;
  }

  async open(binary, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.session = value.sessionId;
    return value;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  execute(script, args = []) {
    return this.request('POST', this.s('/execute/sync'), { script, args });
  }

  executeAsync(script, args = []) {
    return this.request('POST', this.s('/execute/async'), { script, args });
  }

  async find(using, value) {
    const found = await this.request('POST', this.s('/element'), { using, value });
    return Object.values(found)[0];
  }

  click(element) {
    return this.request('POST', this.s(`/element/${element}/click`), {});
  }

  // Waits until the script returns a truthy value; gives that value.
  async until(script, timeoutMs, what, everyMs = 100) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.execute(script).catch(() => null);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(everyMs);
    }
  }

  // The processes the driver started (the program and its web processes), by their ids.
  descendants() {
    const parents = new Map();
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      } catch {
        // gone
      }
    }
    const under = (pid) => {
      for (let p = parents.get(pid); p > 1; p = parents.get(p)) if (p === this.child.pid) return true;
      return false;
    };
    return [...parents.keys()].filter(under);
  }

  ended() {
    return this.child.exitCode !== null || this.child.signalCode !== null;
  }

  async close() {
    if (this.ended()) return;
    const started = this.descendants();
    if (this.session) await this.request('DELETE', this.s('')).catch(() => {});
    this.session = null;
    // The program ends with its session; whatever of it is left goes with the driver.
    for (let i = 0; i < 30 && started.some((pid) => fs.existsSync(`/proc/${pid}`)); i++) await sleep(100);
    for (const pid of started) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    this.child.kill('SIGTERM');
    await new Promise((resolve) => {
      if (this.ended()) return resolve();
      const force = setTimeout(() => this.child.kill('SIGKILL'), 3000);
      this.child.once('exit', () => {
        clearTimeout(force);
        resolve();
      });
    });
  }
}

module.exports = { Driver, freePort, sleep };
