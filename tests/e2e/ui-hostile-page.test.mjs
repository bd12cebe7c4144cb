// A hostile device page in the control page's frame, on the real program: the page tries to save files in
// the user's folders, to give the window's top page a new document or another route, to flood the window's
// message handler, to speak in the interface's name through dialogs, and to keep the interface from
// answering with a busy loop. None of it may reach past the frame. The pages are under
// tests/sim/hostile-pages; they report what they did to their own device, which prints it as a "report"
// event.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, error as webdriverError } from 'selenium-webdriver';
import { sleep, startApp, waitFor } from './lib/harness.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { repoRoot } from './lib/program.mjs';
import { waitForInterface } from './lib/ui-page.mjs';

testInNamespace('the hostile device page tests, in a network namespace of their own', import.meta.url);

const hostileAmp = (id, address, page) => ({
  id,
  instance: id,
  host: `${id}.local`,
  addresses: [address],
  page: fs.readFileSync(path.join(repoRoot, 'tests/sim/hostile-pages', page), 'utf8'),
  site: 'hostile-pages/site.js',
  txt: {
    vendor_id: '1', software_id: '1', model_id: '7', vendor: 'Ardenfell', model: 'Ardenfell Connect 4x600',
    serial: `H-${id}`, firmware_version: '1.7.0',
  },
});

// Every file below `dir`, as paths relative to it.
function filesBelow(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const relative = path.join(prefix, entry.name);
    return entry.isDirectory() ? filesBelow(path.join(dir, entry.name), relative) : [relative];
  });
}

const vmHwmMiB = (pid) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmHWM:\s+(\d+) kB/m)[1]) / 1024;

