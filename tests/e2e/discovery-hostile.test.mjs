// Discovery on a hostile link, on the real program: the program in one network namespace, other hosts in a
// second one joined to it by a veth pair, one of them behind a router. Forged responses, TTLs from the edges of
// their range, a service that leaves and comes back elsewhere, repeated TXT keys, and the program's own
// questions counted on the link. A file started outside a namespace runs itself again inside a fresh pair.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { sleep, startApp, waitFor } from './lib/harness.mjs';
import { forge, link, peerNamespace, runInPair, serviceRecords, startWatch } from './lib/hostile-link.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { controlView, storeDevice, storeDevices, waitForInterface } from './lib/ui-page.mjs';

if (!peerNamespace()) {
  test('the hostile-link discovery tests, in a pair of network namespaces of their own', () => {
    const { status, output } = runInPair(import.meta.url);
    assert.equal(status, 0, output);
  });
}

const ownTxt = (serial, extra = []) =>
  ['vendor_id=1', 'software_id=1', 'model_id=7', 'vendor=Ardenfell', `serial=${serial}`, ...extra];
const device = (id, instance, n, txt) => ({
  id, instance, host: `${id}.local`, addresses: [link.peer(n)], listen: link.peer(n), port: 8080, txt,
});
// devices.js processes on the peer host, each with its own TTLs.
const peers = [
  {
    interface4: link.peer(2),
    devices: [
      // The same key three times: the last value counts.
      device('amp-txt', 'Amp TXT', 4, ownTxt('X-1', ['firmware_version=1.0.0', 'firmware_version=1.5.0', 'firmware_version=1.9.0'])),
    ],
  },
  {
    interface4: link.peer(2),
    ttl: { ptr: 200000000, srv: 200000000, txt: 200000000, addr: 200000000 },
    devices: [device('amp-long', 'Amp Long', 5, ownTxt('L-1'))],
  },
  {
    interface4: link.peer(2),
    ttl: { ptr: 4294967295, srv: 4294967295, txt: 4294967295, addr: 4294967295 },
    devices: [device('amp-topbit', 'Amp Top Bit', 6, ownTxt('B-1'))],
  },
];

const listed = async (driver, id) => Boolean(await storeDevice(driver, id));
const itemText = async (driver, name) =>
  (await controlView(driver)).amps.items.find((item) => item.name === name)?.text ?? null;

describe('discovery on a hostile link', { skip: !peerNamespace() }, () => {
  let app;
  let watch;
  const devices = [];
  let firstQuestionAt;

  before(async () => {
    watch = await startWatch({ interface: link.program });
    for (const config of peers) devices.push(await Devices.start(config, { netns: peerNamespace() }));
    app = await startApp();
    await waitForInterface(app);
    const first = await waitFor('the program\'s first question on the link', () => watch.queries({ from: link.program })[0], 20000);
    firstQuestionAt = first.at;
  });

  after(async () => {
    watch?.stop();
    for (const d of devices.slice(1)) await d.stop();
    await shutDown(app, devices[0]);
  });

  test('a response sent from behind a router adds no device; the same from the link does', async () => {
    const txt = ['vendor_id=1', 'software_id=1', 'model_id=7', 'serial=F-1'];
    forge({ from: link.offLink, to: link.program,
      answers: serviceRecords({ instance: 'Forged Far', host: 'forged-far.local', address: link.offLink, txt }) },
    peerNamespace());
    forge({ from: link.peer(7), to: link.program,
      answers: serviceRecords({ instance: 'Forged Near', host: 'forged-near.local', address: link.peer(7), txt: ['serial=F-2', ...txt.slice(0, 3)] }) },
    peerNamespace());
    await waitFor('the device announced from the link', () => listed(app.driver, 'forged-near'), 10000);
    await sleep(1000);
    assert.equal(await listed(app.driver, 'forged-far'), false, JSON.stringify(await storeDevices(app.driver)));
  });

  test('of a TXT key given three times the page shows the last value', async () => {
    await waitFor('the device with a repeated key', () => listed(app.driver, 'amp-txt'), 15000);
    assert.equal((await storeDevice(app.driver, 'amp-txt')).firmwareVersion, '1.9.0');
    const text = await waitFor('its item', () => itemText(app.driver, 'Amp TXT'), 5000);
    assert.match(text, /1\.9\.0/);
    assert.doesNotMatch(text, /1\.[05]\.0/);
  });

  test('a TTL with the top bit set acts as a goodbye; a long valid TTL stays listed', async () => {
    await waitFor('the device with TTL 200,000,000', () => listed(app.driver, 'amp-long'), 15000);
    // Announced twice, a second apart, with TTL 4,294,967,295: a goodbye for something never listed.
    const announced = devices[2].eventsOf('ready')[0].at;
    await sleep(Math.max(0, announced + 2500 - Date.now()));
    assert.equal(await listed(app.driver, 'amp-topbit'), false);
    // The same TTL on a listed device's PTR takes it away. (A sender that answers no questions: a responder
    // would rightly revive its PTR when a browse question fell within the goodbye's second.)
    const records = serviceRecords({ instance: 'Amp TTL', host: 'amp-ttl.local', address: link.peer(3), txt: ownTxt('T-1') });
    forge({ from: link.peer(3), answers: records }, peerNamespace());
    await waitFor('the device with a usual TTL', () => listed(app.driver, 'amp-ttl'), 10000);
    forge({ from: link.peer(3), answers: [{ ...records[0], ttl: 4294967295 }] }, peerNamespace());
    await waitFor('the device to go', async () => !(await listed(app.driver, 'amp-ttl')), 5000);
    assert.equal(await listed(app.driver, 'amp-long'), true);
  });

  test('a PTR that returns within its SRV\'s lifetime with a moved address shows the new address', async () => {
    const records = serviceRecords({ instance: 'Mover', host: 'mover.local', address: link.peer(8), txt: ownTxt('M-1') });
    forge({ from: link.peer(8), answers: records }, peerNamespace());
    await waitFor('the device', async () => (await storeDevice(app.driver, 'mover'))?.ip === link.peer(8), 10000);
    forge({ from: link.peer(8), answers: [{ ...records[0], ttl: 0 }] }, peerNamespace());
    await waitFor('the device to go', async () => !(await listed(app.driver, 'mover')), 5000);
    // Back, on another address, while its SRV is still cached: the PTR and the new address only.
    forge({ from: link.peer(9), answers: [records[0], { ...records[3], data: link.peer(9) }] }, peerNamespace());
    const back = await waitFor('the device back', () => storeDevice(app.driver, 'mover'), 10000);
    await sleep(500);
    assert.equal((await storeDevice(app.driver, 'mover')).ip, link.peer(9), JSON.stringify(back));
    assert.match(await itemText(app.driver, 'Mover'), new RegExp(link.peer(9).replace(/\./g, '\\.')));
  });

  test('the program\'s questions in its first minute are those of the normal schedule', async () => {
    await sleep(Math.max(0, firstQuestionAt + 61000 - Date.now()));
    const minute = watch.queries({ from: link.program }).filter((m) => m.at < firstQuestionAt + 60000);
    const offsets = minute.slice(0, 40).map((m) => Math.round((m.at - firstQuestionAt) / 100) / 10);
    // The browse question at 0, 1, 3, 7, 15 and 31 s; every device answered with all its records, and no TTL
    // here is due for a refresh within the minute.
    assert.ok(minute.length <= 8, `${minute.length} questions: ${offsets.join(', ')}`);
    assert.ok(minute.length >= 6, `${minute.length} questions: ${offsets.join(', ')}`);
  });
});
