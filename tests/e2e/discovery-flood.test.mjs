// Discovery under a flood and under rapid change, on the real program, in a network namespace of the test's
// own: a device that changes its TXT record 50 times a second, and services that resolve, 4,000 a second from
// eight senders, that fill the record cache before a device starts among them. A file started outside a
// namespace runs itself again inside a fresh one.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { sleep, startApp, waitFor } from './lib/harness.mjs';
import { startForge } from './lib/hostile-link.mjs';
import { cpuTicks, memoryKiB } from './lib/process-info.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { controlView, waitForInterface } from './lib/ui-page.mjs';

testInNamespace('the flood and rapid-change discovery tests, in a network namespace of their own', import.meta.url, { timeoutMs: 170000 });

const ownTxt = (serial, firmware) => ({ vendor_id: '1', software_id: '1', model_id: '7', serial, firmware_version: firmware });
const single = (id, n, firmware = '1.0.0') =>
  ({ id, instance: id, host: `${id}.local`, addresses: [`127.0.0.${n}`], port: 0, txt: ownTxt(id, firmware) });

// One device of the store and how many the store holds, looked up in the page: during a flood it holds
// thousands, too many to copy out at every look.
const lookUp = (driver, id) =>
  driver.executeScript(`
    const store = document.querySelector('#q-app').__vue_app__.config.globalProperties.$pinia.state.value.app;
    const device = store.devices.find((d) => d.id === arguments[0]);
    return { count: store.devices.length, device: device ? JSON.parse(JSON.stringify(device)) : null };`, id);
const itemText = async (driver, id) =>
  (await controlView(driver)).amps.items.find((item) => item.name === id)?.text ?? null;

describe('discovery under a flood and under rapid change', { skip: !inNamespace() }, () => {
  let app;
  let devices;

  before(async () => {
    devices = await Devices.start({ devices: [single('changer', 4), single('steady', 5)] });
    app = await startApp();
    await waitForInterface(app);
  });

  after(async () => {
    await shutDown(app, devices);
  });

  test('150 TXT changes at 50 a second: the window shows the last one', async () => {
    await waitFor('the device', async () => (await lookUp(app.driver, 'changer')).device, 15000);
    const start = Date.now();
    const sent = [];
    for (let i = 1; i <= 150; i++) {
      await sleep(Math.max(0, start + i * 20 - Date.now()));
      // Each change announced once: the last one is never repeated.
      const txt = { firmware_version: `2.0.${i}` };
      sent.push(devices.command({ cmd: 'txt', device: 'changer', txt, merge: true, repeat: false }));
    }
    await Promise.all(sent);
    const last = /\b2\.0\.150\b/;
    await waitFor('the last value in the window', async () => last.test((await itemText(app.driver, 'changer')) ?? ''), 5000)
      .catch(async (error) => {
        throw new Error(`${error.message}; the window shows ${JSON.stringify(await itemText(app.driver, 'changer'))}`);
      });
    // And still once the records it flushed have gone.
    await sleep(3000);
    assert.match(await itemText(app.driver, 'changer'), last);
    assert.equal((await lookUp(app.driver, 'changer')).device.firmwareVersion, '2.0.150');
  });

  test('a device that starts during a flood of services that resolve is listed within 10 s; memory stays bounded', async () => {
    await waitFor('a steady device', async () => (await lookUp(app.driver, 'steady')).device, 15000);
    const pid = app.appPid();
    const rssBefore = memoryKiB(pid, 'VmRSS');
    const cpuBefore = cpuTicks(pid);
    const floodAt = Date.now();
    // 60,000 services (PTR, SRV, TXT with a serial of their own, A; TTL 4500) over 15 s, one to a packet, from
    // eight senders in turn. The cache holds 10,000 records: 2,500 of them fill it.
    const senders = Array.from({ length: 8 }, (_, i) => `127.0.0.${100 + i}`);
    const flood = startForge({
      from: senders,
      interface: '127.0.0.1',
      flood: { count: 60000, perPacket: 1, ttl: 4500, services: true, seconds: 15, reportEvery: 4000, prefix: 'Flood' },
    });
    try {
      await waitFor('the first 20,000 services sent', () => flood.reached(20000), 20000);
      const rssFull = memoryKiB(pid, 'VmRSS');
      const started = Date.now();
      await devices.add(single('in-flood', 3));
      let seen = { count: 0 };
      await waitFor('the device that started during the flood', async () => {
        seen = await lookUp(app.driver, 'in-flood');
        return seen.device;
      }, 15000).catch((error) => {
        const logged = app.stdout.split('\n').filter((l) => l.includes('in-flood')).slice(0, 3);
        throw new Error(`${error.message}: ${seen.count} devices in the store, the flood at ` +
          `${JSON.stringify(flood.lines.at(-1))}, the page's log of it: ${JSON.stringify(logged)}`);
      });
      const listedAfter = Date.now() - started;
      const floodGoesOn = !flood.finished();
      await flood.done;
      await sleep(1000);
      const rssAfter = memoryKiB(pid, 'VmRSS');
      const peak = memoryKiB(pid, 'VmHWM');
      const cpu = (cpuTicks(pid) - cpuBefore) / ((Date.now() - floodAt) / 10);
      const mib = (kib) => Math.round(kib / 1024);
      const figures = `listed after ${listedAfter} ms with ${seen.count} devices in the store; RSS ${mib(rssBefore)} MiB ` +
        `before, ${mib(rssFull)} MiB after 20,000 services, ${mib(rssAfter)} MiB after 60,000, peak ${mib(peak)} MiB; ` +
        `the program's CPU ${Math.round(cpu * 100)} % of one core while the flood lasted`;
      console.log(figures);
      assert.ok(floodGoesOn, `the flood ended before the device was listed: ${figures}`);
      assert.ok(listedAfter < 10000, figures);
      // Bounded: the 40,000 services after the first 20,000 add little, and the whole flood stays far below
      // what keeping every service would take.
      assert.ok(rssAfter - rssFull < 64 * 1024, figures);
      assert.ok(peak - rssBefore < 192 * 1024, figures);
      assert.ok((await lookUp(app.driver, 'steady')).device, 'the device listed before the flood stays');
    } finally {
      flood.stop();
    }
  });
});
