// The road of one device, as a user meets it, on the real program in a network namespace of the test's own:
// start-up, the window and its interface, devices announced and listed in their groups, a first-generation
// amplifier completed over its WebSocket, an IP conflict flagged and resolved, an amplifier's page in the frame,
// a firmware update of one device and of all, a device leaving, a page refresh, the update check against a
// local release server, the log file, and the window state across two starts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startWindowManager } from './lib/desktop.mjs';
import { Devices } from './lib/devices.mjs';
import { ensureDisplay, processEnded, startApp, stopDisplay, waitFor } from './lib/harness.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { LOG_NAME, testProgram } from './lib/program.mjs';
import { makeCertificate, startReleaseServer } from './lib/release-server.mjs';

const ADDRESSES = ['127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.5', '127.0.0.6'];
const LINE = /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[(TRACE|DEBUG|INFO|WARN|ERROR)\]\[([^\]]+)\] (.*)$/;

const amp = (id, instance, address, txt, extra = {}) => ({
  id, instance, host: `${id}.local`, addresses: [address], listen: address, port: 8080,
  txt: { vendor_id: '1', vendor: 'Ardenfell', model: 'Ardenfell Connect 4.400', device_class: 'amp', ...txt },
  ...extra,
});
const DEVICES = {
  devices: [
    amp('amp1', 'Stage Left', '127.0.0.2', { software_id: '1', model_id: '7', serial: 'A-0001', firmware_version: '1.0.0' }),
    // First generation: no serial and no firmware in its TXT record; it tells both over its WebSocket.
    amp('g1amp', 'Old Amp', '127.0.0.3', { software_id: '2', model_id: '3', device_class: 'amp_g1' },
      { ws: { serial: 'G-0042', firmware: '1.6.1' } }),
    amp('panel1', 'Hall Panel', '127.0.0.4', {
      vendor_id: '10001', software_id: '10001', model_id: '10002', model: 'Wall Panel D', serial: 'P-0001',
      firmware_version: '1.2.0', device_class: 'panel' }),
    amp('foreign', 'Other Vendor', '127.0.0.5', { vendor_id: '7', software_id: '7', model_id: '7', serial: 'F-1' }),
    amp('amp3', 'Rack Three', '127.0.0.6', { software_id: '1', model_id: '8', serial: 'A-0003', firmware_version: '1.0.0' },
      { firmware: { status: 500, body: 'busy' } }),
  ],
};
const CONFLICTING = amp('amp2', 'Stage Right', '127.0.0.2',
  { software_id: '1', model_id: '7', serial: 'A-0002', firmware_version: '1.8.0' }, { port: 8090 });

