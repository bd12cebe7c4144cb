// Starts the program directly, not through WebDriver, so a test decides its standard streams. Whether the
// interface is up is read from the log file: the page logs "App Started" once it has loaded and run.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { RUN_TAG, endRun, ensureDisplay, newRunTag, sleep, waitFor } from './harness.mjs';
import { IDENTIFIER, LOG_NAME, programPath } from './program.mjs';

export class DirectRun {
  // `command(program)` gives [file, args] to spawn (a wrapper may change the streams first); `stdio` as for
  // child_process.spawn; `prepare(folder)` puts files into the program's data folder before the start.
  static async start({ command = (program) => [program, []], stdio = ['ignore', 'pipe', 'pipe'], env = {}, prepare } = {}) {
    await ensureDisplay();
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-direct-'));
    if (prepare) {
      fs.mkdirSync(path.join(home, 'data', IDENTIFIER), { recursive: true });
      prepare(path.join(home, 'data', IDENTIFIER));
    }
    const [file, args] = command(programPath());
    const tag = newRunTag();
    const child = spawn(file, args, {
      stdio,
      env: {
        ...process.env,
        [RUN_TAG]: tag,
        HOME: home,
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
        ...env,
      },
    });
    return new DirectRun(child, home, tag);
  }

  constructor(child, home, tag) {
    this.child = child;
    this.home = home;
    this.tag = tag;
    this.stdout = '';
    this.stderr = '';
    child.stdout?.on('data', (chunk) => (this.stdout += chunk));
    child.stderr?.on('data', (chunk) => (this.stderr += chunk));
    this.exit = null;
    this.exited = new Promise((resolve) =>
      child.on('exit', (code, signal) => {
        this.exit = { code, signal };
        resolve(this.exit);
      })
    );
  }

  get dataFolder() {
    return path.join(this.home, 'data', IDENTIFIER);
  }

  get logFile() {
    return path.join(this.dataFolder, 'logs', LOG_NAME);
  }

  log() {
    try {
      return fs.readFileSync(this.logFile, 'utf8');
    } catch {
      return '';
    }
  }

  // Waits for the interface's "App Started" line; fails at once if the program ended, and tells what the
  // program had written when the time runs out.
  async started(timeoutMs = 30000) {
    let ended = null;
    await waitFor(
      'the interface to start',
      () => {
        ended = this.exit;
        return ended || this.log().includes('[webview::unknown] App Started');
      },
      timeoutMs
    ).catch((error) => {
      error.message += `; stderr: ${this.stderr.slice(-2000)}; log: ${this.log().slice(-2000)}`;
      throw error;
    });
    if (ended) throw new Error(`the program ended: ${JSON.stringify(ended)}; stderr: ${this.stderr}`);
  }

  // Ends the program, then waits for its web processes (which may still write their caches for a moment)
  // before it removes its home.
  async stop() {
    if (!this.exit) {
      this.child.kill('SIGTERM');
      await Promise.race([this.exited, sleep(5000)]);
      if (!this.exit) this.child.kill('SIGKILL');
    }
    await endRun(this.tag);
    fs.rmSync(this.home, { recursive: true, force: true });
  }
}
