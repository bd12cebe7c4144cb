// The interface's start-up on the real program, on a desktop with a window manager: the dark theme and its
// faces, the window's minimum size once the root has mounted, the cancelled reload keys and context menu, the
// not-found page, and the interface's log line on standard output, in the log file and back in the web view's
// console. Screenshots go to /tmp/interface-shots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { geometry, settledGeometry, startDesktop, stopDesktop, viewableWindows, windowOf, x } from './lib/desktop.mjs';
import { assertIsolated, sleep, startApp, waitFor } from './lib/harness.mjs';
import {
  cancels,
  consoleCalls,
  iconTable,
  notFoundView,
  recordCancels,
  recordConsole,
  shot,
  showIconSheet,
  themeView,
} from './lib/interface-page.mjs';
import { IDENTIFIER, LOG_NAME } from './lib/program.mjs';

const STAMP = '\\[\\d{4}-\\d{2}-\\d{2}\\]\\[\\d{2}:\\d{2}:\\d{2}\\]';
const appStarted = new RegExp(`^${STAMP}\\[INFO\\]\\[webview::unknown\\] App Started$`, 'm');

let app;
let windowId;

async function route() {
  return new URL(await app.driver.getCurrentUrl()).hash;
}

async function waitForControlPage() {
  await waitFor('the control page', async () => (await route()) === '#/control' &&
    (await app.driver.executeScript('return !!document.querySelector(".q-layout .q-tabs")')), 30000);
}

before(async () => {
  assertIsolated();
  await startDesktop();
  app = await startApp();
  const pid = await waitFor('the program process', () => app.appPid(), 15000);
  windowId = await windowOf(pid);
  await waitForControlPage();
});

after(async () => {
  await app?.close();
  await stopDesktop();
});

test('the interface starts on the control page in the dark theme with its own faces', async () => {
  await shot(app.driver, 'control-dark'); // also lets the tabs' colour transition end
  const theme = await waitFor('the theme', async () => {
    const view = await themeView(app.driver);
    return view.dataTheme === 'dark' && view.regularFace && view.boldFace && view.svgIcons > 0 ? view : null;
  }, 10000);
  assert.deepEqual(
    {
      dataTheme: theme.dataTheme,
      bodyDark: theme.bodyDark,
      bodyLight: theme.bodyLight,
      primary: theme.primary,
      menu: theme.menu,
      bodyBackground: theme.bodyBackground,
      bodyColor: theme.bodyColor,
      headerBackground: theme.headerBackground,
      activeTabColor: theme.activeTabColor,
      otherTabColor: theme.otherTabColor,
    },
    {
      dataTheme: 'dark',
      bodyDark: true,
      bodyLight: false,
      primary: '#fff',
      menu: '#00a3e1',
      bodyBackground: 'rgb(18, 18, 18)',
      bodyColor: 'rgb(255, 255, 255)',
      headerBackground: 'rgb(42, 42, 42)',
      activeTabColor: 'rgb(0, 163, 225)',
      otherTabColor: 'rgb(255, 255, 255)',
    }
  );
  assert.match(theme.bodyFont, /^latoregular, -apple-system, "Helvetica Neue", Helvetica, Arial, sans-serif$/);
  assert.match(theme.tabFont, /^latobold\b/);
  // The kit draws our icons as inline vector paths, never from a font.
  assert.deepEqual(theme.iconViewBoxes, ['0 0 96 96']);

  await app.driver.findElement(By.css('.tab-update')).click();
  await waitFor('the update page', async () => (await route()) === '#/update', 10000);
  await shot(app.driver, 'update-dark');
  // The search box shows its clear icon once it holds text.
  await app.driver.findElement(By.css('input')).sendKeys('amp');
  await shot(app.driver, 'update-search');
  await app.driver.findElement(By.css('input')).sendKeys(Key.CONTROL, 'a', Key.NULL, Key.BACK_SPACE);

  const icons = iconTable();
  assert.equal(Object.keys(icons).length, 13);
  for (const [name, value] of Object.entries(icons)) assert.match(value, /^[^|]+\|0 0 96 96$/, name);
  await showIconSheet(app.driver, icons);
  await shot(app.driver, 'icon-sheet');
  await app.driver.executeScript("document.getElementById('e2e-icon-sheet').remove()");

  await app.driver.findElement(By.css('.tab-control')).click();
  await waitForControlPage();
});

