// "Update All" on the real program against devices that stop or lie at each step of an upload, with images of
// 8 MiB (large enough that a device which stops reading cannot hide in the socket buffers). The program is the
// test executable, copied beside a firmware folder of its own, with its upload time limits shortened to
// LIMIT_MS through ARDENFELL_TEST_UPLOAD_LIMIT_MS. All three slices must end, every misbehaving device's row
// must show the failure with its reason in the log, every other row the new version, the controls must come
// back, and the program's peak memory must not follow what the devices answer.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { sleep, startApp, waitFor } from './lib/harness.mjs';
import { programWithLargeImages } from './lib/large-images.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { headerView, openUpdatePage, shot, storeDevices, updateView, waitForInterface } from './lib/ui-page.mjs';

testInNamespace('the update limits tests, in a network namespace of their own', import.meta.url);

const LIMIT_MS = 3000;
const IMAGE_BYTES = 8 * 1024 * 1024;
const FLOOD_BYTES = 64 * 1024 * 1024;
const KINDS = [
  { software_id: '1', model_id: '7', model: 'Ardenfell Connect 4x600', firmware_version: '1.7.0', offer: '1.8.0',
    image: 'QuelvaConnect-1.8.0.bin' },
  { software_id: '2', model_id: '12', model: 'Ardenfell Connect 2x300', firmware_version: '2.3.0', offer: '2.4.0',
    image: 'MerrowConnect-2.4.0.bin' },
];
// An address on a link where nothing answers: connection requests to it go unanswered.
const DEAD_LINK = { local: '10.213.0.1/24', peer: '10.213.0.2', mac: '02:00:00:00:21:02' };
const address = (n) => `127.0.1.${n}`;
const REDIRECT_TARGET = 44;

// The misbehaving devices by number, with the reason the log must give for each (a text, or the start of one).
const NO_ANSWER = `the device did not answer within ${LIMIT_MS / 1000} s of taking the whole image`;
const STOPPED = /^the device stopped taking the image: \d+ of 8388608 bytes taken/;
const EARLY = /^the device answered 200 before it had taken the whole image \(\d+ of 8388608 bytes taken\)$/;
// A device that answers and then closes a connection with image bytes still unread resets it, and the reset
// may reach the program before the answer has been read (the kernel then drops the answer): either is this
// device's failure.
const EARLY_OR_RESET = new RegExp(`${EARLY.source}|^(Send|Recv) failure: (Connection reset by peer|Broken pipe)$`);
const elsewhere = `http://${address(REDIRECT_TARGET)}:8080/api/firmware`;
const MISBEHAVING = {
  2: { firmware: { mode: 'silent' }, reason: NO_ANSWER },
  5: { firmware: { mode: 'never-read' }, reason: STOPPED },
  8: { firmware: { mode: 'stop-reading', afterBytes: 1024 * 1024 }, reason: EARLY },
  11: { addresses: [DEAD_LINK.peer], reason: `no connection to the device within ${LIMIT_MS / 1000} s` },
  14: { firmware: { mode: 'endless-chunks' }, reason: NO_ANSWER },
  17: { firmware: { mode: 'flood', status: 500, floodBytes: FLOOD_BYTES },
    reason: `request failed with status code 500: ${'x'.repeat(4096)}` },
  22: { firmware: { mode: 'answer-early' }, reason: EARLY_OR_RESET },
  25: { firmware: { mode: 'redirect', location: elsewhere },
    reason: `the device redirected the image to another address: ${elsewhere}` },
  33: { firmware: { mode: 'silent' }, reason: NO_ANSWER },
  43: { firmware: { mode: 'never-read' }, reason: STOPPED },
};
// Devices that behave oddly but within the rules: they get their image.
const WORKING_ODDLY = { 28: { firmware: { mode: 'redirect-self' } } };

function fleet() {
  return Array.from({ length: 45 }, (_, index) => {
    const number = index + 1;
    const n = String(number).padStart(2, '0');
    const { offer, image, ...kind } = KINDS[index % KINDS.length];
    const { reason, ...special } = MISBEHAVING[number] ?? WORKING_ODDLY[number] ?? {};
    return {
      device: {
        id: `amp-${n}`, instance: `Amp ${n}`, host: `amp-${n}.local`, addresses: [address(number)],
        listen: address(number), port: 8080,
        txt: { vendor_id: '1', vendor: 'Ardenfell', serial: `L-${n}`, ...kind },
        ...special,
      },
      offer,
      reason,
    };
  });
}

// A veth pair inside this namespace whose far end never answers: the neighbour entry points at a MAC address
// that is not its own, so every packet to it is dropped there. Multicast stays off it.
function deadLink() {
  const run = (...args) => {
    const result = spawnSync('ip', args, { encoding: 'utf8' });
    assert.equal(result.status, 0, `ip ${args.join(' ')}: ${result.stderr}`);
  };
  run('link', 'add', 'lim0', 'type', 'veth', 'peer', 'name', 'lim1');
  run('link', 'set', 'lim0', 'multicast', 'off');
  run('link', 'set', 'lim1', 'multicast', 'off');
  run('link', 'set', 'lim0', 'up');
  run('link', 'set', 'lim1', 'up');
  run('addr', 'add', DEAD_LINK.local, 'dev', 'lim0');
  run('neigh', 'add', DEAD_LINK.peer, 'lladdr', DEAD_LINK.mac, 'dev', 'lim0', 'nud', 'permanent');
}

