// The update page on the real program: "Update All" on 45 simulated devices sends the shipped images in
// slices of twenty, shows each row's progress, keeps the tabs and "refresh" disabled meanwhile, and leaves the
// one device that refuses its image with the warning and its tooltip. Screenshots go to /tmp/ui-e2e-shots.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { sleep, startApp, waitFor } from './lib/harness.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import {
  headerView,
  openUpdatePage,
  pointer,
  shot,
  updateAndHeaderView,
  updateView,
  waitForInterface,
} from './lib/ui-page.mjs';

testInNamespace('the update page tests, in a network namespace of their own', import.meta.url);

// Each device answers its upload after this long, so every slice stays visible for a while.
const ANSWER_DELAY_MS = 2000;
const FAILING = 'amp-13';

// 45 devices of this vendor with older firmware of four software ids; each on its own loopback address.
function fleet() {
  const kinds = [
    { software_id: '1', model_id: '7', model: 'Ardenfell Connect 4x600', firmware_version: '1.7.0', offer: '1.8.0' },
    { software_id: '2', model_id: '12', model: 'Ardenfell Connect 2x300', firmware_version: '2.3.0', offer: '2.4.0' },
    { software_id: '23', model_id: '30', model: 'Saltrin 8', firmware_version: '1.4.0', offer: '1.5.0' },
    { vendor_id: '10001', model_id: '10001', model: 'Wall Panel Light', firmware_version: '1.1.0', offer: '1.2.0' },
  ];
  return Array.from({ length: 45 }, (_, index) => {
    const n = String(index + 1).padStart(2, '0');
    const { offer, ...kind } = kinds[index % kinds.length];
    return {
      id: `amp-${n}`,
      instance: `Amp ${n}`,
      host: `amp-${n}.local`,
      addresses: [`127.0.1.${index + 1}`],
      txt: { vendor_id: '1', vendor: 'Ardenfell', serial: `U-${n}`, ...kind },
      firmware:
        `amp-${n}` === FAILING
          ? { status: 500, body: 'busy', delayMs: ANSWER_DELAY_MS }
          : { status: 200, delayMs: ANSWER_DELAY_MS },
      offer,
    };
  });
}

