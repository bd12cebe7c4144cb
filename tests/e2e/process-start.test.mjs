// Starts of the real program under odd conditions: standard output a pipe nobody reads, the standard streams
// closed, and state files that cannot be used (a folder, a FIFO, a file whose read fails, cut short, huge,
// crafted). Each time the window comes up within the normal time, with what could be kept.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { stopDisplay, waitFor } from './lib/harness.mjs';
import { DirectRun } from './lib/direct-start.mjs';

after(stopDisplay);

test('standard output a pipe whose reader has gone: the program runs and reports the lines it cannot write', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-pipe-'));
  const fifo = path.join(dir, 'stdout');
  execFileSync('mkfifo', [fifo]);
  const reader = fs.openSync(fifo, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  const writer = fs.openSync(fifo, fs.constants.O_WRONLY);
  fs.closeSync(reader); // every write to `writer` now fails with EPIPE
  const run = await DirectRun.start({ stdio: ['ignore', writer, 'pipe'] });
  fs.closeSync(writer);
  try {
    await run.started();
    assert.equal(run.exit, null, 'the program runs');
    await waitFor('the report of the unwritable line', () =>
      /failed to write a log line to standard output \(Broken pipe\): \[[-0-9]+\]\[[:0-9]+\]\[INFO\]\[webview::unknown\] App Started/.test(run.stderr)
    , 10000);
  } finally {
    await run.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('standard input, output and error closed at start: each is /dev/null, so no socket takes their numbers', async () => {
  const run = await DirectRun.start({
    command: (program) => ['/bin/sh', ['-c', 'exec "$0" <&- >&- 2>&-', program]],
    stdio: 'ignore',
  });
  try {
    await run.started();
    for (const fd of [0, 1, 2]) assert.equal(fs.readlinkSync(`/proc/${run.child.pid}/fd/${fd}`), '/dev/null', `descriptor ${fd}`);
  } finally {
    await run.stop();
  }
});

// ---- state files -------------------------------------------------------------------------------------------

function windowState({ width, height, x, y }) {
  const label = Buffer.from('main');
  const b = Buffer.alloc(8 + 8 + label.length + 16 + 16 + 4);
  let o = b.writeBigUInt64LE(1n, 0);
  o = b.writeBigUInt64LE(BigInt(label.length), o);
  o += label.copy(b, o);
  o = b.writeDoubleLE(width, o);
  o = b.writeDoubleLE(height, o);
  for (const v of [x, y, x, y]) o = b.writeInt32LE(v, o);
  for (const v of [0, 1, 1, 0]) b[o++] = v;
  return b;
}

function scope(allowed, forbidden = []) {
  const parts = [];
  for (const list of [allowed, forbidden]) {
    const count = Buffer.alloc(8);
    count.writeBigUInt64LE(BigInt(list.length));
    parts.push(count);
    for (const text of list) {
      const bytes = Buffer.from(text);
      const length = Buffer.alloc(8);
      length.writeBigUInt64LE(BigInt(bytes.length));
      parts.push(length, bytes);
    }
  }
  return Buffer.concat(parts);
}

function readScope(file) {
  const b = fs.readFileSync(file);
  let o = 0;
  const lists = [];
  for (let l = 0; l < 2; l++) {
    const count = Number(b.readBigUInt64LE(o));
    o += 8;
    const list = [];
    for (let i = 0; i < count; i++) {
      const length = Number(b.readBigUInt64LE(o));
      o += 8;
      list.push(b.subarray(o, o + length).toString());
      o += length;
    }
    lists.push(list);
  }
  return { allowed: lists[0], forbidden: lists[1] };
}

const nested = '['.repeat(100000) + ']'.repeat(100000); // one level off per pass, taken pass by pass

const cases = [
  { name: 'both files folders', windowState: (f) => fs.mkdirSync(f), scope: (f) => fs.mkdirSync(f) },
  { name: 'both files FIFOs', windowState: (f) => execFileSync('mkfifo', [f]), scope: (f) => execFileSync('mkfifo', [f]) },
  {
    name: 'a window state whose read fails, a scope cut short',
    windowState: (f) => fs.symlinkSync('/proc/self/mem', f), // reading a process's memory at 0 gives EIO
    scope: (f) => fs.writeFileSync(f, scope(['/data/**']).subarray(0, 20)),
  },
  {
    name: 'both files huge',
    windowState: (f) => fs.writeFileSync(f, Buffer.concat([windowState({ width: 900, height: 700, x: 40, y: 30 }), Buffer.alloc(64 << 20)])),
    scope: (f) => fs.writeFileSync(f, scope(['/' + 'x'.repeat(32 << 20)])),
  },
  {
    name: 'a window state cut short, a scope of nested escapes',
    windowState: (f) => fs.writeFileSync(f, windowState({ width: 900, height: 700, x: 40, y: 30 }).subarray(0, 50)),
    scope: (f) => fs.writeFileSync(f, scope([nested])),
    kept: (data) => assert.ok(readScope(path.join(data, '.persisted-scope')).allowed.includes('[[][]]'), 'the un-escaped pattern'),
  },
  {
    name: 'a window state with an absurd size',
    windowState: (f) => fs.writeFileSync(f, windowState({ width: 1e9, height: 1e9, x: 40, y: 30 })),
    kept: (data, window) => assert.deepEqual([window.x, window.y], [40, 30], 'the saved place'),
  },
];

// The program's visible window: {width, height, x, y} as the X server has it.
function windowOf(pid) {
  const run = (args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  const id = run(['search', '--onlyvisible', '--pid', String(pid)]).split('\n').pop();
  const shell = Object.fromEntries(run(['getwindowgeometry', '--shell', id]).split('\n').map((l) => l.split('=')));
  return { width: Number(shell.WIDTH), height: Number(shell.HEIGHT), x: Number(shell.X), y: Number(shell.Y) };
}

for (const c of cases) {
  test(`start-up with ${c.name}: the window comes, with what could be kept`, async () => {
    const run = await DirectRun.start({
      prepare: (data) => {
        c.windowState?.(path.join(data, '.window-state'));
        c.scope?.(path.join(data, '.persisted-scope'));
      },
    });
    try {
      await run.started();
      const window = await waitFor('the window', () => windowOf(run.child.pid), 10000);
      assert.ok(window.width >= 800 && window.height >= 600 && window.width <= 1280 && window.height <= 800,
        `a window of ${window.width} x ${window.height}`);
      await c.kept?.(run.dataFolder, window);
    } finally {
      await run.stop();
    }
  });
}
