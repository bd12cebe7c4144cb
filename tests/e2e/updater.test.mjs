// The self-update end to end: the test program checks a local HTTPS release server, asks through its real
// question dialog (answered with xdotool), downloads, verifies and starts a recording "msiexec.exe".
//
// Needs Xvfb, openbox, xdotool, xclip, ImageMagick's import and openssl. Screenshots of the dialog are kept in
// $ARDENFELL_E2E_ARTIFACTS (default: <tmp>/ardenfell-e2e-artifacts).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startWindowManager } from './lib/desktop.mjs';
import { RUN_TAG, endRun, newRunTag, sleep, startXvfb, stopXvfb, waitFor } from './lib/harness.mjs';
import { memoryKiB } from './lib/process-info.mjs';
import { IDENTIFIER, PRODUCT, built, repoRoot } from './lib/program.mjs';
import { makeCertificate, startReleaseServer } from './lib/release-server.mjs';

const CHECK_PATH = '/api/qvd/update/3f0c7a1e-9d52-4b68-a2e4-60c1d8b7f935/windows/x86_64/2026.24.0%2B27278842238';
const MSI_NAME = 'Ardenfell Control Center_2026.24.1_x64_en-US.msi';

const program = built('ARDENFELL_TEST_BIN', 'ardenfell-control-center-test');
const signTool = built('ARDENFELL_SIGN_TOOL', 'tests/unit/updater/update_sign_tool');
const secretKey = path.join(repoRoot, 'tests/fixtures/update-key/secret.key');
const artifacts = process.env.ARDENFELL_E2E_ARTIFACTS ?? path.join(os.tmpdir(), 'ardenfell-e2e-artifacts');

let work; // this run's folder
let display; // {name, xvfb, wm}
let cert; // {key, cert, file}
const packages = {}; // url path -> Buffer
let signatures = {}; // name -> signature text

// ---- display --------------------------------------------------------------------------------------------------

async function startDisplay() {
  const xvfb = await startXvfb(['-screen', '0', '1280x800x24', '-nolisten', 'tcp']);
  // A window manager, so the dialog gets its title bar and keyboard focus as on a desktop.
  try {
    return { name: xvfb.name, xvfb, wm: await startWindowManager(xvfb.name) };
  } catch (error) {
    await stopXvfb(xvfb);
    throw error;
  }
}

async function stopDisplay() {
  if (!display) return;
  const { xvfb, wm } = display;
  display = undefined;
  await wm.stop();
  await stopXvfb(xvfb);
}

function x(args) {
  return execFileSync(args[0], args.slice(1), { env: { ...process.env, DISPLAY: display.name }, encoding: 'utf8' });
}

function findWindows(title) {
  try {
    return x(['xdotool', 'search', '--onlyvisible', '--name', title]).trim().split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

function screenshot(name) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, name);
  x(['import', '-window', 'root', file]);
  return file;
}

// ---- release server -----------------------------------------------------------------------------------------

// Answers the check with `manifest` (an object, or null for 204) and serves the packages.
function releaseAnswers(manifest) {
  return (req, res) => {
    if (req.url === CHECK_PATH) {
      if (manifest === null) {
        res.writeHead(204);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(manifest));
      return;
    }
    const body = packages[req.url];
    if (!body) {
      res.writeHead(404);
      res.end('not here');
      return;
    }
    // Several chunks, as a large package would arrive.
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    const step = Math.ceil(body.length / 4);
    let offset = 0;
    const next = () => {
      if (offset >= body.length) return res.end();
      res.write(body.subarray(offset, offset + step));
      offset += step;
      setTimeout(next, 30);
    };
    next();
  };
}

function offer(host, file, signature, notes = '') {
  return {
    version: 'v2026.24.0+27278842239',
    notes,
    pub_date: '2026-06-01T08:15:02Z',
    platforms: {
      'linux-x86_64': { url: `https://${host}/other.zip`, signature: 'eA==' },
      'windows-x86_64': { url: `https://${host}/${file}`, signature },
    },
  };
}

// ---- the program ----------------------------------------------------------------------------------------------

