// Helpers for the window-state tests on the shared desktop: they act on the window as a user does (through the
// window manager) and read and write the state file.
import fs from 'node:fs';
import path from 'node:path';
import { geometry, settledGeometry, x } from './desktop.mjs';
import { processEnded, sleep, waitFor } from './harness.mjs';
import { IDENTIFIER } from './program.mjs';

export function isMaximized(id) {
  const state = x('xprop', '-id', id, '_NET_WM_STATE');
  return state.includes('_NET_WM_STATE_MAXIMIZED_VERT') && state.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
}

export async function moveAndResize(id, { left, top, width, height }) {
  x('wmctrl', '-i', '-r', id, '-e', `0,${left},${top},${width},${height}`);
  await waitFor('the new size', () => {
    const g = geometry(id);
    return g.width === width && g.height === height;
  }, 10000);
  return settledGeometry(id);
}

export async function maximize(id) {
  x('wmctrl', '-i', '-r', id, '-b', 'add,maximized_vert,maximized_horz');
  await waitFor('the maximized window', () => isMaximized(id), 10000);
  return settledGeometry(id);
}

export async function unmaximize(id) {
  x('wmctrl', '-i', '-r', id, '-b', 'remove,maximized_vert,maximized_horz');
  await waitFor('the restored window', () => !isMaximized(id), 10000);
  return settledGeometry(id);
}

// Closes the window the way its close button does (the window manager asks it to close) and waits for the
// program to end by itself.
export async function closeNormally(id, pid) {
  x('wmctrl', '-i', '-c', id);
  await waitFor('the program to end', () => processEnded(pid), 15000);
  await sleep(100);
}

export function stateFile(dataHome) {
  return path.join(dataHome, IDENTIFIER, '.window-state');
}

// Reads ".window-state": {label: {width, height, x, y, previous_x, previous_y, maximized, visible, decorated,
// fullscreen}}.
export function readStates(file) {
  const bytes = fs.readFileSync(file);
  const states = {};
  let at = 0;
  const count = Number(bytes.readBigUInt64LE(at));
  at += 8;
  for (let i = 0; i < count; i += 1) {
    const length = Number(bytes.readBigUInt64LE(at));
    at += 8;
    const label = bytes.subarray(at, at + length).toString('utf8');
    at += length;
    const state = {
      width: bytes.readDoubleLE(at),
      height: bytes.readDoubleLE(at + 8),
      x: bytes.readInt32LE(at + 16),
      y: bytes.readInt32LE(at + 20),
      previous_x: bytes.readInt32LE(at + 24),
      previous_y: bytes.readInt32LE(at + 28),
      maximized: bytes[at + 32] === 1,
      visible: bytes[at + 33] === 1,
      decorated: bytes[at + 34] === 1,
      fullscreen: bytes[at + 35] === 1,
    };
    at += 36;
    states[label] = state;
  }
  return states;
}

export function writeStates(file, states) {
  const parts = [];
  const u64 = (n) => {
    const b = Buffer.alloc(8);
    b.writeBigUInt64LE(BigInt(n));
    return b;
  };
  parts.push(u64(Object.keys(states).length));
  for (const [label, s] of Object.entries(states)) {
    const name = Buffer.from(label, 'utf8');
    const body = Buffer.alloc(36);
    body.writeDoubleLE(s.width, 0);
    body.writeDoubleLE(s.height, 8);
    body.writeInt32LE(s.x, 16);
    body.writeInt32LE(s.y, 20);
    body.writeInt32LE(s.previous_x, 24);
    body.writeInt32LE(s.previous_y, 28);
    body[32] = s.maximized ? 1 : 0;
    body[33] = s.visible ? 1 : 0;
    body[34] = s.decorated ? 1 : 0;
    body[35] = s.fullscreen ? 1 : 0;
    parts.push(u64(name.length), name, body);
  }
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.concat(parts));
}
