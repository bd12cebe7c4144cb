// A desktop for the tests that need a window manager: Xvfb with openbox, so that frames, size limits, moves,
// maximizing and closing behave as on a user's desktop, and the X tools that act on the window as a user does.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import { waitFor } from './harness.mjs';

export const SCREEN = { width: 1280, height: 1024 };

let desktop = null;

export function x(program, ...args) {
  return execFileSync(program, args, { encoding: 'utf8', env: process.env, stdio: ['ignore', 'pipe', 'pipe'] });
}

// `firstDisplay`: where the search for a free display number starts (suites that may run side by side start
// apart).
export async function startDesktop({ firstDisplay = 150 } = {}) {
  let number = firstDisplay + (process.pid % 50);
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

// The program's visible top-level window (its X id as text).
export function windowOf(pid) {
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

// Waits until the window's geometry stops changing (the window manager and the toolkit settle in a few steps).
export function settledGeometry(id) {
  let last = null;
  let same = 0;
  return waitFor('a settled window', async () => {
    const now = geometry(id);
    same = last && JSON.stringify(now) === JSON.stringify(last) ? same + 1 : 0;
    last = now;
    return same >= 5 ? now : null;
  }, 15000, 100);
}

// The top-level windows the X server shows (a context menu is one of them while it is open).
export function viewableWindows() {
  const ids = [...x('xwininfo', '-root', '-children').matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => m[1]);
  return ids.filter((id) => x('xwininfo', '-id', id).includes('IsViewable')).sort();
}
