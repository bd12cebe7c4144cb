// The figure on a running update's button moves while the image goes out, on the real program: "Update All"
// on a few devices, one of which takes its 8 MiB image slowly (about four seconds). The page is read every
// 100 ms inside the page while that row runs; the figures it shows must climb in several steps, never fall back,
// and the row must end with the new version and the store's figure at 100. The display is a virtual one,
// whose GL is a software rasteriser: the page is drawn without it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startApp, waitFor } from './lib/harness.mjs';
import { children, threadNames } from './lib/process-info.mjs';
import { programWithLargeImages } from './lib/large-images.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { openUpdatePage, storeDevice, storeDevices, updateView, waitForInterface } from './lib/ui-page.mjs';

testInNamespace('the update progress test, in a network namespace of its own', import.meta.url);

const IMAGE_BYTES = 8 * 1024 * 1024;
const SLOW_BYTES_PER_SECOND = 2 * 1024 * 1024;
const IMAGE = 'QuelvaConnect-1.8.0.bin';
const KIND = { software_id: '1', model_id: '7', model: 'Ardenfell Connect 4x600', firmware_version: '1.7.0' };
const OFFER = '1.8.0';
const SLOW = 'Amp 1';

// Three devices of one kind; the first reads its image at SLOW_BYTES_PER_SECOND, the others at full speed.
const deviceList = [1, 2, 3].map((n) => ({
  id: `amp-${n}`, instance: `Amp ${n}`, host: `amp-${n}.local`, addresses: [`127.0.1.${n}`],
  txt: { vendor_id: '1', vendor: 'Ardenfell', serial: `P-${n}`, ...KIND },
  ...(n === 1 ? { firmware: { bytesPerSecond: SLOW_BYTES_PER_SECOND } } : {}),
}));

// Reads the row named arguments[0] every 100 ms, in the page, from before its update starts until it has ended
// (or 12 s have passed): the button's text of each reading while it runs, in order.
const SAMPLE_ROW = `
  const [name, done] = arguments;
  const shown = [];
  let ran = false;
  const started = performance.now();
  const timer = setInterval(() => {
    const tr = [...document.querySelectorAll('.update-page__table tbody tr')]
      .find((row) => row.querySelectorAll('td')[1]?.innerText.trim() === name);
    const button = tr?.querySelector('.update-button');
    const running = !!tr?.querySelector('.update-button__fill');
    if (running) shown.push(button.innerText.replace(/\\s+/g, ' ').trim());
    ran ||= running;
    if ((ran && !running) || performance.now() - started > 12000) {
      clearInterval(timer);
      done({ shown, ran, running });
    }
  }, 100);`;

describe('update progress', { skip: !inNamespace() }, () => {
  let app;
  let devices;
  let copy;

  before(async () => {
    copy = programWithLargeImages([IMAGE], IMAGE_BYTES);
    process.env.ARDENFELL_BIN = copy.program;
    app = await startApp();
    await waitForInterface(app);
    devices = await Devices.start({ devices: deviceList });
    await openUpdatePage(app.driver, 3);
  });

  after(async () => {
    await shutDown(app, devices);
    if (copy) fs.rmSync(copy.dir, { recursive: true, force: true });
  });

  test('the slow row\'s figure climbs in steps while "Update All" runs, and the row ends updated', async () => {
    await app.driver.findElement(By.xpath("//button[normalize-space()='Update All']")).click();
    const { shown, ran, running } = await app.driver.executeAsyncScript(SAMPLE_ROW, SLOW);
    assert.ok(ran && !running, `the slow row ran and ended: ${JSON.stringify({ ran, running, shown })}`);

    // The figure is shown twice (outside the fill and inside it), the same both times.
    const figures = shown.map((text) => {
      const m = text.match(/^(\d+)%\1%$/);
      assert.ok(m, `a running button shows one figure: ${text}`);
      return Number(m[1]);
    });
    const trace = figures.join(' ');
    figures.forEach((figure, i) => assert.ok(i === 0 || figure >= figures[i - 1], `the figure fell back: ${trace}`));
    const between = new Set(figures.filter((figure) => figure > 0 && figure < 100));
    assert.ok(between.size >= 4, `at least four figures between 0 % and 100 %: ${trace}`);
    // Read every 100 ms, a row updated a few times a second shows a new figure in a good share of the readings
    // until it reaches 100 (where it stays while the device takes what the socket buffers still hold).
    const climbing = figures.filter((figure) => figure < 100).length;
    assert.ok(between.size * 4 >= climbing, `a new figure at least every fourth reading: ${trace}`);

    await waitFor('every upload to end', async () => (await storeDevices(app.driver)).every((d) => d.update?.complete));
    const row = (await updateView(app.driver)).rows.find((r) => r.name === SLOW);
    assert.deepEqual([row.failed, row.button, row.firmware], [false, null, OFFER]);
    const { update } = await storeDevice(app.driver, 'amp-1');
    assert.deepEqual([update.success, update.progress], [true, 100]);
    assert.deepEqual(
      devices.eventsOf('upload').map((e) => [e.device, e.bytes]).sort(),
      deviceList.map((s) => [s.id, IMAGE_BYTES])
    );
  });

  // Compositing through Mesa's software rasteriser (its threads are named llvmpipe-N or softpipe) took the
  // page of a running update twice the CPU time of plain drawing.
  test('the page of a running update is drawn without the software GL rasteriser', () => {
    const web = children(app.appPid()).filter((c) => c.comm.startsWith('WebKitWebProc'));
    assert.ok(web.length > 0, 'the program has a web process');
    const rasterising = web.flatMap((c) => threadNames(c.pid)).filter((name) => /^(llvmpipe|softpipe)/.test(name));
    assert.deepEqual(rasterising, []);
  });
});
