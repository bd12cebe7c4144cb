// A desktop for the window-state tests: Xvfb with the openbox window manager, so that frames, moves,
// maximizing and closing behave as on a user's desktop, and small helpers that act on the window as a user
// (through the window manager) and read the state file.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { sleep, waitFor } from './lib/harness.mjs';

export const SCREEN = { width: 1280, height: 1024 };
export const IDENTIFIER = 'com.merrow-audio.ardenfell-control-center';

let desktop = null;

export async function startDesktop() {
  let number = 150 + (process.pid % 50);
  while (fs.existsSync(`/tmp/.X11-unix/X${number}`) || fs.existsSync(`/tmp/.X${number}-lock`)) number += 1;
  const name = `:${number}`;
  const xvfb = spawn('Xvfb', [name, '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'], {
    stdio: 'ignore',
  });
  await waitFor('Xvfb', () => fs.existsSync(`/tmp/.X11-unix/X${number}`), 10000);
  process.env.DISPLAY = name;
  const openbox = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: { ...process.env, DISPLAY: name } });
  await waitFor('openbox', () => x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id'), 10000);
  desktop = { xvfb, openbox };
  process.once('exit', stopDesktop);
}

export function stopDesktop() {
  if (!desktop) return;
  desktop.openbox.kill();
  desktop.xvfb.kill();
  delete process.env.DISPLAY;
  desktop = null;
}

export function x(program, ...args) {
  return execFileSync(program, args, { encoding: 'utf8', env: process.env, stdio: ['ignore', 'pipe', 'pipe'] });
}

// The program's visible top-level window (its X id as text).
export async function windowOf(pid) {
  return waitFor(
    'the program window',
    () => {
      const ids = x('xdotool', 'search', '--onlyvisible', '--pid', String(pid)).trim().split('\n').filter(Boolean);
      return ids.find((id) => x('xprop', '-id', id, 'WM_NAME').includes('Control Center'));
    },
    30000
  );
}

// The client area: its top-left corner on the screen and its size, as the X server has it.
export function geometry(id) {
  const info = x('xwininfo', '-id', id);
  const field = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

export function isMaximized(id) {
  const state = x('xprop', '-id', id, '_NET_WM_STATE');
  return state.includes('_NET_WM_STATE_MAXIMIZED_VERT') && state.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
}

// Waits until the window's geometry stops changing (the window manager and the toolkit settle in a few steps).
export async function settledGeometry(id) {
  let last = null;
  let same = 0;
  return waitFor('a settled window', async () => {
    const now = geometry(id);
    same = last && JSON.stringify(now) === JSON.stringify(last) ? same + 1 : 0;
    last = now;
    return same >= 5 ? now : null;
  }, 15000, 100);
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

function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Closes the window the way its close button does (the window manager asks it to close) and waits for the
// program to end by itself.
export async function closeNormally(id, pid) {
  x('wmctrl', '-i', '-c', id);
  await waitFor('the program to end', () => !running(pid), 15000);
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
