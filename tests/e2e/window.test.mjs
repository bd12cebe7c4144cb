// The window opens and shows the interface from the local asset server; every start is its own process.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, test } from 'node:test';
import { processEnded, sleep, startApp, stopDisplay, takeScreenshot, waitFor } from './lib/harness.mjs';

after(stopDisplay);

async function waitForInterface(app) {
  return waitFor('the interface title', async () => (await app.driver.getTitle()) === 'Tollbrook Desktop App', 30000);
}

test('the window shows index.html from the local server', async () => {
  const app = await startApp();
  try {
    await waitForInterface(app);
    const url = await app.driver.getCurrentUrl();
    assert.match(url, /^http:\/\/localhost:\d+\/index\.html(#.*)?$/); // the interface routes in the fragment
    assert.equal(app.stdout.split('\n')[0], 'Parsed log level: Info');

    const rect = await app.driver.manage().window().getRect();
    assert.equal(rect.width >= 800 && rect.height >= 600, true, `window ${rect.width} x ${rect.height}`);

    await waitFor('the page to load', () => app.driver.executeScript("return document.readyState === 'complete'"));
    await sleep(1500); // let the interface render its first frame
    const shot = await takeScreenshot(app.driver);
    fs.writeFileSync('/tmp/shell-window.png', Buffer.from(shot, 'base64'));
  } finally {
    await app.close();
  }
});

test('two starts give two processes on two ports', async () => {
  const first = await startApp();
  const second = await startApp();
  try {
    await waitForInterface(first);
    await waitForInterface(second);
    const [a, b] = [new URL(await first.driver.getCurrentUrl()), new URL(await second.driver.getCurrentUrl())];
    assert.notEqual(a.port, b.port);
    const [pidA, pidB] = [first.appPid(), second.appPid()];
    assert.ok(pidA && pidB, 'both programs run');
    assert.notEqual(pidA, pidB);
  } finally {
    await Promise.all([first.close(), second.close()]);
  }
});

test('closing the last window ends the process', async () => {
  const app = await startApp();
  try {
    await waitForInterface(app);
    const pid = app.appPid();
    assert.ok(pid);
    // Ending the session closes the window the way its close box does.
    await app.driver.quit();
    await waitFor('the program to end', () => processEnded(pid), 15000);
  } finally {
    await app.close();
  }
});
