// Every text in its own room, on the real program with ten devices of real-world names and models (a 36-letter
// name, a 35-letter model, a long vendor, two amplifiers on one address, two wall panels, addresses of 10 to 15
// characters), at the 800 x 600 window the program opens with and at 1024 x 768 and 1280 x 900. Measured on
// the drawn text of both pages: no two texts of different cells or columns on one line closer than 6 px, no
// text past the window, nothing cut without an ellipsis, every name readable for its first 110 px (or whole),
// vendor and address of every device item readable, the update table inside its block, and nothing of the list
// drawn over the control page's search bar at any scroll position. Last, disabled controls drawn in the
// theme's colours as they stand. Screenshots go to /tmp/ui-e2e-shots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { PNG } from 'pngjs';
import { startApp, startXvfb, stopXvfb, waitFor } from './lib/harness.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { clearControlSearch, clickTab, pointer, resizeTo, searchControlPage, shot, storeDevices, waitForInterface } from './lib/ui-page.mjs';
import { drawnLook, itemTexts, pageTexts, readable, searchBarHits, textOf, textProblems } from './lib/text-room-page.mjs';

testInNamespace('the text room tests, in a network namespace of their own', import.meta.url);

const LONG_NAME = 'Conference Room East Ceiling Speaker';
const LONG_MODEL = 'Very Long Model Name Series 9000 XL';
const LONG_VENDOR = 'Ardenfell Professional Audio Systems';
const SLOW = 'conference';
const TWIN_ADDRESS = '127.0.0.12';

const makeDevice = (id, instance, address, txt, extra = {}) => ({
  id, instance, host: `${id}.local`, addresses: [address],
  txt: { vendor_id: '1', vendor: 'Ardenfell', serial: `R-${id}`, ...txt },
  ...extra,
});
const connect4 = { software_id: '1', model_id: '7', model: 'Ardenfell Connect 4x600' };
const connect2 = { software_id: '2', model_id: '12', model: 'Ardenfell Connect 2x300' };

// The conference amplifier takes its image slowly, so that its update still runs while the disabled controls
// are looked at.
const deviceList = [
  makeDevice(SLOW, LONG_NAME, '127.0.0.10', { ...connect4, firmware_version: '1.7.0' }, { firmware: { bytesPerSecond: 64 } }),
  makeDevice('main-hall', 'Main Hall', '127.100.200.201', { ...connect2, model: LONG_MODEL, firmware_version: '2.3.0' }),
  makeDevice('stage-left', 'Stage Left', TWIN_ADDRESS, { ...connect2, firmware_version: '2.4.0' }),
  makeDevice('stage-right', 'Stage Right', TWIN_ADDRESS, { ...connect4, firmware_version: '1.6.2' }),
  makeDevice('lobby-panel', 'Lobby Panel', '127.0.0.13', {
    vendor_id: '10001', software_id: '10001', model_id: '10002', model: 'Wall Panel Dark', firmware_version: '1.0.0',
  }),
  makeDevice('bar-panel', 'Bar Panel', '127.0.0.14', {
    vendor_id: '10001', software_id: '10001', model_id: '10001', model: 'Wall Panel Light', firmware_version: '1.2.0',
  }),
  makeDevice('foyer', 'Foyer', '127.0.0.15', { software_id: '23', model_id: '30', model: 'Saltrin 8', vendor: LONG_VENDOR, firmware_version: '1.4.0' }),
  makeDevice('kitchen', 'Kitchen', '127.0.0.16', { ...connect4, model_id: '10000', firmware_version: '1.8.0' }),
  makeDevice('rehearsal', 'Rehearsal Room B', '127.0.0.17', { ...connect4, firmware_version: '10.12.100' }),
  makeDevice('patio', 'Patio Bar Outdoor Zone', '127.100.200.202', { ...connect2, firmware_version: '2.4.0' }),
];
const vendorOf = (device) => device.txt.vendor;
const addressOf = (device) => device.addresses[0];

// A text's cell: a table cell, a button or tab, a field, a group header, the banner's band or body, or one of
// the three parts of a device item (its name, the column of vendor over address, that of model over firmware).
const CELLS = [
  'td', 'th', '.q-btn', '.q-tab', '.q-field', '.q-item__label', '.c-banner__band', '.c-banner__body',
  '.device-item__name', '.device-item__details > *', '.control-page__prompt', '.control-page__empty',
  '.main-footer',
].join(', ');
const OWNERS = '.control-page__left .device-item, .update-page__table tbody tr';
const NAME_ROOM = 110;
const VENDOR_ROOM = 50;

const sizes = [
  [800, 600],
  [1024, 768],
  [1280, 900],
];