const statusKb = (pid, field) =>
  Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'))[1]);

function reasonsInLog(stdout) {
  return stdout
    .split('\n')
    .map((line) => line.match(/upload error: (.*)$/))
    .filter(Boolean)
    .map((m) => m[1]);
}

describe('update limits', { skip: !inNamespace() }, () => {
  let app;
  let devices;
  let copy;
  const rows = fleet();

  before(async () => {
    copy = programWithLargeImages(KINDS.map((k) => k.image), IMAGE_BYTES);
    process.env.ARDENFELL_BIN = copy.program;
    app = await startApp({ env: { ARDENFELL_TEST_UPLOAD_LIMIT_MS: String(LIMIT_MS) } });
    // After the start, whose check that this is a namespace of loopback only the pair would fail.
    deadLink();
    await waitForInterface(app);
    devices = await Devices.start({ devices: rows.map((r) => r.device) });
    await openUpdatePage(app.driver, 45, 30000);
  });

  after(async () => {
    await shutDown(app, devices);
    if (copy) fs.rmSync(copy.dir, { recursive: true, force: true });
  });

  test('"Update All" over three slices ends; bad rows fail with their reasons, the others succeed', async () => {
    const pid = app.appPid();
    assert.ok(pid, 'the program runs');
    // The peak is counted afresh from here, after the catalogue has read its images.
    fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    const residentBefore = statusKb(pid, 'VmRSS');

    await app.driver.findElement(By.xpath("//button[normalize-space()='Update All']")).click();
    const started = Date.now();
    let seenRunning = false;
    await waitFor(
      'every slice to end',
      async () => {
        const running = (await updateView(app.driver)).rows.filter((r) => r.running).length;
        seenRunning ||= running > 0;
        return seenRunning && running === 0 && (await storeDevices(app.driver)).every((d) => d.update?.complete);
      },
      60000,
      250
    );
    const took = Date.now() - started;
    const peak = statusKb(pid, 'VmHWM');

    const view = await updateView(app.driver);
    for (const row of rows) {
      const shown = view.rows.find((r) => r.name === row.device.instance);
      assert.ok(shown, row.device.instance);
      if (row.reason) {
        assert.deepEqual([shown.failed, shown.firmware], [true, `${row.device.txt.firmware_version} ${row.offer}`],
          row.device.instance);
      } else {
        assert.deepEqual([shown.failed, shown.firmware], [false, row.offer], row.device.instance);
      }
    }

    // Whatever a device answers, the program's peak stays within a few megabytes of where it was.
    const grownMb = (peak - residentBefore) / 1024;
    console.log(`update all: ${took} ms; program resident ${residentBefore} kB before, peak ${peak} kB`);
    assert.ok(grownMb < 32, `the peak rose by ${grownMb.toFixed(1)} MB over ${residentBefore} kB`);

    // Each misbehaving device's reason, once for each.
    const logged = reasonsInLog(app.stdout);
    const expected = rows.filter((r) => r.reason).map((r) => r.reason);
    assert.equal(logged.length, expected.length, logged.map((text) => text.slice(0, 120)).join('\n'));
    const left = [...logged];
    for (const reason of expected) {
      const at = left.findIndex((text) => (reason instanceof RegExp ? reason.test(text) : text === reason));
      const short = (text) => (String(text).length > 120 ? `${String(text).slice(0, 120)}...` : String(text));
      assert.ok(at >= 0, `no "upload error: ${short(reason)}" among\n${left.map(short).join('\n')}`);
      left.splice(at, 1);
    }

    // The image refused at the redirect went nowhere else: the target got only its own upload.
    const target = `amp-${REDIRECT_TARGET}`;
    assert.equal(devices.eventsOf('upload', target).length, 1, JSON.stringify(devices.eventsOf('upload', target)));
    // The redirect on the device's own address was followed, with the whole image again.
    const moved = devices.eventsOf('upload', 'amp-28').map((e) => [e.mode ?? null, e.bytes]);
    assert.deepEqual(moved, [['redirect-self', IMAGE_BYTES], [null, IMAGE_BYTES]]);
  });

  test('the controls are enabled again afterwards', async () => {
    const view = await updateView(app.driver);
    const header = await headerView(app.driver);
    assert.deepEqual(
      [header.control.disabled, header.update.disabled, view.refreshDisabled, view.updateAllDisabled],
      [false, false, false, false]
    );
    await app.driver.executeScript('window.scrollTo(0, 0)');
    await sleep(200);
    await shot(app.driver, 'update-limits-after');
  });
});
