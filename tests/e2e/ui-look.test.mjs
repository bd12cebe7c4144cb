// The look at its edges on the real program: devices whose names take the whole 63 bytes an mDNS instance
// name allows (ASCII with blanks, and 21 three-byte characters without any) at the 800 x 600 minimum window
// and at a larger one. Every item keeps its figures, marks and buttons inside its pane and the window, the
// names are cut with an ellipsis instead, and the theme's details (group headers, banner shadow, table
// border, tooltip card) are what the page computes. Screenshots of each state go to /tmp/ui-e2e-shots.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startApp, waitFor } from './lib/harness.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { clearControlSearch, clickTab, resizeTo, searchControlPage, shot, storeDevices, waitForInterface, windowSize } from './lib/ui-page.mjs';

testInNamespace('the look tests, in a network namespace of their own', import.meta.url);

const LONG_ASCII = 'Main Hall Stage Left Amplifier Rack Two, Upper Unit, Channel AB';
const LONG_TWIN = 'Twin Amplifier With A Name That Takes Up All Of Its Sixty-Three';
const LONG_CYRILLIC = 'Панель у бара в нижнем фойе, слева 2'; // two bytes a letter
const LONG_UTF8 = 'ḂḀḶḈỎṄẎṀḀỊṄṠṪḀḠḔḶḔḞṪṘ'; // 21 letters of three bytes, no blank to break at

const amp = (id, instance, address, softwareId, modelId, model, firmware) => ({
  id,
  instance,
  host: `${id}.local`,
  addresses: [address],
  txt: {
    vendor_id: '1', software_id: softwareId, model_id: modelId, vendor: 'Ardenfell', model,
    serial: `L-${id}`, firmware_version: firmware,
  },
});

const deviceList = [
  amp('long-ascii', LONG_ASCII, '127.0.0.2', '1', '7', 'Ardenfell Connect 4x600', '1.7.0'),
  amp('long-utf8', LONG_UTF8, '127.0.0.3', '2', '12', 'Ardenfell Connect 2x300', '2.3.0'),
  amp('foyer', 'Foyer', '127.0.0.4', '2', '12', 'Ardenfell Connect 2x300', '2.4.0'),
  {
    id: 'long-panel', instance: LONG_CYRILLIC, host: 'long-panel.local', addresses: ['127.0.0.5'],
    txt: { vendor_id: '10001', model_id: '10002', vendor: 'Ardenfell', model: 'Wall Panel Dark', firmware_version: '1.0.0' },
  },
  amp('twin-a', LONG_TWIN, '127.0.0.6', '2', '12', 'Ardenfell Connect 2x300', '2.3.0'),
  amp('twin-b', 'Twin B', '127.0.0.6', '2', '12', 'Ardenfell Connect 2x300', '2.3.0'),
];
const longNames = [LONG_ASCII, LONG_TWIN, LONG_CYRILLIC, LONG_UTF8];
const shortNames = ['Foyer', 'Twin B'];

// Boxes are compared with half a pixel of slack for sub-pixel layout.
const within = (box, frame) => box.left >= frame.left - 0.5 && box.right <= frame.right + 0.5;
const px = (box) => `${Math.round(box.left)}..${Math.round(box.right)}`;

// The control page's left pane: its box, the scroll area's content width, and for each device item the boxes
// of what it shows and how its name line is cut.
function controlLayout(driver) {
  return driver.executeScript(`
    const box = (el) => el.getBoundingClientRect().toJSON();
    const pane = document.querySelector('.control-page__left');
    const scroll = document.querySelector('.control-page__scroll .q-scrollarea__container');
    return {
      window: { left: 0, right: document.documentElement.clientWidth },
      pane: box(pane),
      scroll: { scrollWidth: scroll.scrollWidth, clientWidth: scroll.clientWidth },
      refresh: box(document.querySelector('.control-page__groups .q-btn')),
      chevrons: [...document.querySelectorAll('.control-page__group .q-expansion-item__toggle-icon')].map(box),
      items: [...document.querySelectorAll('.device-item')].filter((item) => item.getClientRects().length > 0).map((item) => {
        const name = item.querySelector('.device-item__name');
        const style = getComputedStyle(name);
        return {
          box: box(item),
          name: {
            text: name.textContent.trim(),
            look: [style.textOverflow, style.whiteSpace, style.overflowX].join(' '),
            cut: name.scrollWidth > name.clientWidth,
            lines: Math.round(name.getBoundingClientRect().height / parseFloat(style.lineHeight)),
            box: box(name),
          },
          parts: [...item.querySelectorAll('.device-item__picture svg, .device-item__details span, .device-item__details .q-icon')]
            .filter((el) => el.getClientRects().length > 0)
            .map((el) => ({ text: el.textContent.trim() || el.getAttribute('class'), box: box(el) })),
        };
      }),
    };`);
}

