// Window state across starts of the real program, on a desktop with a window manager: what a normal close
// writes, and what the next start puts back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { dataHomeEachTest } from './lib/data-home.mjs';
import { SCREEN, geometry, settledGeometry, startDesktop, stopDesktop, windowOf } from './lib/desktop.mjs';
import { waitFor } from './lib/harness.mjs';
import {
  closeNormally,
  isMaximized,
  maximize,
  moveAndResize,
  readStates,
  stateFile,
  unmaximize,
  writeStates,
} from './lib/window-state.mjs';

before(() => startDesktop());
after(() => stopDesktop());
// Every test has its own data folder, kept over the starts within the test.
const dataHome = dataHomeEachTest('ardenfell-window-state-');

// One start of the program with the test's data folder: its session, pid and X window.
async function start() {
  const app = await dataHome.start();
  const pid = await waitFor('the program process', () => app.appPid(), 15000);
  const id = await windowOf(pid);
  await waitFor('the bridge', () => app.driver.executeScript('return !!window.__ARDENFELL__'), 30000);
  return { app, pid, id, geometry: await settledGeometry(id) };
}

test('first start opens 800 x 600 and a normal close writes 56 bytes for "main"', async () => {
  const first = await start();
  assert.equal(first.geometry.width, 800);
  assert.equal(first.geometry.height, 600);
  assert.equal(fs.existsSync(stateFile(dataHome.dir)), false);
  await closeNormally(first.id, first.pid);
  assert.equal(fs.statSync(stateFile(dataHome.dir)).size, 56);
  const { main } = readStates(stateFile(dataHome.dir));
  assert.equal(main.width, 800);
  assert.equal(main.height, 600);
  assert.deepEqual([main.maximized, main.visible, main.decorated, main.fullscreen], [false, true, true, false]);
  assert.deepEqual(fs.readdirSync(path.dirname(stateFile(dataHome.dir))).sort(), ['.window-state', 'logs']);
});

test('a resized and moved window comes back at the same size and place', async () => {
  const first = await start();
  const placed = await moveAndResize(first.id, { left: 210, top: 160, width: 1000, height: 700 });
  await closeNormally(first.id, first.pid);
  const { main } = readStates(stateFile(dataHome.dir));
  assert.equal(main.width, 1000);
  assert.equal(main.height, 700);

  const second = await start();
  assert.deepEqual(second.geometry, placed);
  assert.equal(isMaximized(second.id), false);
});

test('a window closed maximized comes back maximized at its previous size', async () => {
  // The size is taken when the window closes; a maximized window's size is not, so the entry keeps the size of
  // the start before.
  const first = await start();
  const normal = await moveAndResize(first.id, { left: 150, top: 120, width: 900, height: 650 });
  await closeNormally(first.id, first.pid);

  const second = await start();
  assert.deepEqual(second.geometry, normal);
  const maximized = await maximize(second.id);
  assert.ok(maximized.width > 900 && maximized.height > 650, JSON.stringify(maximized));
  await closeNormally(second.id, second.pid);
  const { main } = readStates(stateFile(dataHome.dir));
  assert.equal(main.maximized, true);
  assert.equal(main.width, 900);
  assert.equal(main.height, 650);
  assert.notDeepEqual([main.x, main.y], [main.previous_x, main.previous_y]);

  const third = await start();
  assert.equal(isMaximized(third.id), true);
  assert.deepEqual(third.geometry, maximized);
  // Un-maximized, it has the size it had before it was maximized. (Where it goes back to is the window
  // manager's memory of the place before the maximize, which races with the move on a just-mapped window; the
  // unit tests pin down the place the plugin asks for.)
  const restored = await unmaximize(third.id);
  assert.deepEqual([restored.width, restored.height], [normal.width, normal.height]);
});

test('a saved position on no monitor is left to the system', async () => {
  writeStates(stateFile(dataHome.dir), {
    main: { width: 880, height: 620, x: 5000, y: 4000, previous_x: 5000, previous_y: 4000, maximized: false, visible: true, decorated: true, fullscreen: false },
  });
  const first = await start();
  assert.equal(first.geometry.width, 880);
  assert.equal(first.geometry.height, 620);
  assert.ok(first.geometry.x >= 0 && first.geometry.x < SCREEN.width, `x ${first.geometry.x}`);
  assert.ok(first.geometry.y >= 0 && first.geometry.y < SCREEN.height, `y ${first.geometry.y}`);
});

test('the commands through the bridge: refusals, and a save on request', async () => {
  const first = await start();
  assert.deepEqual(await first.app.invoke('plugin:window-state|save_window_state', { flags: 64 }), {
    ok: false,
    error: 'Invalid state flags bits: 64',
  });
  assert.deepEqual(await first.app.invoke('plugin:window-state|restore_state', { label: 'nosuch', flags: 64 }), {
    ok: false,
    error: 'Invalid state flags bits: 64',
  });
  assert.deepEqual(await first.app.invoke('plugin:window-state|restore_state', { label: 'nosuch', flags: 63 }), {
    ok: false,
    error: "Couldn't find window with label: nosuch",
  });
  assert.deepEqual(await first.app.invoke('plugin:window-state|forget', {}), {
    ok: false,
    error: 'command forget not found',
  });
  assert.equal(fs.existsSync(stateFile(dataHome.dir)), false);

  assert.deepEqual(await first.app.invoke('plugin:window-state|save_window_state', { flags: 63 }), {
    ok: true,
    value: null,
  });
  const { main } = readStates(stateFile(dataHome.dir));
  assert.equal(main.width, geometry(first.id).width);
  assert.deepEqual(await first.app.invoke('plugin:window-state|restore_state', { label: 'main', flags: 63 }), {
    ok: true,
    value: null,
  });
});