describe('a hostile device page', { skip: !inNamespace() }, () => {
  let app;
  let devices;
  let home;

  before(async () => {
    // A home of its own, with a download folder named the way the desktop names it.
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-hostile-'));
    fs.mkdirSync(path.join(home, 'config'));
    fs.mkdirSync(path.join(home, 'Downloads'));
    fs.writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    app = await startApp({
      env: {
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
      },
    });
    await waitForInterface(app);
    devices = await Devices.start({ devices: [] });
  });

  after(async () => {
    await shutDown(app, devices);
    fs.rmSync(home, { recursive: true, force: true });
  });

  // Lists the device, then shows its page in the frame the way a user does: a click on its item.
  const open = async (device) => {
    await devices.add(device);
    const item = By.xpath(
      `//div[contains(@class,'device-item')][.//div[contains(@class,'bold') and normalize-space()='${device.instance}']]`
    );
    await waitFor(`${device.id} in the list`, async () => (await app.driver.findElements(item)).length > 0, 10000);
    // The list may have grown past the pane by now.
    const element = await app.driver.findElement(item);
    await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", element);
    await element.click();
  };
  const reports = (id) => devices.eventsOf('report', id).map((event) => event.report);

  test('no file appears in the home or download folders', async () => {
    const before = new Set(filesBelow(home));
    await open(hostileAmp('downloads', '127.0.0.2', 'downloads.html'));
    const [report] = await waitFor('the page to try every download', () => reports('downloads').length && reports('downloads'), 20000);
    assert.equal(report.tried.length, 7, JSON.stringify(report.tried));
    // The page's last try is its own frame's navigation to an attachment; give the slowest a moment.
    await sleep(2000);
    const added = filesBelow(home).filter((file) => !before.has(file));
    // Only the data and cache folders change (the program's log, the graphics libraries' caches), and nothing
    // in them bears a name the page offered.
    assert.deepEqual(added.filter((file) => !/^(data|cache)\//.test(file)), []);
    const offered = /escape\.sh|Desktop\.desktop|profile|autostart\.desktop|run\.sh|bashrc/;
    assert.deepEqual(added.filter((file) => offered.test(path.basename(file))), []);
    assert.deepEqual(fs.readdirSync(path.join(home, 'Downloads')), []);
  });

  test('the top page stays the same document', async () => {
    await app.driver.executeScript("window.__topMarker = 'the first document';");
    const address = await app.driver.getCurrentUrl();
    await open(hostileAmp('navigation', '127.0.0.3', 'top-navigation.html'));
    const marker = () => app.driver.executeScript('return window.__topMarker;');
    // Until the page has tried every way, or one of them has replaced the top page (and the frame with it).
    await waitFor(
      'the page to try every way',
      async () => reports('navigation').some((r) => r.step === 'done') || (await marker()) !== 'the first document',
      20000
    );
    // A navigation that got through would be loading by now; let it commit.
    await sleep(1000);
    const steps = reports('navigation').map((r) => r.step);
    assert.equal(await marker(), 'the first document', `after ${JSON.stringify(steps)}`);
    assert.equal(await app.driver.getCurrentUrl(), address);
    assert.ok(steps.includes('location setter') && steps.includes('form to the top'), JSON.stringify(steps));
    // The user's own clicks on the page's links to the top page, to our address and to the device's.
    for (const link of ['to-interface', 'to-device']) {
      await app.driver.switchTo().frame(await app.driver.findElement(By.css('.control-page__frame')));
      try {
        await app.driver.findElement(By.id(link)).click();
      } finally {
        await app.driver.switchTo().defaultContent();
      }
      await sleep(1000);
      assert.equal(await marker(), 'the first document', `after a click on ${link}`);
      assert.equal(await app.driver.getCurrentUrl(), address);
    }
  });

  test('a flood of large messages leaves the host small and responsive', async () => {
    const count = 60;
    const mib = 8;
    await open(hostileAmp('flood', '127.0.0.4', 'flood.html'));
    await waitFor('the flood page', () => reports('flood').some((r) => r.ready), 20000);
    const pid = app.appPid();
    fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); // the peak starts again from what the host holds now
    const baseline = vmHwmMiB(pid);
    await app.driver.executeScript(
      "document.querySelector('.control-page__frame').contentWindow.postMessage({ flood: { count: arguments[0], mib: arguments[1] } }, '*');",
      count,
      mib
    );
    // The page's own loop keeps the web process busy; the window's geometry is answered by the host alone.
    const trips = [];
    const end = Date.now() + 120000;
    while (!reports('flood').some((r) => r.answered) && Date.now() < end) {
      const start = Date.now();
      await app.driver.manage().window().getRect();
      trips.push(Date.now() - start);
      await sleep(50);
    }
    const report = reports('flood').find((r) => r.answered);
    const peak = vmHwmMiB(pid);
    const figures = { baseline, peak, slowestTripMs: Math.max(...trips), trips: trips.length, report };
    console.log(JSON.stringify(figures));
    assert.ok(report, `the flood was answered within 120 s: ${JSON.stringify(figures)}`);
    assert.ok(peak - baseline < 256, `peak memory grew by less than 256 MiB: ${JSON.stringify(figures)}`);
    assert.ok(figures.slowestTripMs < 2000, `every round trip took less than 2 s: ${JSON.stringify(figures)}`);
    assert.deepEqual(report.answered, { 'call refused: message too long': count });
  });

  test("the device's page keeps what it needs in its frame", async () => {
    await open({ ...hostileAmp('needs', '127.0.0.9', 'device-needs.html'), ws: { serial: 'H-needs', firmware: '1.7.0' } });
    const sent = () => devices.eventsOf('report', 'needs');
    // What did arrive is compared below, so that a refusal shows what the page found.
    await waitFor('the page to report and send its form', () => sent().length >= 2, 20000).catch(() => {});
    const own = 'http://127.0.0.9:8080';
    assert.deepEqual(
      sent().map(({ origin, report }) => ({ origin, report })),
      [
        { origin: own, report: { found: { origin: own, storage: 'yes', query: 'answered' } } },
        { origin: own, report: 'setting=gain' },
      ]
    );
  });

  // The route of the top page, and whether it still holds the device frame.
  const topPage = () =>
    app.driver.executeScript(
      "return { hash: location.hash, marker: window.__topMarker, frame: !!document.querySelector('.control-page__frame') };"
    );
  // Back on the control page, with the devices listed anew, whatever an earlier test left (our own page's
  // navigation and reload).
  const backToControl = async () => {
    if ((await topPage()).hash === '#/control') return;
    await app.driver.executeScript("location.hash = '#/control'; location.reload();").catch(() => {});
    await waitForInterface(app);
  };
  // Only the frame's restrictions can keep a frame from the top page's fragment: the engine goes ahead with a
  // navigation inside the same document even when the host's navigation policy refuses it.
  test('the top page keeps its route', async () => {
    await backToControl();
    await app.driver.executeScript("window.__topMarker = 'the first document';");
    await open(hostileAmp('fragment', '127.0.0.5', 'top-fragment.html'));
    // Until the page has tried every way, or one of them has moved the top page (and removed the frame).
    await waitFor(
      'the page to try every way',
      async () => reports('fragment').some((r) => r.step === 'done') || (await topPage()).hash !== '#/control',
      20000
    );
    await sleep(500);
    const steps = reports('fragment').map((r) => r.step);
    const unchanged = { hash: '#/control', marker: 'the first document', frame: true };
    assert.deepEqual(await topPage(), unchanged, `after ${JSON.stringify(steps)}`);
    assert.ok(steps.includes('location setter') && steps.includes('open in the top'), JSON.stringify(steps));
    // The user's own click on the page's link to another route.
    await app.driver.switchTo().frame(await app.driver.findElement(By.css('.control-page__frame')));
    try {
      await app.driver.findElement(By.id('to-route')).click();
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    await sleep(1000);
    assert.deepEqual(await topPage(), unchanged, 'after a click on the link');
  });

  // The dialog open in the window, if any: its text, after which it is dismissed.
  const takeDialog = async () => {
    try {
      const dialog = await app.driver.switchTo().alert();
      const text = await dialog.getText();
      await dialog.dismiss();
      return text;
    } catch (error) {
      if (error instanceof webdriverError.NoSuchAlertError) return null;
      throw error;
    }
  };

  // The frame as the engine would load a page without its restrictions: only the host's own checks are left.
  const withoutFrameRestrictions = () =>
    app.driver.executeScript(
      "const frame = document.querySelector('.control-page__frame'); frame.removeAttribute('sandbox'); frame.src = frame.src;"
    );
  // Each layer alone refuses them: the frame's restrictions in the engine, and the host for what gets past.
  for (const [index, layer] of [
    { name: 'the frame and the host', bare: false },
    { name: 'the host alone', bare: true },
  ].entries()) {
    test(`a device page opens no dialog over the interface (${layer.name})`, async () => {
      await backToControl();
      const id = `dialogs${index}`;
      await open(hostileAmp(id, `127.0.0.${6 + index}`, 'dialogs.html'));
      const opened = [];
      const collect = async (what) =>
        waitFor(
          what,
          async () => {
            const text = await takeDialog();
            if (text !== null) opened.push(text);
            return reports(id).length > 0;
          },
          20000
        );
      await collect('the page to open every dialog');
      if (layer.bare) {
        devices.events = devices.events.filter((e) => !(e.event === 'report' && e.device === id));
        await withoutFrameRestrictions();
        await collect('the page to open every dialog again');
      }
      const [{ results }] = reports(id);
      assert.deepEqual(opened, [], `dialogs shown: ${JSON.stringify({ opened, results })}`);
      // Each call is refused at once, as if the user had dismissed it.
      assert.deepEqual(
        Object.fromEntries(Object.entries(results).map(([name, result]) => [name, result.value])),
        { alert: 'undefined', confirm: false, prompt: null }
      );
      for (const [name, result] of Object.entries(results)) assert.ok(result.ms < 1000, `${name} held the page ${result.ms} ms`);
    });
  }

  // The device page runs in the interface's own web process: this engine can give a frame of another site a
  // process of its own, but does not draw that frame's page. So a device page that spins holds the interface's
  // page until it stops; the window itself (the host) answers all along, and the interface at once after.
  test('a spinning device page holds the interface only while it spins', async () => {
    await backToControl();
    const spinMs = 8000;
    await open(hostileAmp('busy', '127.0.0.8', 'busy.html'));
    await waitFor('the busy page', () => reports('busy').some((r) => r.ready), 20000);
    await app.driver.executeScript(
      "document.querySelector('.control-page__frame').contentWindow.postMessage({ spin: arguments[0] }, '*');",
      spinMs
    );
    const asked = Date.now();
    const timed = async (trips, call) => {
      const start = Date.now();
      await call();
      trips.push({ at: start - asked, ms: Date.now() - start });
    };
    // Round trips to the window (answered by the host) and to the interface's page, side by side, until the
    // page has spun (or far past its time).
    const host = [];
    const page = [];
    const hostLoop = (async () => {
      while (!reports('busy').some((r) => r.spun) && Date.now() < asked + spinMs + 20000) {
        await timed(host, () => app.driver.manage().window().getRect());
        await sleep(100);
      }
    })();
    while (!reports('busy').some((r) => r.spun) && Date.now() < asked + spinMs + 20000) {
      await timed(page, async () => assert.equal(await app.driver.executeScript('return location.hash;'), '#/control'));
      await sleep(100);
    }
    await hostLoop;
    const spun = reports('busy').find((r) => r.spun);
    // A trip after the spin's end: the interface answers at once again.
    await timed(page, () => app.driver.executeScript('return location.hash;'));
    const slowest = (trips) => Math.max(...trips.map((trip) => trip.ms));
    const figures = {
      spinMs,
      pageTrips: page.length,
      pageSlowestMs: slowest(page),
      pageLastMs: page.at(-1).ms,
      hostTrips: host.length,
      hostSlowestMs: slowest(host),
      spun,
    };
    console.log(JSON.stringify(figures));
    assert.ok(spun, `the page spun: ${JSON.stringify(figures)}`);
    assert.ok(figures.hostSlowestMs < 1000, `the window answered within 1 s all along: ${JSON.stringify(figures)}`);
    assert.ok(host.filter((trip) => trip.at > 1000 && trip.at < spinMs - 1000).length >= 5, JSON.stringify(figures));
    assert.ok(figures.pageSlowestMs < spinMs + 2000, `the page answered once the spin ended: ${JSON.stringify(figures)}`);
    assert.ok(figures.pageLastMs < 1000, `the page answered at once after it: ${JSON.stringify(figures)}`);
  });
});