test('once mounted, the window cannot be made smaller than 800 x 600', async () => {
  // Through the window manager, as a user drags the frame.
  x('wmctrl', '-i', '-r', windowId, '-e', '0,100,100,1000,720');
  await waitFor('the larger window', () => geometry(windowId).width === 1000, 10000);
  x('wmctrl', '-i', '-r', windowId, '-e', '0,100,100,640,400');
  let size = await settledGeometry(windowId);
  assert.deepEqual([size.width, size.height], [800, 600]);

  x('xdotool', 'windowsize', windowId, '300', '200');
  size = await settledGeometry(windowId);
  assert.deepEqual([size.width, size.height], [800, 600]);

  // Through WebDriver, which asks the toolkit for the size.
  await app.driver.manage().window().setRect({ width: 500, height: 300 });
  size = await settledGeometry(windowId);
  assert.deepEqual([size.width, size.height], [800, 600]);
  const rect = await app.driver.manage().window().getRect();
  assert.ok(rect.width >= 800 && rect.height >= 600, `window rect ${rect.width} x ${rect.height}`);

  // The limit is the interface's: without it the window manager's resize goes through.
  assert.deepEqual(await app.invoke('shell:window|set_min_size', { label: 'main', width: null, height: null }), {
    ok: true,
    value: null,
  });
  x('wmctrl', '-i', '-r', windowId, '-e', '0,100,100,640,400');
  size = await settledGeometry(windowId);
  assert.deepEqual([size.width, size.height], [640, 400]);
  await app.invoke('shell:window|set_min_size', { label: 'main', width: 800, height: 600 });

  // Larger sizes are still allowed.
  x('wmctrl', '-i', '-r', windowId, '-e', '0,100,100,900,650');
  size = await settledGeometry(windowId);
  assert.deepEqual([size.width, size.height], [900, 650]);
});

// A right button click at the middle of the element, as the mouse gives it.
async function rightClick(selector) {
  const rect = await app.driver.findElement(By.css(selector)).getRect();
  const client = geometry(windowId);
  const at = [client.x + Math.round(rect.x + rect.width / 2), client.y + Math.round(rect.y + rect.height / 2)];
  x('xdotool', 'mousemove', String(at[0]), String(at[1]), 'click', '3');
  await sleep(200);
}

test('F5 in any form and Control+r are cancelled, Control+Shift+R and other keys are not', async () => {
  await recordCancels(app.driver);
  await app.driver.findElement(By.css('.q-footer')).click();
  const press = async (...keys) => {
    const actions = app.driver.actions();
    const modifiers = keys.slice(0, -1);
    for (const key of modifiers) actions.keyDown(key);
    actions.sendKeys(keys.at(-1));
    for (const key of modifiers.reverse()) actions.keyUp(key);
    await actions.perform();
  };
  await press(Key.F5);
  await press(Key.CONTROL, Key.F5);
  await press(Key.SHIFT, Key.F5);
  await press(Key.CONTROL, 'r');
  await press(Key.CONTROL, Key.SHIFT, 'R');
  await press('r');
  // Right clicks from the X server on the interface's own document: no menu window opens.
  const before = viewableWindows();
  await rightClick('.q-footer');
  await rightClick('.control-page__prompt');
  await rightClick('.q-tabs');
  assert.deepEqual(viewableWindows(), before, 'no context menu window');
  const seen = (await cancels(app.driver)).filter(
    (e) => e.type === 'contextmenu' || !['Control', 'Shift'].includes(e.key)
  );
  assert.deepEqual(
    seen.map((e) => [e.type, e.key ?? null, e.ctrl, e.shift, e.cancelled]),
    [
      ['keydown', 'F5', false, false, true],
      ['keydown', 'F5', true, false, true],
      ['keydown', 'F5', false, true, true],
      ['keydown', 'r', true, false, true],
      ['keydown', 'R', true, true, false],
      ['keydown', 'r', false, false, false],
      ['contextmenu', null, false, false, true],
      ['contextmenu', null, false, false, true],
      ['contextmenu', null, false, false, true],
    ]
  );
  assert.equal(await route(), '#/control', 'the page stayed');
});