// The update page: the table block, its header cells, "refresh", and for each row the boxes of its cells and
// of what they show, and how its name is cut.
function updateLayout(driver) {
  return driver.executeScript(`
    const box = (el) => el.getBoundingClientRect().toJSON();
    const block = document.querySelector('.update-page__table-block');
    return {
      window: { left: 0, right: document.documentElement.clientWidth },
      sideways: document.scrollingElement.scrollWidth - document.scrollingElement.clientWidth,
      block: box(block),
      table: box(block.querySelector('table')),
      head: [...block.querySelectorAll('thead th')].map(box),
      refresh: box(block.querySelector('.update-page__refresh')),
      rows: [...block.querySelectorAll('tbody tr')].map((tr) => {
        const name = tr.querySelector('.update-page__name');
        const style = getComputedStyle(name);
        return {
          box: box(tr),
          name: {
            text: name.textContent.trim(),
            look: [style.webkitLineClamp, style.overflowX].join(' '),
            cut: name.scrollHeight > name.clientHeight + 1,
            lines: Math.round(name.getBoundingClientRect().height / parseFloat(style.lineHeight)),
          },
          cells: [...tr.querySelectorAll('td')].map(box),
          parts: [...tr.querySelectorAll('td svg, td .q-btn, td span')]
            .filter((el) => el.getClientRects().length > 0 && !el.closest('.invisible'))
            .map((el) => ({ text: el.textContent.trim() || el.tagName, box: box(el) })),
        };
      }),
    };`);
}

// What is out of place on the control page, one line each (an empty list when all is well).
function controlProblems(layout, mustCut) {
  const problems = [];
  if (layout.pane.width > 300.5) problems.push(`the pane is ${layout.pane.width} px wide`);
  if (!within(layout.pane, layout.window)) problems.push(`the pane ${px(layout.pane)} leaves the window`);
  if (layout.scroll.scrollWidth > layout.scroll.clientWidth) {
    problems.push(`the list is ${layout.scroll.scrollWidth} px wide in its ${layout.scroll.clientWidth} px pane`);
  }
  if (!within(layout.refresh, layout.pane)) problems.push(`"refresh" at ${px(layout.refresh)} leaves the pane ${px(layout.pane)}`);
  if (layout.chevrons.length !== 2) problems.push(`${layout.chevrons.length} group chevrons`);
  for (const chevron of layout.chevrons) {
    if (!within(chevron, layout.pane)) problems.push(`a group chevron at ${px(chevron)} leaves the pane ${px(layout.pane)}`);
  }
  for (const item of layout.items) {
    const { name } = item;
    if (!within(item.box, layout.pane)) problems.push(`the item of "${name.text}" at ${px(item.box)} leaves the pane`);
    if (!within(name.box, item.box)) problems.push(`the name "${name.text}" at ${px(name.box)} leaves its item ${px(item.box)}`);
    // picture, vendor, address, model, firmware figure and its mark
    if (item.parts.length < 6) problems.push(`the item of "${name.text}" shows ${item.parts.length} parts`);
    for (const part of item.parts) {
      if (!within(part.box, item.box)) problems.push(`"${part.text}" at ${px(part.box)} leaves the item of "${name.text}" ${px(item.box)}`);
    }
    if (name.look !== 'ellipsis nowrap hidden') problems.push(`the name "${name.text}" is styled "${name.look}"`);
    if (name.lines !== 1) problems.push(`the name "${name.text}" takes ${name.lines} lines`);
    if (mustCut.includes(name.text) && !name.cut) problems.push(`the name "${name.text}" is not cut`);
    if (shortNames.includes(name.text) && name.cut) problems.push(`the short name "${name.text}" is cut`);
  }
  return problems;
}

