// A desktop for the tests that need a window manager: Xvfb with openbox, so that frames, size limits, moves,
// maximizing and closing behave as on a user's desktop, and the X tools that act on the window as a user does.
import { execFileSync, spawn } from 'node:child_process';
import { startXvfb, stopXvfb, waitFor } from './harness.mjs';

export const SCREEN = { width: 1280, height: 1024 };

let desktop = null;

export function x(program, ...args) {
  return execFileSync(program, args, { encoding: 'utf8', env: process.env, stdio: ['ignore', 'pipe', 'pipe'] });
}

// Starts openbox on `display` and waits until it manages the screen. Gives {stop()}, which waits for its end.
export async function startWindowManager(display) {
  const env = { ...process.env, DISPLAY: display };
  const child = spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'], env });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const kill = () => child.kill();
  process.once('exit', kill);
  const stop = async () => {
    process.removeListener('exit', kill);
    if (child.exitCode === null && child.signalCode === null) {
      child.kill();
      await ended;
    }
  };
  try {
    await waitFor('openbox', () => {
      if (child.exitCode !== null) throw new Error(`openbox ended (${child.exitCode})`);
      const root = execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8', env, stdio: ['ignore', 'pipe', 'ignore'] });
      return root.includes('window id');
    }, 30000);
  } catch (error) {
    await stop();
    throw new Error(`${error.message}; openbox: ${errors}`);
  }
  return { stop };
}

export async function startDesktop() {
  const xvfb = await startXvfb(['-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp']);
  process.env.DISPLAY = xvfb.name;
  try {
    desktop = { xvfb, windowManager: await startWindowManager(xvfb.name) };
  } catch (error) {
    delete process.env.DISPLAY;
    await stopXvfb(xvfb);
    throw error;
  }
}

// Ends the window manager and the X server and waits until both have gone.
export async function stopDesktop() {
  if (!desktop) return;
  const { xvfb, windowManager } = desktop;
  desktop = null;
  delete process.env.DISPLAY;
  await windowManager?.stop();
  await stopXvfb(xvfb);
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