describe('update page', { skip: !inNamespace() }, () => {
  let app;
  let devices;
  const deviceList = fleet();

  before(async () => {
    app = await startApp();
    await waitForInterface(app);
    devices = await Devices.start({ devices: deviceList.map(({ offer, ...device }) => device) });
    await openUpdatePage(app.driver, 45);
  });

  after(() => shutDown(app, devices));

  test('before: every device offers its update, "Update All" is enabled', async () => {
    const view = await updateView(app.driver);
    assert.equal(view.updateAllDisabled, false);
    assert.equal(view.refreshDisabled, false);
    assert.equal(view.banner, null);
    for (const row of view.rows) {
      const device = deviceList.find((s) => s.instance === row.name);
      assert.ok(device, row.name);
      assert.equal(row.button, 'UPDATE', row.name); // shown upper case
      assert.equal(row.firmware, `${device.txt.firmware_version} ${device.offer}`, row.name);
    }
    await shot(app.driver, 'update-before');
  });

  test('"Update All" runs in slices of twenty; tabs and "refresh" are disabled meanwhile', async () => {
    const samples = [];
    let duringShot = null;
    await app.driver.findElement(By.xpath("//button[normalize-space()='Update All']")).click();
    const started = Date.now();
    for (;;) {
      const { view, header } = await updateAndHeaderView(app.driver);
      const running = view.rows.filter((r) => r.running);
      samples.push({ t: Date.now() - started, running: running.length, view, header });
      if (running.length === 20 && !duringShot && Date.now() - started > 500) {
        duringShot = await shot(app.driver, 'update-during');
      }
      if (running.length === 0 && samples.some((s) => s.running > 0)) break;
      assert.ok(Date.now() - started < 30000, 'the updates end');
      await sleep(100);
    }

    const busy = samples.filter((s) => s.running > 0);
    assert.ok(Math.max(...busy.map((s) => s.running)) <= 20, 'never more than twenty at once');
    // The rows that run together: twenty, another twenty, then five, each set apart from the others. The last
    // rows of a slice still running (five of them, say) are part of that slice, not a new one.
    const sets = [];
    for (const s of busy) {
      const running = s.view.rows.filter((r) => r.running).map((r) => r.name).sort();
      const previous = new Set((sets.at(-1) ?? '').split('|'));
      if ((s.running === 20 || s.running === 5) && !running.every((name) => previous.has(name))) {
        sets.push(running.join('|'));
      }
    }
    assert.deepEqual(sets.map((names) => names.split('|').length), [20, 20, 5], sets.join('\n'));
    assert.equal(new Set(sets.join('|').split('|')).size, 45);
    for (const s of busy) {
      assert.equal(s.header.control.disabled, true, `control tab at ${s.t} ms`);
      assert.equal(s.header.update.disabled, true, `update tab at ${s.t} ms`);
      assert.equal(s.view.refreshDisabled, true, `refresh at ${s.t} ms`);
    }
    // A running row shows its percentage and, in the firmware cell, only the offered version.
    const sample = busy.find((s) => s.running === 20);
    const row = sample.view.rows.find((r) => r.running);
    const device = deviceList.find((s) => s.instance === row.name);
    assert.match(row.button, /^(\d+)%\1%$/); // the label hidden, the figure twice
    assert.equal(row.firmware, device.offer);

    // The devices saw three waves of uploads, each after the last answer of the one before.
    const uploads = devices.eventsOf('upload').sort((a, b) => a.at - b.at);
    assert.equal(uploads.length, 45);
    const waves = [[uploads[0]]];
    for (const u of uploads.slice(1)) {
      if (u.at - waves.at(-1).at(-1).at > ANSWER_DELAY_MS / 2) waves.push([u]);
      else waves.at(-1).push(u);
    }
    assert.deepEqual(waves.map((w) => w.length), [20, 20, 5]);
    for (const u of uploads) {
      assert.deepEqual([u.bytes, u.contentLength, u.contentType], [4096, 4096, 'application/octet-stream'], u.device);
    }
    assert.ok(duringShot, 'a picture while twenty run');
  });

  test('after: updated rows show their new version; the failed one its warning and tooltip', async () => {
    const view = await updateView(app.driver);
    const header = await headerView(app.driver);
    assert.equal(header.control.disabled, false);
    assert.equal(header.update.disabled, false);
    assert.equal(view.refreshDisabled, false);
    // The failed device could be tried again.
    assert.equal(view.updateAllDisabled, false);
    for (const row of view.rows) {
      const device = deviceList.find((s) => s.instance === row.name);
      if (device.id === FAILING) {
        assert.deepEqual([row.firmware, row.button, row.failed], [`${device.txt.firmware_version} ${device.offer}`, null, true]);
      } else {
        assert.deepEqual([row.firmware, row.button, row.failed], [device.offer, null, false], row.name);
      }
    }
    await app.driver.executeScript('window.scrollTo(0, 0)');
    await shot(app.driver, 'update-after');

    const failed = await app.driver.findElement(By.css('.update-page__failed'));
    await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', failed);
    // The scroll event comes a frame later and would close a tooltip opened before it.
    await sleep(300);
    await app.driver.actions().move({ origin: failed }).perform();
    const tip = await waitFor('the failure tooltip, fully shown', () => tooltip(app.driver), 3000);
    assert.equal(tip.text, 'An error occured during device update');
    // 8 px below the icon.
    const icon = await app.driver.executeScript('return arguments[0].getBoundingClientRect().toJSON()', failed);
    assert.ok(Math.abs(tip.rect.top - icon.bottom - 8) <= 1, JSON.stringify({ tip, icon }));
    await shot(app.driver, 'update-failure');
    await pointer(app.driver, failed, 'pointerleave');
  });

  test('two devices on one address bring up the banner; their rows take no clicks', async () => {
    const twin = (id, serial) => ({
      id, instance: id === 'twin-a' ? 'Twin A' : 'Twin B', host: `${id}.local`, addresses: ['127.0.2.1'],
      txt: { vendor_id: '1', software_id: '2', model_id: '12', vendor: 'Ardenfell', model: 'Ardenfell Connect 2x300',
        serial, firmware_version: '2.3.0' },
    });
    await devices.add(twin('twin-a', 'T-1'));
    await devices.add(twin('twin-b', 'T-2'));
    const view = await waitFor('the banner', async () => {
      const v = await updateView(app.driver);
      return v.rows.length === 47 && v.banner && v;
    }, 10000);
    assert.equal(
      view.banner,
      'IP CONFLICT THERE ARE 2 DEVICES WITH THE SAME IP ADDRESS ' +
        'Disconnect and change the IP address on one of the devices marked with'
    );
    const twins = view.rows.filter((r) => r.name.startsWith('Twin'));
    assert.deepEqual(twins.map((r) => [r.disabled, r.button]), [[true, null], [true, null]]);
    await app.driver.executeScript('window.scrollTo(0, 0)');
    await shot(app.driver, 'update-banner');
    await app.driver.executeScript('window.scrollTo(0, document.body.scrollHeight)');
    await sleep(300);
    await shot(app.driver, 'update-conflict-rows');
  });
});

// The open row tooltip once its show transition has ended, or null.
function tooltip(driver) {
  return driver.executeScript(`
    const tip = [...document.querySelectorAll('.q-tooltip')].find((t) => !t.classList.contains('c-tooltip'));
    if (!tip || /q-transition--/.test(tip.className) || getComputedStyle(tip).opacity !== '1') return null;
    return { text: tip.textContent.trim(), rect: tip.getBoundingClientRect().toJSON() };`);
}