// What is out of place on the update page.
function updateProblems(layout, mustCut) {
  const problems = [];
  if (layout.sideways > 0) problems.push(`the page scrolls ${layout.sideways} px sideways`);
  if (!within(layout.block, layout.window)) problems.push(`the table block ${px(layout.block)} leaves the window`);
  if (!within(layout.table, layout.block)) problems.push(`the table ${px(layout.table)} leaves its block ${px(layout.block)}`);
  if (!within(layout.refresh, layout.block)) problems.push(`"refresh" at ${px(layout.refresh)} leaves the block ${px(layout.block)}`);
  const firmware = layout.head[4];
  if (layout.refresh.left < firmware.right - 0.5) {
    problems.push(`"refresh" at ${px(layout.refresh)} overlaps the FIRMWARE header ${px(firmware)}`);
  }
  for (const row of layout.rows) {
    const { name } = row;
    if (!within(row.box, layout.table)) problems.push(`the row of "${name.text}" at ${px(row.box)} leaves the table`);
    for (const part of row.parts) {
      if (!row.cells.some((cell) => within(part.box, cell))) problems.push(`"${part.text}" at ${px(part.box)} leaves its cell in the row of "${name.text}"`);
      if (!within(part.box, layout.window)) problems.push(`"${part.text}" at ${px(part.box)} leaves the window in the row of "${name.text}"`);
    }
    if (name.look !== '1 hidden') problems.push(`the name "${name.text}" is styled "${name.look}"`);
    if (name.lines !== 1) problems.push(`the name "${name.text}" takes ${name.lines} lines`);
    if (mustCut.includes(name.text) && !name.cut) problems.push(`the name "${name.text}" is not cut`);
    if (shortNames.includes(name.text) && name.cut) problems.push(`the short name "${name.text}" is cut`);
  }
  const buttons = layout.rows.filter((row) => row.parts.some((part) => part.text === 'update')).length;
  if (buttons !== 3) problems.push(`${buttons} rows show "update"`);
  return problems;
}