class Run {
  constructor(name, env) {
    this.dir = path.join(work, name);
    this.home = path.join(this.dir, 'home');
    this.tmp = path.join(this.dir, 'tmp');
    this.bin = path.join(this.dir, 'bin');
    this.record = path.join(this.dir, 'msiexec-args.txt');
    this.descriptors = path.join(this.dir, 'msiexec-fds.txt');
    for (const d of [this.home, this.tmp, this.bin]) fs.mkdirSync(d, { recursive: true });
    // The stand-in installer writes the descriptors it was started with (those `ls` has: it opens one more
    // for the listing), then one argument per line.
    fs.writeFileSync(
      path.join(this.bin, 'msiexec.exe'),
      `#!/bin/sh\nls /proc/self/fd > '${this.descriptors}'\nprintf '%s\\n' "$@" > '${this.record}'\n`,
      { mode: 0o755 }
    );
    this.tag = newRunTag();
    const base = { ...process.env, [RUN_TAG]: this.tag };
    delete base.SYSTEMROOT;
    delete base.QVD_UPDATE_CHANNEL;
    this.env = {
      ...base,
      DISPLAY: display.name,
      HOME: this.home,
      XDG_DATA_HOME: path.join(this.home, 'data'),
      XDG_CONFIG_HOME: path.join(this.home, 'config'),
      XDG_CACHE_HOME: path.join(this.home, 'cache'),
      TMPDIR: this.tmp,
      PATH: `${this.bin}:${process.env.PATH}`,
      ARDENFELL_TEST_CA_FILE: cert.file,
      QVD_LOG_LEVEL: 'debug',
      ...env,
    };
    this.stdout = '';
  }

  get stateFile() {
    return path.join(this.home, 'data', IDENTIFIER, '.window-state');
  }

  start() {
    this.child = spawn(program, [], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (chunk) => (this.stdout += chunk));
    this.child.stderr.on('data', (chunk) => (this.stdout += chunk));
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.running = true;
    this.exited.then(() => (this.running = false));
  }

  // Ends the program and waits for all it started (its web processes, the stand-in installer): they write
  // into the run's folder until they have gone.
  async stop() {
    if (this.running) {
      this.child.kill('SIGTERM');
      await this.exited;
    }
    await endRun(this.tag);
  }

  lines(text) {
    return this.stdout.split('\n').filter((line) => line.includes(text));
  }

  async dialog() {
    const id = await waitFor('the question dialog', () => findWindows('A new version of').pop(), 30000);
    await sleep(700); // drawn and focused
    return id;
  }

  async answer(id, keys) {
    x(['xdotool', 'windowactivate', '--sync', id]);
    x(['xdotool', 'key', '--clearmodifiers', keys]);
  }
}

// A valid window-state file for "main", so that any write would show.
function writeWindowState(file) {
  const label = Buffer.from('main');
  const b = Buffer.alloc(8 + 8 + label.length + 16 + 16 + 4);
  let o = 0;
  b.writeBigUInt64LE(1n, o); o += 8;
  b.writeBigUInt64LE(BigInt(label.length), o); o += 8;
  label.copy(b, o); o += label.length;
  b.writeDoubleLE(812, o); o += 8;
  b.writeDoubleLE(610, o); o += 8;
  for (const v of [60, 40, 60, 40]) { b.writeInt32LE(v, o); o += 4; }
  for (const v of [0, 1, 1, 0]) b[o++] = v;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, b);
  return b;
}

// ---- set-up ---------------------------------------------------------------------------------------------------

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-updater-e2e-'));
  display = await startDisplay();
  cert = makeCertificate(work);

  // A fake MSI (its signature bytes and a payload) inside a ZIP, signed with the test key; and a copy changed
  // after signing.
  const msi = Buffer.concat([Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), Buffer.alloc(200000, 7)]);
  fs.writeFileSync(path.join(work, 'setup.msi'), msi);
  const zip = path.join(work, 'package.zip');
  execFileSync(signTool, ['zip', zip, MSI_NAME, path.join(work, 'setup.msi')]);
  const sign = (file) => execFileSync(signTool, ['sign', secretKey, file], { encoding: 'utf8' }).trim();
  packages['/good.zip'] = fs.readFileSync(zip);
  const tampered = Buffer.from(packages['/good.zip']);
  tampered[tampered.length >> 1] ^= 0x55;
  packages['/tampered.zip'] = tampered;
  signatures = { good: sign(zip) };
  packages.msi = msi;
});

