// Discovery under load on the real program, in a network namespace of the test's own: devices that come and go
// while the page is busy, a flood of records that would crowd out real devices, and 500 devices that come and
// go for a minute with the page idle and then kept busy. The list must end with exactly the devices
// present. A file started outside a namespace runs itself again inside a fresh one.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { sleep, startApp, waitFor } from './lib/harness.mjs';
import { churn, churnDevice } from './lib/churn.mjs';
import { forge, startWatch } from './lib/hostile-link.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { storeDevices, waitForInterface } from './lib/ui-page.mjs';

testInNamespace('the discovery load tests, in a network namespace of their own', import.meta.url, { timeoutMs: 170000 });

const ownTxt = (serial) => ({ vendor_id: '1', software_id: '1', model_id: '7', serial, firmware_version: '1.0.0' });
const single = (id, n) => ({ id, instance: id, host: `${id}.local`, addresses: [`127.0.0.${n}`], port: 0, txt: ownTxt(id) });
const ids = async (driver, prefix) =>
  (await storeDevices(driver)).map((d) => d.id).filter((id) => id.startsWith(prefix)).sort();

// Keeps the page's script thread busy for `ms`, as a slow page would be; host events queue up meanwhile and
// reach the page afterwards in one batch.
const busyPage = (driver, ms) =>
  driver.executeScript('const end = Date.now() + arguments[0]; while (Date.now() < end) {}', ms);

describe('discovery under load', { skip: !inNamespace() }, () => {
  let app;
  let watch;
  let singles;

  before(async () => {
    watch = await startWatch({ interface: '127.0.0.1' });
    singles = await Devices.start({ devices: [single('steady', 4)] });
    app = await startApp();
    await waitForInterface(app);
  });

  after(async () => {
    watch?.stop();
    await singles?.stop();
    await shutDown(app);
  });

  test('a device that comes and goes while the page is busy is not listed afterwards', async () => {
    await waitFor('a steady device', async () => (await ids(app.driver, 'steady')).length === 1, 15000);
    for (let round = 0; round < 3; round++) {
      const id = `brief-${round}`;
      const busy = busyPage(app.driver, 3000);
      await sleep(400); // the page is busy now
      // Something else first: its event goes to the busy page at once, and what follows waits to go as the next
      // batch, which then holds both of the brief device's events.
      await singles.command({ cmd: 'txt', device: 'steady', txt: { firmware_version: `1.0.${round + 1}` }, merge: true });
      await singles.add(single(id, 10 + round));
      await sleep(300);
      await singles.command({ cmd: 'goodbye', device: id });
      await busy;
      await waitFor(`the page to take ${id}'s announcement`, () => app.stdout.includes(`(host) ${id}.local.`), 5000);
      await sleep(1500);
      assert.deepEqual(await ids(app.driver, 'brief-'), [], `round ${round + 1}`);
    }
  });

  test('a device announced after a flood of 10,000 records is listed at once, and the questions stay few', async () => {
    let added = Date.now();
    await singles.add(single('before-flood', 2));
    await waitFor('a device on a quiet link', async () => (await ids(app.driver, 'before-flood')).length === 1, 10000);
    const quiet = Date.now() - added;

    // PTRs of 10,000 instances that do not exist, with the largest TTL that is not a goodbye, 20 to a packet
    // from 20 senders on the link.
    const senders = Array.from({ length: 20 }, (_, i) => `127.0.0.${100 + i}`);
    const floodAt = Date.now();
    forge({ from: senders, interface: '127.0.0.1', flood: { count: 10000, perPacket: 20, ttl: 2147483647 } });
    added = Date.now();
    await singles.add(single('after-flood', 3));
    await waitFor('the device announced after the flood', async () => (await ids(app.driver, 'after-flood')).length === 1, 10000);
    const flooded = Date.now() - added;
    assert.ok(flooded < quiet + 3000, `listed after ${flooded} ms (on a quiet link: ${quiet} ms)`);

    await sleep(Math.max(0, floodAt + 12000 - Date.now()));
    const questions = watch.questionCount({ since: floodAt });
    // The budget of the program's own questions: 400 at once and 100 a second, beside the browse question.
    assert.ok(questions <= 400 + 12 * 100 + 20, `${questions} questions in the 12 s after the flood`);
    // The page has not been handed any of the instances that never resolved.
    assert.deepEqual((await storeDevices(app.driver)).filter((d) => d.service.startsWith('Junk')), []);
  });

  test('500 devices churning for a minute end with exactly the devices present, idle page and busy page', async () => {
    // A fresh browse: the reload ends the flooded one, and its daemon with it.
    await app.driver.navigate().refresh();
    await waitForInterface(app);
    const deviceList = Array.from({ length: 500 }, (_, n) => churnDevice(n));
    const devices = await Devices.start({ devices: deviceList });
    try {
      await waitFor('the 500 devices', async () => (await ids(app.driver, 'churn-')).length === 500, 30000);
      const check = async (phase, result) => {
        const expected = [...result.online].sort();
        await waitFor(`exactly the devices present after the ${phase} churn`, async () =>
          JSON.stringify(await ids(app.driver, 'churn-')) === JSON.stringify(expected), 15000).catch(async (error) => {
          const listed = await ids(app.driver, 'churn-');
          const stale = listed.filter((id) => !expected.includes(id));
          const missing = expected.filter((id) => !listed.includes(id));
          const story = [...stale.slice(0, 2), ...missing.slice(0, 2)].map((id) =>
            [`${id}: ${result.history.get(id).join(', ')}`,
              ...app.stdout.split('\n').filter((l) => l.includes(`${id}.local`) || l.endsWith(`: ${id}`)).slice(-6)]
              .join('\n'));
          throw new Error(`${error.message}: ${stale.length} stale (${stale.slice(0, 8)}), ${missing.length} missing ` +
            `(${missing.slice(0, 8)}); steps ${JSON.stringify(result.steps)}\n${story.join('\n--\n')}`);
        });
        // The last TXT changes of the churn may still be on their way when the list is complete.
        const wrongFirmware = async () => {
          const byId = new Map((await storeDevices(app.driver)).map((d) => [d.id, d]));
          return expected.filter((id) => byId.get(id).firmwareVersion !== result.firmware.get(id));
        };
        await waitFor(`the last firmware versions after the ${phase} churn`, async () =>
          (await wrongFirmware()).length === 0, 10000).catch(() => {});
        const wrong = await wrongFirmware();
        const story = wrong.slice(0, 2).map((id) => `${id}: ${result.history.get(id).slice(-4).join(', ')}`);
        assert.deepEqual(wrong, [], `${phase}: devices showing an older firmware version\n${story.join('\n')}`);
      };

      const idle = await churn(devices, deviceList, { seconds: 30, perSecond: 15, seed: 19 });
      await check('idle', idle);

      let busy = true;
      const keepBusy = (async () => {
        while (busy) {
          await busyPage(app.driver, 2500);
          await sleep(300);
        }
      })();
      const result = await churn(devices, deviceList, { seconds: 30, perSecond: 15, seed: 2026, from: idle });
      busy = false;
      await keepBusy;
      await check('busy', result);
    } finally {
      await devices.stop();
    }
  });
});