// What a device shows too little of: its name under 110 px (unless whole), its address not whole, its vendor
// under 50 px (unless whole).
function deviceProblems(texts, owner, device, { vendor }) {
  const problems = [];
  const name = textOf(texts, owner, device.instance);
  if (!name) problems.push(`the name "${device.instance}" is not drawn`);
  else if (readable(name) < Math.min(NAME_ROOM, name.whole) - 0.5) {
    problems.push(`the name "${device.instance}" shows ${readable(name).toFixed(1)} of ${name.whole.toFixed(1)} px`);
  }
  const ip = textOf(texts, owner, addressOf(device));
  if (!ip || ip.cut || ip.shown < ip.whole - 0.5) {
    problems.push(`the address of "${device.instance}" shows ${ip ? ip.shown.toFixed(1) : 0} of ${ip?.whole.toFixed(1)} px`);
  }
  if (vendor) {
    const shown = textOf(texts, owner, vendorOf(device));
    if (!shown || readable(shown) < Math.min(VENDOR_ROOM, shown.whole) - 0.5) {
      problems.push(`the vendor of "${device.instance}" shows ${shown ? readable(shown).toFixed(1) : 0} px`);
    }
  }
  return problems;
}

// The control page: the whole page as it stands, then each item scrolled into view below the search bar, and
// the search bar hit-tested at every scroll position of the list.
async function controlPageProblems(driver, listed) {
  const problems = textProblems(await driver.executeScript(pageTexts, 'body', CELLS, OWNERS), { rows: true });
  const names = await driver.executeScript(
    `return [...document.querySelectorAll('.control-page__left .device-item')].filter((el) => el.getClientRects().length > 0)
       .map((el) => el.querySelector('.device-item__name').textContent.trim())`
  );
  assert.deepEqual([...names].sort(), listed.map((device) => device.instance).sort());
  const items = await driver.executeScript(itemTexts, pageTexts.toString(), CELLS, OWNERS);
  for (const { index, inView, ...page } of items) {
    assert.ok(inView, `the item of "${names[index]}" in view`);
    const device = listed.find((s) => s.instance === names[index]);
    problems.push(...textProblems(page), ...deviceProblems(page.texts, index, device, { vendor: true }));
  }
  const hits = await driver.executeScript(searchBarHits);
  // An item in conflict passes beneath the bar with its strip.
  assert.ok(hits.positions > 50 && hits.strips > 0, `${hits.elements} elements, ${hits.strips} strips beneath the bar`);
  if (hits.missed) problems.push(`the search bar is covered at ${hits.missed} points: ${hits.misses.join('; ')}`);
  return [...new Set(problems)];
}

async function updatePageProblems(driver, listed) {
  const page = await driver.executeScript(pageTexts, 'body', CELLS, OWNERS);
  const problems = textProblems(page);
  // The table fits its block: nothing of it is scrolled out of sight.
  const [wide, shown] = await driver.executeScript(
    `const middle = document.querySelector('.update-page__table .q-table__middle'); return [middle.scrollWidth, middle.clientWidth]`
  );
  if (wide > shown) problems.push(`the table is ${wide} px wide in its ${shown} px block`);
  const names = await driver.executeScript(
    `return [...document.querySelectorAll('.update-page__table tbody tr')].map((tr) => tr.querySelectorAll('td')[1].textContent.trim())`
  );
  assert.deepEqual([...names].sort(), listed.map((device) => device.instance).sort());
  for (const [index, name] of names.entries()) {
    problems.push(...deviceProblems(page.texts, index, listed.find((s) => s.instance === name), { vendor: false }));
  }
  return problems;
}

// The colour of the screenshot's pixel at (x, y), as "rgb(r, g, b)".
function pixel(png, x, y) {
  const at = (Math.round(y) * png.width + Math.round(x)) * 4;
  return `rgb(${png.data[at]}, ${png.data[at + 1]}, ${png.data[at + 2]})`;
}

