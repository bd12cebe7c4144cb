// Discovery on the real program: simulated devices announce themselves in a network namespace of the test's
// own, and what the host's mdns_browse reports reaches listeners that the test registers in the page. A file
// started outside a namespace runs itself again inside a fresh one (tests/sim/netns.sh, needs root).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Devices } from './lib/devices.mjs';
import { sleep, startApp, stopDisplay, waitFor } from './lib/harness.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';

testInNamespace('the discovery tests, in a network namespace of their own', import.meta.url, { timeoutMs: 170000 });

const TYPE = '_mrwconnect._tcp.local.';

const config = {
  devices: [
    {
      id: 'amp1', instance: 'Amp One', host: 'amp1.local', addresses: ['127.0.0.2'], port: 8080,
      txt: { software_id: '1', vendor_id: '1', model_id: '7', serial: 'A-1', firmware_version: '1.7.0', bare: null,
        broken: { hex: 'ff' }, note: 'say "hi"\nbye', city: 'Köln' },
    },
    {
      id: 'panel2', instance: 'Hall Panel', host: 'panel2.local', addresses: ['127.0.0.3', 'fd00::3'], port: 8081,
      txt: { model_id: '10001', serial: 'P-2' },
    },
    { id: 'bare3', instance: 'Bare', host: 'bare3.local', addresses: ['127.0.0.4'], port: 0, txt: {} },
  ],
};
const expectedProperties = {
  amp1: { software_id: '1', vendor_id: '1', model_id: '7', serial: 'A-1', firmware_version: '1.7.0', bare: '',
    broken: '', note: 'say "hi"\nbye', city: 'Köln' },
  panel2: { model_id: '10001', serial: 'P-2' },
  bare3: {},
};
const fullName = (instance) => `${instance}.${TYPE}`;

// Listeners of the test itself, for every window; what they hear collects in window.__discovery, each entry
// with its place `n` in the order of arrival (events and answers alike).
async function listen(driver) {
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const seen = (window.__discovery = { add: [], remove: [], answers: [], n: 0 });
    const bridge = window.__ARDENFELL__;
    Promise.all([
      bridge.listen('MDNS_SCAN_ADD', (e) => seen.add.push({
        payload: e.payload, keys: Object.keys(e.payload), event: e.event, label: e.windowLabel, n: ++seen.n })),
      bridge.listen('MDNS_SCAN_REMOVE', (e) => seen.remove.push({ payload: e.payload, type: typeof e.payload, n: ++seen.n })),
    ]).then(() => done('ok'), (error) => done(String(error)));`);
  assert.equal(result, 'ok');
}

async function closeApp(app) {
  await app?.close();
}

// Starts the program with `env`, registers the test's listeners and takes over the page's browse.
async function startListening(env) {
  const app = await startApp({ env });
  await waitFor('the bridge', () => app.driver.executeScript('return !!window.__ARDENFELL__'), 30000);
  await listen(app.driver);
  await takeOverBrowse(app, allNames);
  return app;
}

const heard = (driver) => driver.executeScript('return window.__discovery');
const mark = async (driver) => (await heard(driver)).n;

// Starts an mdns_browse call of the test's own; its answer is recorded under `tag` when it comes.
function browse(driver, tag) {
  return driver.executeScript(
    `const tag = arguments[0];
     const seen = window.__discovery;
     window.__ARDENFELL__.invoke('mdns_browse', { window: { label: 'main' } }).then(
       (value) => seen.answers.push({ tag, ok: true, value, n: ++seen.n }),
       (error) => seen.answers.push({ tag, ok: false, error: String(error), n: ++seen.n }));`,
    tag
  );
}

const answerOf = async (driver, tag) => (await heard(driver)).answers.find((a) => a.tag === tag);

async function addsAfter(driver, after, names) {
  return waitFor(`MDNS_SCAN_ADD for ${names.join(', ')}`, async () => {
    const adds = (await heard(driver)).add.filter((a) => a.n > after);
    return names.every((n) => adds.some((a) => a.payload.name === n)) && adds;
  }, 15000);
}

// Starts call `tag`, which ends the browse of call `previous`: that call answers null, and what arrives
// after its answer comes from the new browse (the new daemon is created only once the old browse has let go).
async function restartBrowse(driver, tag, previous, names) {
  await browse(driver, tag);
  const ended = await waitFor(`the answer to ${previous}`, () => answerOf(driver, previous), 15000);
  assert.deepEqual({ ok: ended.ok, value: ended.value }, { ok: true, value: null });
  assert.equal(await answerOf(driver, tag), undefined, `${tag} stays open while it browses`);
  return { ended, adds: await addsAfter(driver, ended.n, names) };
}

// Our own call in place of the page's, so that the next restart has an answer to wait for. It waits until
// the page's own call browses (its store has added every device): two calls that shut the same daemon down
// at once would see the later one refused.
async function takeOverBrowse(app, names) {
  for (const d of config.devices) {
    await waitFor(`the page's own browse to report ${d.id}`, () => app.stdout.includes(`Add Device: ${d.id}\n`), 20000);
  }
  const from = await mark(app.driver);
  await browse(app.driver, 'warm-up');
  await addsAfter(app.driver, from, names);
}