after(async () => {
  await stopDisplay();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// ---- the tests ------------------------------------------------------------------------------------------------

test('a newer version shows the dialog with the exact texts; No writes nothing and the program runs on', async () => {
  const notes = 'Fixes "quoted" things.\nSecond line.';
  const server = await startReleaseServer(cert, (req, res) => releaseAnswers(offer(server.host, 'good.zip', signatures.good, notes))(req, res));
  const run = new Run('no', { ARDENFELL_TEST_RELEASE_HOST: server.host });
  try {
    run.start();
    const id = await run.dialog();
    assert.equal(x(['xdotool', 'getwindowname', id]).replace(/\n$/, ''), `A new version of ${PRODUCT} is available! `);
    const shot = screenshot('updater-dialog.png');
    console.log(`dialog screenshot: ${shot}`);
    assert.equal(server.requests[0].url, CHECK_PATH);
    assert.equal(server.requests[0].headers.accept, 'application/json');

    await run.answer(id, 'alt+n');
    await waitFor('the dialog to close', () => findWindows('A new version of').length === 0, 10000);
    await sleep(1500);
    assert.ok(run.running, 'the program runs on');
    assert.deepEqual(run.lines('from Updater'), []);
    assert.equal(server.requests.length, 1, 'nothing was downloaded');
    assert.deepEqual(fs.readdirSync(run.tmp), []);
  } finally {
    await run.stop();
    await server.close();
  }
});

test('Escape dismisses the dialog, which counts as No', async () => {
  const server = await startReleaseServer(cert, (req, res) => releaseAnswers(offer(server.host, 'good.zip', signatures.good))(req, res));
  const run = new Run('escape', { ARDENFELL_TEST_RELEASE_HOST: server.host });
  try {
    run.start();
    await run.answer(await run.dialog(), 'Escape');
    await waitFor('the dialog to close', () => findWindows('A new version of').length === 0, 10000);
    await sleep(1000);
    assert.ok(run.running);
    assert.deepEqual(run.lines('from Updater'), []);
    assert.equal(server.requests.length, 1, 'nothing was downloaded');
  } finally {
    await run.stop();
    await server.close();
  }
});

test('Yes downloads the signed ZIP, starts msiexec with the MSI and exits 0 leaving the window state alone', async () => {
  const server = await startReleaseServer(cert, (req, res) => releaseAnswers(offer(server.host, 'good.zip', signatures.good))(req, res));
  const run = new Run('yes', { ARDENFELL_TEST_RELEASE_HOST: server.host });
  const state = writeWindowState(run.stateFile);
  try {
    run.start();
    const id = await run.dialog();
    await run.answer(id, 'alt+y');
    const { code, signal } = await Promise.race([run.exited, sleep(30000).then(() => ({ code: 'timeout' }))]);
    assert.equal(signal, null);
    assert.equal(code, 0);

    const download = server.requests.find((r) => r.url === '/good.zip');
    assert.ok(download, 'the package was requested');
    assert.equal(download.headers.accept, 'application/octet-stream');

    const args = (await waitFor('msiexec to record its arguments', () => fs.existsSync(run.record) && fs.readFileSync(run.record, 'utf8'), 10000))
      .replace(/\n$/, '')
      .split('\n');
    const dirs = fs.readdirSync(run.tmp);
    assert.equal(dirs.length, 1);
    assert.match(dirs[0], /^\.tmp[A-Za-z0-9]{6}$/);
    const msi = path.join(run.tmp, dirs[0], MSI_NAME);
    // As msiexec reads its command line: the quotes that delimit the path and the empty value are gone.
    assert.deepEqual(args, [
      '/i', msi, '/passive', '/promptrestart', '/R', '/S', 'AUTOLAUNCHAPP=True', 'LAUNCHAPPARGS=',
    ]);
    assert.ok(fs.readFileSync(msi).equals(packages.msi), 'the MSI came out of the ZIP unchanged');
    assert.deepEqual(fs.readFileSync(run.descriptors, 'utf8').split('\n').filter(Boolean).sort(), ['0', '1', '2', '3'],
      'the installer inherits nothing but the standard streams');
    assert.ok(fs.readFileSync(run.stateFile).equals(state), 'the window-state file keeps its content');
  } finally {
    await run.stop();
    await server.close();
  }
});

test('a tampered package is refused before anything is written; the download events are logged', async () => {
  const server = await startReleaseServer(cert, (req, res) => releaseAnswers(offer(server.host, 'tampered.zip', signatures.good))(req, res));
  const run = new Run('tampered', { ARDENFELL_TEST_RELEASE_HOST: server.host });
  try {
    run.start();
    await run.answer(await run.dialog(), 'alt+y');
    await waitFor('the refusal', () => run.lines('Error from Updater: ').length > 0, 20000);
    assert.deepEqual(
      run.lines('Error from Updater: ').map((l) => l.replace(/^.*\[WARN\]\[app\] /, '')),
      ['Error from Updater: Verify signature error: The signature verification failed']);
    const progress = run.lines('Event from Updater: DownloadProgress { chunk_length: ');
    assert.ok(progress.length >= 2, `one line per chunk (${progress.length})`);
    assert.match(progress[0], /\[DEBUG\]\[app\] Event from Updater: DownloadProgress \{ chunk_length: \d+, content_length: Some\(\d+\) \}$/);
    assert.equal(run.lines('Event from Updater: Downloaded').length, 1);
    assert.deepEqual(fs.readdirSync(run.tmp), [], 'nothing was written');
    await sleep(500);
    assert.ok(run.running, 'the program runs on');
  } finally {
    await run.stop();
    await server.close();
  }
});

test('a package address answering 404 logs the network error', async () => {
  const server = await startReleaseServer(cert, (req, res) => releaseAnswers(offer(server.host, 'missing.zip', signatures.good))(req, res));
  const run = new Run('404', { ARDENFELL_TEST_RELEASE_HOST: server.host });
  try {
    run.start();
    await run.answer(await run.dialog(), 'alt+y');
    await waitFor('the error line', () => run.lines('Error from Updater: ').length > 0, 20000);
    assert.match(run.lines('Error from Updater: ')[0],
      /\[WARN\]\[app\] Error from Updater: Network error: Download request failed with status: 404 Not Found$/);
    assert.ok(run.running);
  } finally {
    await run.stop();
    await server.close();
  }
});

test('with QVD_UPDATE_CHANNEL the check goes to the pre-release host with the same path', async () => {
  const release = await startReleaseServer(cert, releaseAnswers(null));
  const prerelease = await startReleaseServer(cert, releaseAnswers(null));
  const run = new Run('channel', {
    ARDENFELL_TEST_RELEASE_HOST: release.host,
    ARDENFELL_TEST_PRERELEASE_HOST: prerelease.host,
    QVD_UPDATE_CHANNEL: '',
  });
  try {
    run.start();
    await waitFor('AlreadyUpToDate', () => run.lines('Event from Updater: AlreadyUpToDate').length > 0, 20000);
    assert.ok(run.stdout.includes('Setting update channel to pre-release\n'));
    assert.deepEqual(prerelease.requests.map((r) => r.url), [CHECK_PATH]);
    assert.deepEqual(release.requests, []);
    assert.equal(findWindows('A new version of').length, 0);
  } finally {
    await run.stop();
    await release.close();
    await prerelease.close();
  }
});

test('an unreachable release server leaves one warn line at the default level', async () => {
  const server = await startReleaseServer(cert, releaseAnswers(null));
  const unused = server.host; // closed again: nothing listens there
  await server.close();
  const run = new Run('unreachable', { ARDENFELL_TEST_RELEASE_HOST: unused, QVD_LOG_LEVEL: 'info' });
  try {
    run.start();
    await waitFor('the warn line', () => run.lines('from Updater').length > 0, 20000);
    await sleep(500);
    assert.equal(run.lines('from Updater').length, 1);
    assert.match(run.lines('from Updater')[0],
      /\[WARN\]\[app\] Error from Updater: Could not fetch a valid release JSON from the remote$/);
    assert.ok(run.running);
  } finally {
    await run.stop();
  }
});

// Release notes of `size` bytes: lines of every length up to a few hundred characters, one paragraph of 64 KiB,
// quotes, tabs, and letters beyond ASCII.
function longNotes(size) {
  const parts = ['Fixes "quoted" things.\n\tIndented \u00e9\u00e8 \u4e2d\u6587 line.\n', `${'one long paragraph '.repeat(3450)}\n`];
  let length = parts.reduce((n, p) => n + Buffer.byteLength(p), 0);
  for (let i = 0; length < size; i++) {
    const line = `${i}: ${'change '.repeat(i % 50)}\n`;
    parts.push(line);
    length += line.length;
  }
  return parts.join('').slice(0, size);
}

test('long release notes appear within seconds in a scrolling view of bounded size, unchanged', async () => {
  const notes = longNotes(200 * 1024);
  let answeredAt;
  const server = await startReleaseServer(cert, (req, res) => {
    if (req.url === CHECK_PATH) answeredAt = Date.now();
    releaseAnswers(offer(server.host, 'good.zip', signatures.good, notes))(req, res);
  });
  const run = new Run('long-notes', { ARDENFELL_TEST_RELEASE_HOST: server.host });
  try {
    run.start();
    const id = await waitFor('the question dialog', () => findWindows('A new version of').pop(), 60000);
    const took = Date.now() - answeredAt;
    console.log(`dialog ${took} ms after the manifest was sent`);
    assert.ok(took < 10000, `the dialog came ${took} ms after the manifest`);
    await sleep(700);
    const geometry = Object.fromEntries(
      x(['xdotool', 'getwindowgeometry', '--shell', id]).trim().split('\n').map((l) => l.split('=')));
    assert.ok(Number(geometry.WIDTH) < 800 && Number(geometry.HEIGHT) < 600, `the dialog is ${geometry.WIDTH} x ${geometry.HEIGHT}`);
    screenshot('updater-dialog-long-notes.png');

    // All of the view's text, copied out of it, is the question with the notes as they were sent.
    x(['xdotool', 'windowactivate', '--sync', id]);
    x(['xdotool', 'mousemove', '--window', id, '200', '60', 'click', '1']);
    x(['xdotool', 'key', '--clearmodifiers', 'ctrl+a', 'ctrl+c']);
    const copied = await waitFor('the copied text', () => {
      try {
        return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'UTF8_STRING'],
          { env: { ...process.env, DISPLAY: display.name }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      } catch {
        return undefined;
      }
    }, 10000);
    assert.equal(copied, `${PRODUCT} 2026.24.0+27278842239 is now available -- you have 2026.24.0+27278842238.\n\n` +
      `Would you like to install it now?\n\nRelease Notes:\n${notes}`);

    await run.answer(id, 'alt+n');
    await waitFor('the dialog to close', () => findWindows('A new version of').length === 0, 10000);
    assert.ok(run.running);
  } finally {
    await run.stop();
    await server.close();
  }
});

test('a manifest beyond the size limit is refused within seconds, read no further than the limit', async () => {
  // 8 MiB with its length announced, and 64 MiB sent in chunks without one.
  const big = JSON.stringify(offer('localhost', 'good.zip', signatures.good, 'n'.repeat(8 * 1024 * 1024)));
  const chunk = Buffer.alloc(1024 * 1024, 0x6e);
  const answers = {
    announced: (res) => {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(big) });
      res.end(big);
    },
    chunked: (res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('{"version":"2026.25.0","notes":"');
      let sent = 0;
      const more = () => {
        while (sent < 64) {
          sent += 1;
          if (!res.write(chunk)) return res.once('drain', more);
        }
        return res.end('"}');
      };
      res.on('error', () => {});
      more();
    },
  };
  for (const [name, answer] of Object.entries(answers)) {
    let answeredAt;
    const server = await startReleaseServer(cert, (req, res) => {
      answeredAt = Date.now();
      answer(res);
    });
    const run = new Run(`big-${name}`, { ARDENFELL_TEST_RELEASE_HOST: server.host });
    try {
      run.start();
      await waitFor('the refusal', () => run.lines('from Updater').length > 0, 60000);
      const took = Date.now() - answeredAt;
      console.log(`${name}: refused ${took} ms after the answer began`);
      assert.deepEqual(run.lines('from Updater').map((l) => l.replace(/^.*\[WARN\]\[app\] /, '')),
        ['Error from Updater: JSON error: the release manifest is larger than 262144 bytes']);
      assert.ok(took < 10000, `${name}: refused ${took} ms after the answer began`);
      const peak = memoryKiB(run.child.pid, 'VmHWM');
      console.log(`${name}: the program's peak resident size ${(peak / 1024).toFixed(0)} MiB`);
      assert.ok(peak < 400 * 1024, `${name}: the program's peak resident size ${(peak / 1024).toFixed(0)} MiB`);
      await sleep(1000);
      assert.equal(findWindows('A new version of').length, 0);
      assert.ok(run.running);
    } finally {
      await run.stop();
      await server.close();
    }
  }
});