describe('every text in its own room', { skip: !inNamespace() }, () => {
  let app;
  let devices;
  let display;

  before(async () => {
    // A screen larger than the largest window measured.
    display = await startXvfb(['-screen', '0', '1600x1200x24', '-nolisten', 'tcp']);
    process.env.DISPLAY = display.name;
    app = await startApp();
    await waitForInterface(app);
    // The two on one address first, so that they head the lists and scroll beneath the search bar at every
    // window size.
    const twins = deviceList.filter((device) => addressOf(device) === TWIN_ADDRESS);
    devices = await Devices.start({ devices: twins });
    await waitFor('the twins in the store', async () => (await storeDevices(app.driver)).length === twins.length, 20000);
    for (const device of deviceList.filter((s) => !twins.includes(s))) await devices.add(device);
    await waitFor('every device in the store', async () => (await storeDevices(app.driver)).length === deviceList.length, 20000);
    await waitFor(
      'every device listed',
      () => app.driver.executeScript(`return document.querySelectorAll('.device-item').length === ${deviceList.length}`),
      10000
    );
    // The conflict tooltip opens by itself over the page; it is closed before anything is measured.
    await waitFor('the conflict tooltip', () => app.driver.executeScript(`return !!document.querySelector('.q-tooltip')`), 10000);
    await pointer(app.driver, '.conflict-indicator__icon', 'pointerleave');
    await waitFor('the tooltip closed', () => app.driver.executeScript(`return !document.querySelector('.q-tooltip')`), 5000);
  });

  after(async () => {
    try {
      await shutDown(app, devices);
    } finally {
      delete process.env.DISPLAY;
      if (display) await stopXvfb(display);
    }
  });

  test('the program opens at 800 x 600', async () => {
    assert.deepEqual(await app.driver.executeScript('return [window.innerWidth, window.innerHeight]'), [800, 600]);
    assert.equal(LONG_NAME.length, 36);
    assert.equal(LONG_MODEL.length, 35);
  });

  for (const [width, height] of sizes) {
    test(`control page at ${width} x ${height}: the grouped list and the search results`, async () => {
      await resizeTo(app.driver, width, height);
      await shot(app.driver, `text-room-control-${width}`);
      assert.deepEqual(await controlPageProblems(app.driver, deviceList), []);
      try {
        await searchControlPage(app.driver, '127.', deviceList.length);
        if (width === 800) await shot(app.driver, 'text-room-control-800-search');
        assert.deepEqual(await controlPageProblems(app.driver, deviceList), []);
      } finally {
        await clearControlSearch(app.driver);
      }
    });

    test(`update page at ${width} x ${height}`, async () => {
      await resizeTo(app.driver, width, height);
      await clickTab(app.driver, 'tab-update');
      try {
        await waitFor(
          'the update table',
          () => app.driver.executeScript(`return document.querySelectorAll('.update-page__table tbody tr').length === ${deviceList.length}`),
          10000
        );
        await shot(app.driver, `text-room-update-${width}`);
        assert.deepEqual(await updatePageProblems(app.driver, deviceList), []);
      } finally {
        await clickTab(app.driver, 'tab-control');
        await waitFor('the control page', () => app.driver.executeScript(`return !!document.querySelector('.control-page')`), 5000);
      }
    });
  }

  test('disabled controls are drawn in the theme\'s colours, without the kit\'s opacity', async () => {
    await resizeTo(app.driver, 800, 600);
    await clickTab(app.driver, 'tab-update');
    await waitFor('the update table', () => app.driver.executeScript(`return !!document.querySelector('.update-button')`), 10000);
    const row = await app.driver.findElement(
      By.xpath(`//tr[td[2][normalize-space()='${LONG_NAME}']]//button[contains(@class,'update-button')]`)
    );
    await row.click();
    await waitFor('the slow update running', () => app.driver.executeScript(`return !!document.querySelector('.update-button__fill')`), 10000);
    const grey = 'rgb(153, 153, 153)';
    const disabledButton = {
      disabled: true, opacity: 1, background: grey, onScreen: grey, color: 'rgb(102, 102, 102)', iconFill: 'rgb(102, 102, 102)',
    };
    const look = (selectors) => app.driver.executeScript(drawnLook, selectors);
    // Each control as expected (only the keys given are compared), a button's background also on screen: the
    // screenshot's pixel 6 px into it, clear of its text and border.
    const check = async (page, selectors, expected) => {
      // The tabs' colours follow a change of route in a short transition.
      let seen;
      await waitFor(`the ${page} page's controls at rest`, async () => {
        seen = await look(selectors);
        return seen.every((drawn, i) => ['color', 'background'].every((key) => !expected[i][key] || drawn[key] === expected[i][key]));
      }, 3000).catch(() => {});
      const picture = PNG.sync.read(fs.readFileSync(await shot(app.driver, `text-room-disabled-${page}`)));
      for (const [i, { box, ...drawn }] of seen.entries()) {
        drawn.onScreen = pixel(picture, box.left + 6, box.top + box.height / 2);
        const shown = Object.fromEntries(Object.keys(expected[i]).map((key) => [key, drawn[key]]));
        assert.deepEqual(shown, expected[i], `${page}: ${selectors[i]}`);
      }
    };
    await check('update', ['.update-page__refresh', '.tab-control', '.tab-update'], [
      disabledButton,
      { disabled: true, opacity: 1, color: 'rgb(255, 255, 255)' },
      { disabled: true, opacity: 1, color: 'rgb(0, 163, 225)' },
    ]);
    // The tabs take no clicks while the update runs; the route is changed directly.
    await app.driver.executeScript(`location.hash = '#/control'`);
    await waitFor('the control page', () => app.driver.executeScript(`return !!document.querySelector('.control-page__groups .q-btn')`), 5000);
    await check('control', ['.control-page__groups .q-btn', '.tab-control', '.tab-update'], [
      disabledButton,
      { disabled: true, opacity: 1, color: 'rgb(0, 163, 225)' },
      { disabled: true, opacity: 1, color: 'rgb(255, 255, 255)' },
    ]);
  });
});