const discoveryLog = (stdout) => stdout.split('\n').filter((l) => l.includes('[app]')).join('\n');
const withLog = (app) => (error) => {
  throw new Error(`${error.message}\n${discoveryLog(app.stdout)}`);
};
const count = (text, line) => text.split('\n').filter((l) => l.includes(line)).length;
const allNames = config.devices.map((d) => fullName(d.instance));

describe('discovery', { skip: !inNamespace() }, () => {
  let devices;

  before(async () => {
    devices = await Devices.start(config);
  });

  after(async () => {
    await devices?.stop();
    await stopDisplay();
  });

  describe('at the debug level', () => {
    let app;

    before(async () => {
      app = await startListening({ QVD_LOG_LEVEL: 'Debug' });
    });

    after(async () => {
      await closeApp(app);
    });

    test('every device arrives as an MDNS_SCAN_ADD payload with every field', async () => {
      const { adds } = await restartBrowse(app.driver, 'first', 'warm-up', allNames);
      for (const listed of devices.ready.devices) {
        const device = config.devices.find((d) => d.id === listed.id);
        const add = adds.find((a) => a.payload.name === fullName(device.instance));
        assert.equal(add.event, 'MDNS_SCAN_ADD');
        assert.equal(add.label, 'main');
        assert.deepEqual(add.keys, ['name', 'host', 'port', 'addresses', 'properties']);
        assert.equal(add.payload.host, `${device.host}.`);
        assert.equal(add.payload.port, listed.port);
        assert.deepEqual([...add.payload.addresses].sort(), [...device.addresses].sort());
        assert.deepEqual(add.payload.properties, expectedProperties[device.id]);
      }
    });

    test('a TXT change gives another MDNS_SCAN_ADD with the same name', async () => {
      const from = await mark(app.driver);
      await devices.command({ cmd: 'txt', device: 'amp1', txt: { serial: 'A-1', firmware_version: '1.8.0' } });
      const add = await waitFor('the changed TXT', async () =>
        (await heard(app.driver)).add.find((a) => a.n > from && a.payload.name === fullName('Amp One') &&
          a.payload.properties.firmware_version === '1.8.0'), 15000).catch(withLog(app));
      assert.deepEqual(add.payload.properties, { serial: 'A-1', firmware_version: '1.8.0' });
      assert.deepEqual(add.keys, ['name', 'host', 'port', 'addresses', 'properties']);
    });

    test('a goodbye gives MDNS_SCAN_REMOVE with the full name as a JSON string', async () => {
      await devices.command({ cmd: 'goodbye', device: 'panel2' });
      const removed = await waitFor('the removal', async () => (await heard(app.driver)).remove[0], 15000)
        .catch(withLog(app));
      assert.deepEqual({ payload: removed.payload, type: removed.type }, { payload: fullName('Hall Panel'), type: 'string' });
      await devices.command({ cmd: 'return', device: 'panel2' });
    });

    test('a later call ends the earlier browse, which answers null, and reports every device again', async () => {
      await restartBrowse(app.driver, 'A', 'first', allNames);
      await restartBrowse(app.driver, 'B', 'A', allNames);
    });

    test('a page reload ends the previous browse and the new browse reports every device again', async () => {
      const restarts = count(app.stdout, 'Starting/Restarting MDNS scan');
      const bareAdds = count(app.stdout, `MDNS_SCAN_ADD: ${fullName('Bare')}`);
      const cut = app.stdout.length;
      await app.driver.navigate().refresh();
      await waitFor('the new browse', () => count(app.stdout, 'Starting/Restarting MDNS scan') === restarts + 1, 20000);
      const since = () => app.stdout.slice(cut).split('Starting/Restarting MDNS scan').slice(1).join('');
      for (const name of allNames) {
        await waitFor(`${name} reported by the new browse`, () => since().includes(`MDNS_SCAN_ADD: ${name}\n`), 15000)
          .catch(withLog(app));
      }
      assert.ok(count(app.stdout, `MDNS_SCAN_ADD: ${fullName('Bare')}`) > bareAdds);

      // One browse runs now (call B has ended): a TXT change is reported once, not once for every call made.
      await waitFor('the bridge', () => app.driver.executeScript('return !!window.__ARDENFELL__'), 30000);
      await listen(app.driver);
      await sleep(1500); // the new browse's repeated first question is answered with the same records
      const before = count(app.stdout, `MDNS_SCAN_ADD: ${fullName('Bare')}`);
      await devices.command({ cmd: 'txt', device: 'bare3', txt: { serial: 'B-3' } });
      await waitFor('the changed TXT', async () =>
        (await heard(app.driver)).add.some((a) => a.payload.name === fullName('Bare')), 15000).catch(withLog(app));
      await sleep(1500); // the device announces the change twice; the second changes nothing
      assert.equal(count(app.stdout, `MDNS_SCAN_ADD: ${fullName('Bare')}`), before + 1, discoveryLog(app.stdout));
      assert.equal((await heard(app.driver)).add.filter((a) => a.payload.name === fullName('Bare')).length, 1);
    });

    test('the log lines of the discovery appear at the debug level', () => {
      const lines = app.stdout.split('\n').filter((l) => l.includes('[app]'));
      const has = (level, message) => lines.some((l) => l.includes(`[${level}][app] ${message}`));
      assert.ok(has('DEBUG', 'Starting/Restarting MDNS scan'), app.stdout);
      for (const name of allNames) assert.ok(has('DEBUG', `MDNS_SCAN_ADD: ${name}`), name);
      assert.ok(has('DEBUG', `MDNS_SCAN_REMOVE: ${fullName('Hall Panel')}`));
      assert.ok(has('DEBUG', 'MDNS unhandled event: SearchStarted('));
      assert.ok(has('DEBUG', `MDNS unhandled event: ServiceFound("${TYPE}", "${fullName('Amp One')}")`));
      assert.equal(lines.filter((l) => l.includes('[WARN][app] MDNS')).length, 0);
    });
  });

  describe('at the default level', () => {
    let app;

    before(async () => {
      delete process.env.QVD_LOG_LEVEL;
      app = await startListening({});
    });

    after(async () => {
      await closeApp(app);
    });

    test('a whole browse writes no log line', async () => {
      await restartBrowse(app.driver, 'info', 'warm-up', allNames);
      const from = await mark(app.driver);
      await devices.command({ cmd: 'txt', device: 'amp1', txt: { serial: 'A-2' } });
      await waitFor('the changed TXT', async () =>
        (await heard(app.driver)).add.some((a) => a.n > from && a.payload.properties.serial === 'A-2'), 15000);
      await devices.command({ cmd: 'goodbye', device: 'bare3' });
      await waitFor('the removal', async () => (await heard(app.driver)).remove.length > 0, 15000);
      const discoveryLines = app.stdout.split('\n').filter((l) => /\]\[app\] (MDNS|Starting\/Restarting)/.test(l));
      assert.deepEqual(discoveryLines, []);
    });
  });
});
