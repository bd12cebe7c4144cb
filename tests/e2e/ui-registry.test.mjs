// The device registry on the real program: simulated devices announce themselves in the test's namespace, the
// host's discovery hands them to the page's store, first-generation amplifiers are completed over their
// WebSocket, shared addresses are marked, a silent amplifier is given up on, and goodbyes remove devices.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { sleep, startApp, waitFor } from './lib/harness.mjs';
import { Devices, scenario, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { controlView, headerView, storeDevice, storeDevices, waitForInterface } from './lib/ui-page.mjs';

testInNamespace('the registry tests, in a network namespace of their own', import.meta.url);

describe('device registry', { skip: !inNamespace() }, () => {
  let app;
  let devices;
  let othersInAt;

  before(async () => {
    app = await startApp();
    await waitForInterface(app);
    devices = await Devices.start(scenario('registry'));
  });

  after(() => shutDown(app, devices));

  test('announced devices reach the store, first-generation amplifiers completed over their WebSocket', async () => {
    const listed = ['amp-g1-old', 'amp-g1-new', 'amp-g2', 'lobby-panel', 'twin-a', 'twin-b', 'saltrin-panel'];
    const all = await waitFor(
      'the announced devices in the store',
      async () => {
        const found = await storeDevices(app.driver);
        return listed.every((id) => found.some((d) => d.id === id)) && found;
      },
      15000
    );
    othersInAt = Date.now();
    const byId = Object.fromEntries(all.map((d) => [d.id, d]));
    const pick = (d, keys) => Object.fromEntries(keys.map((k) => [k, d[k]]));
    const keys = ['name', 'serial', 'firmwareVersion', 'model', 'vendor', 'software_id', 'vendor_id', 'hasNewFirmware',
      'updateFirmwareVersion', 'hasIPConflict'];

    // Old firmware (at or below 1.6.2-rc) names the amplifier by its id; both values come from the socket.
    assert.deepEqual(pick(byId['amp-g1-old'], keys), {
      name: 'amp-g1-old', serial: 'G1-1001', firmwareVersion: '1.6.1', model: 'ARc4x600', vendor: 'Ardenfell',
      software_id: 1, vendor_id: 1, hasNewFirmware: true, updateFirmwareVersion: '1.8.0', hasIPConflict: false,
    });
    // A serial from TXT stays although the reply names another; the vendor falls back to the manufacturer.
    assert.deepEqual(pick(byId['amp-g1-new'], keys), {
      name: 'Stage Right', serial: 'G1-1002', firmwareVersion: '1.7.0', model: 'ARc4x600', vendor: 'Ardenfell',
      software_id: 1, vendor_id: 1, hasNewFirmware: true, updateFirmwareVersion: '1.8.0', hasIPConflict: false,
    });
    assert.deepEqual(pick(byId['amp-g2'], keys), {
      name: 'Foyer', serial: 'B-2001', firmwareVersion: '2.4.0', model: 'ARc2x300', vendor: 'Ardenfell',
      software_id: 2, vendor_id: 1, hasNewFirmware: false, updateFirmwareVersion: '', hasIPConflict: false,
    });
    // Vendor 10001 is a panel of this vendor with the panel's own software id.
    assert.equal(byId['lobby-panel'].vendor_id, 1);
    assert.equal(byId['lobby-panel'].software_id, 10001);
    assert.equal(byId['lobby-panel'].updateFirmwareVersion, '1.2.0');
    // No vendor id: software id 10023 modulo 1000; stored but not of this vendor.
    assert.equal(byId['saltrin-panel'].vendor_id, 23);
    assert.equal(byId['twin-a'].hasIPConflict, true);
    assert.equal(byId['twin-b'].hasIPConflict, true);
    assert.equal(byId['amp-g2'].service, 'Foyer._mrwconnect._tcp.local.');
    assert.equal(byId['amp-g2'].ip, '127.0.0.4');
    assert.equal(byId['amp-g2'].port, 8080);

    // Only the first-generation amplifiers were asked, each with the one request text. The silent one is not
    // among the listed devices, so its request may still be on its way from the simulator when they are.
    await waitFor('the request of the silent amplifier', () => devices.eventsOf('ws', 'amp-silent').length > 0, 10000);
    const asked = new Set(devices.eventsOf('ws').map((e) => e.device));
    assert.deepEqual([...asked].sort(), ['amp-g1-new', 'amp-g1-old', 'amp-silent']);
    for (const e of devices.eventsOf('ws')) assert.equal(e.message, 'GET *.DEVICE.*\n');

    // The page lists this vendor's devices only, amplifiers and panels apart.
    const view = await controlView(app.driver);
    assert.equal(view.amps.label, 'amps (5)');
    assert.equal(view.others.label, 'devices (1)');
    assert.deepEqual(view.others.items.map((i) => i.name), ['Lobby Panel']);
    const twins = view.amps.items.filter((i) => i.name.startsWith('Twin'));
    assert.deepEqual(twins.map((i) => i.conflict), [true, true]);
  });

  test('a device that never answers its WebSocket is dropped after the time limit, without holding up the others', async () => {
    // The others were all in before the silent one's 5 s limit ran out.
    const readyAt = devices.eventsOf('ready')[0].at;
    assert.ok(othersInAt - readyAt < 5000, `others listed after ${othersInAt - readyAt} ms`);
    await waitFor('the silent device to be asked', () => devices.eventsOf('ws', 'amp-silent').length >= 1, 5000);
    // Its announcement waits out the 5 s limit and is then dropped; the repeated announcement one second
    // later carries the same records, so the host reports nothing new for it.
    const wait = readyAt + 5000 + 1500 - Date.now();
    if (wait > 0) await sleep(wait);
    assert.equal(await storeDevice(app.driver, 'amp-silent'), undefined);
    const names = (await controlView(app.driver)).amps.items.map((i) => i.name);
    assert.ok(!names.includes('Mute Amp') && !names.includes('amp-silent'), names.join(', '));

    // A device announced next to a new silent one arrives at once, without waiting for the other's limit.
    await devices.add({
      id: 'silent-two', instance: 'Mute Two', host: 'silent-two.local', addresses: ['127.0.0.10'],
      txt: { vendor_id: '1', software_id: '1', model_id: '7', device_class: 'amp_g1' }, ws: { mode: 'silent' },
    });
    const addedAt = Date.now();
    await devices.add({
      id: 'late-amp', instance: 'Late Amp', host: 'late-amp.local', addresses: ['127.0.0.9'],
      txt: { vendor_id: '1', software_id: '23', model_id: '30', vendor: 'Ardenfell', model: 'Saltrin 8',
        serial: 'L-5001', firmware_version: '1.4.0' },
    });
    const late = await waitFor('the late device', () => storeDevice(app.driver, 'late-amp'), 4000);
    assert.ok(Date.now() - addedAt < 4000);
    assert.equal(late.serial, 'L-5001');
    await waitFor('the second silent device to be asked', () => devices.eventsOf('ws', 'silent-two').length === 1, 3000);
    assert.equal(await storeDevice(app.driver, 'silent-two'), undefined);
  });

  test('a goodbye removes the device; a pair that shared an address is resolved', async () => {
    assert.ok((await headerView(app.driver)).indicator, 'the conflict indicator is shown');
    await devices.command({ cmd: 'goodbye', device: 'twin-b' });
    await waitFor('twin-b to leave', async () => !(await storeDevice(app.driver, 'twin-b')), 10000);
    assert.equal((await storeDevice(app.driver, 'twin-a')).hasIPConflict, false);
    await waitFor('the indicator to go', async () => !(await headerView(app.driver)).indicator, 3000);
    const view = await controlView(app.driver);
    assert.equal(view.amps.label, 'amps (5)'); // late-amp in, twin-b out
    const twinA = view.amps.items.find((i) => i.name === 'Twin A');
    assert.equal(twinA.conflict, false);
    assert.equal(twinA.pointerEvents, 'auto');

    await devices.command({ cmd: 'goodbye', device: 'lobby-panel' });
    await waitFor('the panel to leave', async () => (await controlView(app.driver)).others.label === 'devices (0)', 10000);
    assert.equal((await controlView(app.driver)).others.empty, 'no devices found');
    assert.equal(await storeDevice(app.driver, 'lobby-panel'), undefined);
  });
});