describe('the look at its edges', { skip: !inNamespace() }, () => {
  let app;
  let devices;

  // The conflict tooltip once it has come to rest below the indicator, or null.
  const openTooltip = () =>
    app.driver.executeScript(`
      const tooltip = document.querySelector('.q-tooltip.c-tooltip');
      if (!tooltip || /q-transition--/.test(tooltip.className)) return null;
      const card = tooltip.querySelector('.c-tooltip__card');
      const lines = (el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight));
      const message = card.querySelector('.c-tooltip__message');
      const style = getComputedStyle(card);
      return {
        maxWidth: style.maxWidth,
        shadow: style.boxShadow,
        headerLines: lines(card.querySelector('.c-tooltip__header')),
        // the icon that ends the message stands in its line
        messageLines: lines(message),
        iconBeside: message.querySelector('.q-icon').getBoundingClientRect().top < message.getBoundingClientRect().top + 10,
        right: tooltip.getBoundingClientRect().right,
      };`);

  before(async () => {
    for (const name of longNames) assert.equal(Buffer.byteLength(name), 63, name);
    app = await startApp();
    await waitForInterface(app);
    devices = await Devices.start({ devices: deviceList });
    await waitFor('every device in the store', async () => (await storeDevices(app.driver)).length === deviceList.length, 20000);
    await waitFor(
      'every device listed',
      () => app.driver.executeScript(`return document.querySelectorAll('.device-item').length === ${deviceList.length}`),
      10000
    );
    // The twins' conflict opens the indicator's tooltip by itself; the pictures are taken with it at rest.
    await waitFor('the conflict tooltip', openTooltip, 10000);
  });

  after(() => shutDown(app, devices));

  test('63-byte names arrive whole, ASCII and UTF-8 alike', async () => {
    const names = (await storeDevices(app.driver)).map((device) => device.name).sort();
    assert.deepEqual(names, deviceList.map((device) => device.instance).sort());
  });

  test('control page at 800 x 600: long names are cut inside their items, nothing leaves the pane', async () => {
    assert.deepEqual(await windowSize(app.driver), [800, 600]);
    await shot(app.driver, 'look-control-800');
    assert.deepEqual(controlProblems(await controlLayout(app.driver), [LONG_ASCII, LONG_TWIN, LONG_CYRILLIC]), []);
  });

  test('control page: the group headers as the theme gives them', async () => {
    const headers = await app.driver.executeScript(`
      return [...document.querySelectorAll('.control-page__group > .q-expansion-item__container > .q-item')].map((item) => {
        const label = getComputedStyle(item.querySelector('.q-item__label'));
        const icon = getComputedStyle(item.querySelector('.q-item__section--avatar'));
        return {
          text: item.querySelector('.q-item__label').textContent.trim(),
          size: label.fontSize, face: label.fontFamily.split(',')[0], shown: label.textTransform,
          spacing: label.letterSpacing, weight: label.fontWeight, wrap: label.whiteSpace,
          afterIcon: icon.paddingRight, iconMargin: icon.marginRight,
        };
      });`);
    const look = {
      size: '13px', face: 'latobold', shown: 'uppercase', spacing: '1px', weight: '400', wrap: 'nowrap',
      afterIcon: '10px', iconMargin: '0px',
    };
    assert.deepEqual(headers, [
      { text: 'amps (5)', ...look },
      { text: 'devices (1)', ...look },
    ]);
  });

  test('the conflict tooltip: header and message each on one line, with the theme\'s card shadow', async () => {
    const card = await openTooltip();
    const { right, ...look } = card;
    assert.deepEqual(look, {
      maxWidth: 'none',
      shadow: 'rgba(0, 0, 0, 0.1) 0px 2px 8px 0px',
      headerLines: 1,
      messageLines: 1,
      iconBeside: true,
    });
    assert.ok(Math.abs(right - 800) <= 1, `the tooltip at the window's right edge: ${right}`);
  });

  test('control page at 1280 x 800: the same holds', async () => {
    await resizeTo(app.driver, 1280, 800);
    try {
      await shot(app.driver, 'look-control-1280');
      assert.deepEqual(controlProblems(await controlLayout(app.driver), [LONG_ASCII, LONG_TWIN, LONG_CYRILLIC]), []);
    } finally {
      await resizeTo(app.driver, 800, 600);
    }
  });

  test('control page at 800 x 600: the search results hold the same way', async () => {
    try {
      await searchControlPage(app.driver, '127.0.0', deviceList.length);
      await shot(app.driver, 'look-control-800-search');
      const layout = await controlLayout(app.driver);
      assert.equal(layout.items.length, deviceList.length);
      assert.deepEqual(controlProblems(layout, [LONG_ASCII, LONG_TWIN, LONG_CYRILLIC]), []);
    } finally {
      await clearControlSearch(app.driver);
    }
  });

  test('update page at 800 x 600: the buttons stay in the window, long names are cut', async () => {
    await clickTab(app.driver, 'tab-update');
    await waitFor(
      'the update table',
      () => app.driver.executeScript(`return document.querySelectorAll('.update-page__table tbody tr').length === ${deviceList.length}`),
      10000
    );
    await shot(app.driver, 'look-update-800');
    await app.driver.executeScript('window.scrollTo(0, document.scrollingElement.scrollHeight)');
    await shot(app.driver, 'look-update-800-rows');
    assert.deepEqual(updateProblems(await updateLayout(app.driver), [LONG_ASCII, LONG_TWIN]), []);
    await app.driver.executeScript('window.scrollTo(0, 0)');
  });

  test('update page: the banner\'s shadow and the table\'s border', async () => {
    const look = await app.driver.executeScript(`
      const banner = getComputedStyle(document.querySelector('.update-page__banner .c-banner'));
      const table = getComputedStyle(document.querySelector('.update-page__table'));
      return {
        shadow: banner.boxShadow,
        radius: banner.borderRadius,
        border: ['Top', 'Right', 'Bottom', 'Left'].map((side) =>
          [table['border' + side + 'Width'], table['border' + side + 'Style'], table['border' + side + 'Color']].join(' ')),
      };`);
    assert.deepEqual(look, {
      shadow: 'rgba(0, 0, 0, 0.1) 0px 2px 8px 0px',
      radius: '4px',
      border: Array(4).fill('1px solid rgb(102, 102, 102)'),
    });
  });

  test('update page at 1280 x 800: the same holds, and the names fit', async () => {
    await resizeTo(app.driver, 1280, 800);
    try {
      await shot(app.driver, 'look-update-1280');
      const layout = await updateLayout(app.driver);
      assert.deepEqual(updateProblems(layout, []), []);
      assert.deepEqual(layout.rows.filter((row) => row.name.cut).map((row) => row.name.text), []);
    } finally {
      await resizeTo(app.driver, 800, 600);
    }
  });
});