test('an unknown route shows the not-found page alone; Go Home starts the layout anew and logs through the mirror', async () => {
  const logFile = path.join(app.home, 'data', IDENTIFIER, 'logs', LOG_NAME);
  // The first start's line, as the interface sent it.
  assert.match(app.stdout, appStarted);
  assert.match(fs.readFileSync(logFile, 'utf8'), appStarted);

  await app.driver.executeScript("location.hash = '#/nosuch'");
  const view = await waitFor('the not-found page', () => notFoundView(app.driver), 10000);
  assert.deepEqual(view.texts, ['404', 'Oops. Nothing here...']);
  assert.deepEqual([view.header, view.footer, view.tabs], [false, false, false]);
  assert.equal(view.background, 'rgb(33, 150, 243)');
  assert.equal(view.color, 'rgb(255, 255, 255)');
  assert.equal(view.textAlign, 'center');
  assert.equal(view.padding, '16px');
  assert.deepEqual(
    [view.rect.x, view.rect.y, view.rect.width, view.rect.height],
    [0, 0, view.window.width, view.window.height]
  );
  assert.ok(Math.abs(view.bigFontPx - view.window.height * 0.3) < 1, `404 at ${view.bigFontPx}px`);
  assert.equal(view.secondFontPx, 3.75 * view.rootFontPx);
  assert.equal(view.secondWeight, '300');
  assert.equal(view.secondOpacity, '0.4');
  assert.equal(view.button.text, 'Go Home');
  assert.equal(view.button.background, 'rgb(255, 255, 255)');
  assert.equal(view.button.color, 'rgb(33, 150, 243)');
  assert.equal(view.button.shadow, 'none');
  assert.equal(view.button.gapAbove, 48);
  await shot(app.driver, 'not-found');

  const linesBefore = app.stdout.match(new RegExp(appStarted.source, 'gm')).length;
  await recordConsole(app.driver);
  await app.driver.findElement(By.xpath("//*[contains(@class,'q-btn')][normalize-space()='Go Home']")).click();
  await waitForControlPage();

  // The new layout's "App Started" comes back from the host as its formatted line, written with console.info.
  const mirrored = await waitFor('the mirrored line', async () =>
    (await consoleCalls(app.driver)).find((call) => appStarted.test(call.text)), 10000);
  assert.equal(mirrored.name, 'info');
  await waitFor('the second line on standard output', () =>
    app.stdout.match(new RegExp(appStarted.source, 'gm')).length === linesBefore + 1, 5000);
  const inFile = fs.readFileSync(logFile, 'utf8').match(new RegExp(appStarted.source, 'gm'));
  assert.equal(inFile.length, linesBefore + 1);
  assert.ok(app.stdout.includes(`${mirrored.text}\n`), 'the same line on standard output');

  // A warning with terminal colour codes reaches the console as a warning, without them.
  const sent = await app.invoke('plugin:log|log', { level: 4, message: '\u001b[31mred\u001b[0m warning', location: 'e2e' });
  assert.deepEqual(sent, { ok: true, value: null });
  const warning = await waitFor('the mirrored warning', async () =>
    (await consoleCalls(app.driver)).find((call) => call.text.includes('[WARN][e2e]')), 10000);
  assert.equal(warning.name, 'warn');
  assert.match(warning.text, new RegExp(`^${STAMP}\\[WARN\\]\\[e2e\\] red warning$`));
});