testInNamespace('the road of one device, in a network namespace of its own', import.meta.url, {
  prefix: 'acceptance', addresses: ADDRESSES, timeoutMs: 280000,
});
if (inNamespace()) {
  describe('the road of one device', () => {
    let work;
    let devices;
    let release;
    let app;
    let program;
    let env;
    let windowManager;
    const sessions = [];

    const stdout = () => app.stdout;
    const records = (text = app.stdout) =>
      text.split('\n').map((line) => line.match(LINE)).filter(Boolean)
        .map(([, level, target, message]) => ({ level, target, message }));
    const logged = (message, level = 'INFO') =>
      records().some((r) => r.level === level && r.target === 'webview::unknown' && r.message === message);
    const waitLogged = (message, level = 'INFO', timeoutMs = 20000) =>
      waitFor(`the line "${message}"`, () => logged(message, level), timeoutMs);
    const script = (body, ...args) => app.driver.executeScript(body, ...args);

    // The control page as shown: the two groups with the names of their items, the frame and the indicator.
    const controlView = () => script(`
      const text = (el) => (el ? el.textContent.replace(/\\s+/g, ' ').trim() : null);
      const group = (name) => {
        const root = document.querySelector('.group-' + name);
        return root && { label: text(root.querySelector('.q-item__label')),
          items: [...root.querySelectorAll('.device-item')].map((i) => ({ name: text(i.querySelector('.bold')),
            text: text(i), conflict: !!i.querySelector('[class*=conflict]') })) };
      };
      const frame = document.querySelector('.control-page__frame');
      return { amps: group('amps'), others: group('others'), frame: frame && frame.getAttribute('src'),
        indicator: !!document.querySelector('.conflict-indicator'),
        tooltip: text(document.querySelector('.c-tooltip__header')) };`);
    // The update page's rows: name, firmware cell, and whether the row has an update button or a failure mark.
    const updateRows = () => script(`
      const text = (el) => (el ? el.textContent.replace(/\\s+/g, ' ').trim() : '');
      return [...document.querySelectorAll('.update-page__table tbody tr')].map((tr) => {
        const cells = [...tr.querySelectorAll('td')];
        return { name: text(cells[1]), firmware: text(cells[4]),
          button: !!tr.querySelector('.update-button'), failed: !!tr.querySelector('.update-page__failed') };
      });`);
    const row = async (name) => (await updateRows()).find((r) => r.name === name);
    const clickXpath = async (xpath) => (await app.driver.findElement(By.xpath(xpath))).click();

    async function start() {
      const session = await startApp({ env });
      sessions.push(session);
      await waitFor('the interface', () => session.driver.executeScript("return !!document.querySelector('.tab-update')"),
        40000);
      return session;
    }

    before(async () => {
      work = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-acceptance-'));
      program = testProgram();
      process.env.ARDENFELL_BIN = program; // what the harness starts
      delete process.env.QVD_LOG_LEVEL;
      delete process.env.QVD_UPDATE_CHANNEL;
      // A window manager, so that a close is the user's close (the window's delete event), as on a desktop.
      windowManager = await startWindowManager(await ensureDisplay());
      devices = await Devices.start(DEVICES);
      // The release server has no update for this version.
      const cert = makeCertificate(work);
      release = await startReleaseServer(cert, (req, res) => {
        res.writeHead(req.url.startsWith('/api/qvd/update/') ? 204 : 404);
        res.end();
      });
      env = {
        HOME: path.join(work, 'home'),
        XDG_DATA_HOME: path.join(work, 'data'),
        ARDENFELL_TEST_RELEASE_HOST: release.host,
        ARDENFELL_TEST_CA_FILE: cert.file,
      };
      app = await start();
    });

    after(async () => {
      for (const session of sessions) await session.close().catch(() => {});
      await devices?.stop();
      await release?.close();
      await windowManager?.stop();
      await stopDisplay();
      fs.rmSync(work, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    });

    test('start-up: the level line, "App Started", the window and the interface with its version', async () => {
      await waitLogged('App Started');
      const lines = stdout().split('\n');
      assert.equal(lines[0], 'Parsed log level: Info');
      assert.ok(!stdout().includes('Setting update channel to pre-release'));
      assert.match(await app.driver.getCurrentUrl(), /^http:\/\/localhost:\d+\/index\.html#\/control$/);
      const rect = await app.driver.manage().window().getRect();
      assert.ok(rect.width >= 800 && rect.height >= 600, JSON.stringify(rect));
      const version = await app.invoke('shell:app|version');
      assert.equal(version.ok, true);
      await waitFor('the version in the footer', async () =>
        (await script("return document.querySelector('.main-footer__version').textContent")) === version.value);
    });

    test('announced devices of our vendor are listed in their groups', async () => {
      const view = await waitFor('both groups filled', async () => {
        const v = await controlView();
        return v.amps?.items.length === 3 && v.others?.items.length === 1 && v;
      });
      assert.equal(view.amps.label, 'amps (3)');
      assert.equal(view.others.label, 'devices (1)');
      assert.deepEqual(view.others.items.map((i) => i.name), ['Hall Panel']);
      const names = view.amps.items.map((i) => i.name);
      assert.ok(names.includes('Stage Left') && names.includes('Rack Three'), names.join(', '));
      assert.ok(!JSON.stringify(view).includes('Other Vendor'), 'a device of another vendor is not listed');
      assert.equal(view.frame, null);
      // The page logs each device through a call of its own, which may reach the log after the list has changed.
      for (const id of ['amp1', 'g1amp', 'panel1', 'foreign', 'amp3']) {
        await waitFor(`"Add Device: ${id}" in the log`, () => logged(`Add Device: ${id}`), 5000);
      }
    });

    test('a first-generation amplifier is completed over its WebSocket', async () => {
      const asked = await devices.until('the WebSocket query', (e) => e.event === 'ws' && e.device === 'g1amp');
      assert.equal(asked.message, 'GET *.DEVICE.*\n');
      const view = await controlView();
      // Its old firmware (1.6.1, from the reply) names it by its id.
      const item = view.amps.items.find((i) => i.name === 'g1amp');
      assert.ok(item, JSON.stringify(view.amps.items));
      assert.match(item.text, /1\.6\.1/);
      assert.match(item.text, /127\.0\.0\.3/);
    });

    test('a second device on the same address is flagged, and resolved when it leaves', async () => {
      await devices.command({ cmd: 'add', device: CONFLICTING });
      const flagged = await waitFor('the conflict indicator', async () => {
        const v = await controlView();
        return v.indicator && v.tooltip && v;
      });
      assert.equal(flagged.tooltip, 'there are 2 devices with the same ip address');
      const marked = flagged.amps.items.filter((i) => i.conflict).map((i) => i.name).sort();
      assert.deepEqual(marked, ['Stage Left', 'Stage Right']);

      await devices.command({ cmd: 'goodbye', device: 'amp2' });
      await waitLogged('Conflict resolved on ip: 127.0.0.2');
      await waitLogged('Remove Device: amp2');
      const resolved = await waitFor('the indicator gone', async () => {
        const v = await controlView();
        return !v.indicator && v.amps.items.length === 3 && v;
      });
      assert.ok(resolved.amps.items.every((i) => !i.conflict));
    });

    test("a click on an amplifier shows the amplifier's own page in the frame", async () => {
      await clickXpath("//div[contains(@class,'device-item')][.//div[contains(@class,'bold') and normalize-space()='Stage Left']]");
      await waitFor('the frame address', async () => (await controlView()).frame === 'http://127.0.0.2:8080/');
      const frame = await app.driver.findElement(By.css('.control-page__frame'));
      await app.driver.switchTo().frame(frame);
      try {
        const host = await waitFor('the device page', async () =>
          app.driver.executeScript("const el = document.getElementById('device-host'); return el && el.textContent"));
        assert.equal(host, 'amp1.local');
      } finally {
        await app.driver.switchTo().defaultContent();
      }
    });

    test('the update page updates one device with the newest shipped image', async () => {
      const image = path.join(path.dirname(program), 'resources/firmware/QuelvaConnect-1.8.0.bin');
      const size = fs.statSync(image).size;
      await (await app.driver.findElement(By.css('.tab-update'))).click();
      const before = await waitFor('the row of Stage Left', () => row('Stage Left'));
      assert.equal(before.button, true);
      assert.match(before.firmware, /1\.0\.0.*1\.8\.0/);
      await clickXpath("//tr[.//td[normalize-space()='Stage Left']]//button[contains(@class,'update-button')]");

      const upload = await devices.until('the upload to amp1', (e) => e.event === 'upload' && e.device === 'amp1', 30000);
      assert.deepEqual([upload.bytes, upload.contentLength, upload.contentType], [size, size, 'application/octet-stream']);
      await waitLogged('updateFirmware: id=amp1');
      const done = await waitFor('the row updated', async () => {
        const r = await row('Stage Left');
        return r && !r.button && r.firmware === '1.8.0' && r;
      });
      assert.equal(done.failed, false);
    });

    test('"Update All" updates every eligible device and shows a failure on its row', async () => {
      await clickXpath("//button[.//*[normalize-space()='Update All']]");
      await devices.until('the upload to g1amp', (e) => e.event === 'upload' && e.device === 'g1amp', 30000);
      await devices.until('the upload to amp3', (e) => e.event === 'upload' && e.device === 'amp3', 30000);
      await waitLogged('updateFirmware: id=g1amp');
      await waitLogged('upload error: request failed with status code 500: busy', 'ERROR');
      await waitFor('both rows settled', async () => {
        const [g1, three] = [await row('g1amp'), await row('Rack Three')];
        return g1?.firmware === '2.4.0' && !g1.button && three?.failed && !three.button;
      });
      // Up to date, the panel was left alone; amp1 was not sent its image again.
      assert.equal(devices.uploads('panel1').length, 0);
      assert.equal(devices.uploads('amp1').length, 1);
      assert.equal(devices.uploads('foreign').length, 0);
    });

    test('a device that leaves the network leaves the list', async () => {
      await devices.command({ cmd: 'goodbye', device: 'g1amp' });
      await waitLogged('Remove Device: g1amp');
      await waitFor('its row gone', async () => !(await row('g1amp')) && (await row('Stage Left')));
    });

    test('"refresh" reloads the interface, which finds the devices still there', async () => {
      const starts = () => records().filter((r) => r.message === 'App Started').length;
      assert.equal(starts(), 1);
      await (await app.driver.findElement(By.css('.update-page__refresh'))).click();
      await waitFor('the second "App Started"', () => starts() === 2, 30000);
      const names = await waitFor('the rows again', async () => {
        const rows = await updateRows().catch(() => []);
        return rows.length === 3 && rows.map((r) => r.name).sort();
      }, 30000);
      assert.deepEqual(names, ['Hall Panel', 'Rack Three', 'Stage Left']);
      // A new store: the refreshed page knows nothing of the failed update any more.
      assert.equal((await row('Rack Three')).failed, false);
    });

    test('the update check asked the local release server', async () => {
      const version = (await app.invoke('shell:app|version')).value;
      const check = await waitFor('the update check', () => release.requests.find((r) => r.url.startsWith('/api/qvd/update/')));
      assert.ok(check.url.endsWith(`/${encodeURIComponent(version)}`), check.url);
      assert.ok(!records().some((r) => r.level === 'ERROR' && r.target === 'app'), 'no error line of the host');
    });

    test('the log file holds the lines of the road', () => {
      const logs = fs.readdirSync(env.XDG_DATA_HOME).map((d) => path.join(env.XDG_DATA_HOME, d, 'logs'))
        .filter((d) => fs.existsSync(d));
      assert.equal(logs.length, 1);
      const file = path.join(logs[0], LOG_NAME);
      const lines = fs.readFileSync(file, 'utf8').split('\n').filter(Boolean);
      assert.ok(lines.every((l) => LINE.test(l)), 'every line in the log format');
      const messages = records(lines.join('\n')).map((r) => `${r.level} ${r.message}`);
      for (const expected of [
        'INFO App Started', 'INFO Add Device: amp1', 'INFO Conflict resolved on ip: 127.0.0.2', 'INFO Remove Device: amp2',
        'INFO updateFirmware: id=amp1', 'ERROR upload error: request failed with status code 500: busy',
        'INFO Remove Device: g1amp',
      ]) {
        assert.ok(messages.includes(expected), expected);
      }
      assert.ok(!messages.some((m) => m.startsWith('DEBUG ') || m.startsWith('TRACE ')), 'nothing below info');
    });

    test('the window comes back at its size on the next start', async () => {
      await app.driver.manage().window().setRect({ width: 1000, height: 700 });
      const closed = await waitFor('the new size', async () => {
        const r = await app.driver.manage().window().getRect();
        return r.width === 1000 && r.height === 700 && r;
      });
      const pid = app.appPid();
      const id = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
        .trim().split('\n').pop();
      execFileSync('wmctrl', ['-i', '-c', id]);
      await waitFor('the program to end', () => processEnded(pid), 15000);
      const states = fs.readdirSync(env.XDG_DATA_HOME).map((d) => path.join(env.XDG_DATA_HOME, d, '.window-state'));
      assert.ok(states.some((f) => fs.existsSync(f)), 'the window state was written');

      app = await start();
      const rect = await waitFor('the restored size', async () => {
        const r = await app.driver.manage().window().getRect();
        return r.width === closed.width && r.height === closed.height && r;
      }, 10000).catch(async () => app.driver.manage().window().getRect());
      assert.deepEqual([rect.width, rect.height], [closed.width, closed.height]);
    });
  });
}
