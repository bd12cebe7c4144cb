// The process logger on the real program: the interface's records on standard output, in the log file and
// as `log://log` events; the filter; the start-up rule for an old file; the log call's refusals.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { dataHomeEachTest } from './lib/data-home.mjs';
import { stopDisplay, waitFor } from './lib/harness.mjs';
import { IDENTIFIER, LOG_NAME } from './lib/program.mjs';

const STAMP = String.raw`\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]`;

const dataHome = dataHomeEachTest('ardenfell-log-');
after(() => stopDisplay());

const logFile = () => path.join(dataHome.dir, IDENTIFIER, 'logs', LOG_NAME);
const fileText = () => fs.readFileSync(logFile(), 'utf8');

async function start(env = {}) {
  const app = await dataHome.start(env);
  await waitFor('the bridge', () => app.driver.executeScript('return !!window.__ARDENFELL__'), 30000);
  return app;
}

test('the interface\'s "App Started" line is on standard output and in the file', async () => {
  const app = await start();
  const started = new RegExp(`^${STAMP}\\[INFO\\]\\[webview::unknown\\] App Started$`, 'm');
  const line = await waitFor('the App Started line', () => started.exec(app.stdout)?.[0], 30000);
  assert.ok(fileText().split('\n').includes(line), 'the same line is in the file');
  assert.equal(app.stdout.split('\n')[0], 'Parsed log level: Info');
});

test('a record reaches the page as log://log with the whole line and its level', async () => {
  const app = await start();
  const text = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const bridge = window.__ARDENFELL__;
    bridge.listen('log://log', (event) => {
      // As text: the driver's own answer would not keep the members' order.
      if (String(event.payload.message).endsWith('] e2e warning')) done(JSON.stringify(event.payload));
    }).then(() => bridge.invoke('plugin:log|log', { level: 4, message: 'e2e warning', location: 'e2e' }));`);
  const received = JSON.parse(text);
  assert.deepEqual(Object.keys(received), ['message', 'level']);
  assert.match(received.message, new RegExp(`^${STAMP}\\[WARN\\]\\[e2e\\] e2e warning$`));
  assert.equal(received.level, 4);
  await waitFor('the line in the file', () => fileText().includes(`${received.message}\n`), 5000);
  assert.ok(app.stdout.includes(`${received.message}\n`));
});

test('the log call refuses a level outside 1 to 5 and logs nothing', async () => {
  const app = await start();
  for (const level of [0, 6]) {
    const answer = await app.invoke('plugin:log|log', { level, message: `refused ${level}` });
    assert.equal(answer.ok, false);
    assert.match(String(answer.error), /`level`/);
    assert.match(String(answer.error), /`log`/);
    assert.match(String(answer.error), /1, 2, 3, 4, 5/);
  }
  assert.deepEqual(await app.invoke('plugin:log|log', { level: 2, message: 'dropped debug' }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('plugin:log|log', { level: 3, message: 'kept' }), { ok: true, value: null });
  await waitFor('the kept line', () => fileText().includes('[INFO][webview] kept\n'), 5000);
  assert.equal(fileText().includes('refused'), false);
  assert.equal(fileText().includes('dropped debug'), false);
});

test('with the level off nothing is written, yet the file is prepared', async () => {
  const app = await start({ QVD_LOG_LEVEL: 'off' });
  assert.deepEqual(await app.invoke('plugin:log|log', { level: 5, message: 'not written' }), { ok: true, value: null });
  assert.equal(fs.statSync(logFile()).size, 0);
  assert.equal(app.stdout, 'Parsed log level: Off\n');
});

test('an old file over 40000 bytes is deleted at start, one of 40000 is kept', async () => {
  fs.mkdirSync(path.dirname(logFile()), { recursive: true });
  fs.writeFileSync(logFile(), 'x'.repeat(40001));
  const first = await start();
  await waitFor('a new line', () => fileText().length > 0, 30000);
  assert.equal(fileText()[0], '[');
  await first.close();

  fs.writeFileSync(logFile(), 'y'.repeat(40000));
  await start();
  await waitFor('an appended line', () => fileText().length > 40000, 30000);
  assert.equal(fileText().slice(0, 40001), `${'y'.repeat(40000)}[`);
});
