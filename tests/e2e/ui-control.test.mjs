// The control page on the real program: the lists fill as simulated devices announce themselves, a click on
// an amplifier shows that device's own page in the frame, and an address shared by two amplifiers brings up
// the conflict indicator with its tooltip open. Screenshots of each state go to /tmp/ui-e2e-shots.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startApp, waitFor } from './lib/harness.mjs';
import { Devices, scenario, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { clickTab, controlView, headerView, pointer, shot, waitForInterface } from './lib/ui-page.mjs';

testInNamespace('the control page tests, in a network namespace of their own', import.meta.url);

const itemNamed = (name) =>
  By.xpath(`//div[contains(@class,'device-item')][.//div[contains(@class,'bold') and normalize-space()='${name}']]`);

describe('control page', { skip: !inNamespace() }, () => {
  let app;
  let devices;
  const deviceList = scenario('control').devices;
  const byId = (id) => deviceList.find((d) => d.id === id);

  before(async () => {
    app = await startApp();
    await waitForInterface(app);
    devices = await Devices.start({ devices: [] });
  });

  after(() => shutDown(app, devices));

  test('without devices: empty, disabled groups and the prompt', async () => {
    await waitFor('the version in the footer', async () => /\d+\.\d+\.\d+/.test((await headerView(app.driver)).footer), 10000);
    const view = await controlView(app.driver);
    assert.deepEqual(
      { label: view.amps.label, disabled: view.amps.disabled, empty: view.amps.empty, items: view.amps.items.length },
      { label: 'amps (0)', disabled: true, empty: 'no amps found', items: 0 }
    );
    assert.deepEqual(
      { label: view.others.label, disabled: view.others.disabled, empty: view.others.empty },
      { label: 'devices (0)', disabled: true, empty: 'no devices found' }
    );
    assert.equal(view.prompt, 'Please select an amplifier to start configuration');
    const prompt = await app.driver.executeScript(`
      const box = document.querySelector('.control-page__prompt').getBoundingClientRect();
      const pane = document.querySelector('.control-page__right').getBoundingClientRect();
      const line = parseFloat(getComputedStyle(document.querySelector('.control-page__prompt')).lineHeight);
      return { middle: (box.left + box.right) / 2, paneMiddle: (pane.left + pane.right) / 2, height: box.height, line };`);
    assert.ok(Math.abs(prompt.middle - prompt.paneMiddle) <= 1, JSON.stringify(prompt));
    assert.ok(prompt.height < 1.5 * prompt.line, `the prompt on one line: ${JSON.stringify(prompt)}`);
    assert.equal(view.frameSrc, null);
    const header = await headerView(app.driver);
    assert.equal(header.indicator, null);
    assert.equal(header.control.active, true);
    await shot(app.driver, 'control-empty');
  });

  test('the lists fill as devices announce themselves', async () => {
    const arrivals = ['stage-left', 'lobby-panel', 'foyer', 'bar-panel', 'balcony'];
    let amps = 0;
    let others = 0;
    for (const id of arrivals) {
      const device = byId(id);
      await devices.add(device);
      if (Number(device.txt.model_id) < 10000) amps += 1;
      else others += 1;
      await waitFor(
        `${id} in the list`,
        async () => {
          const view = await controlView(app.driver);
          return view.amps.label === `amps (${amps})` && view.others.label === `devices (${others})`;
        },
        8000
      );
    }
    const view = await controlView(app.driver);
    assert.deepEqual(view.amps.items.map((i) => i.name), ['Stage Left', 'Foyer', 'Balcony']);
    assert.deepEqual(view.others.items.map((i) => i.name), ['Lobby Panel', 'Bar Panel']);
    assert.equal(view.amps.disabled, false);
    // Vendor and address under the name, model and firmware at the right.
    assert.equal(view.amps.items[0].text, 'Stage Left Ardenfell 127.0.0.2 ARc4x600 1.7.0');
    // Wall panels take no clicks.
    assert.deepEqual(view.others.items.map((i) => i.pointerEvents), ['none', 'none']);
    const status = await app.driver.executeScript(`
      return [...document.querySelectorAll('.device-item')].map((item) =>
        [...item.querySelectorAll('.q-icon')].map((icon) => icon.classList.contains('negative') ? 'new' : 'current').pop());`);
    assert.deepEqual(status, ['new', 'current', 'current', 'new', 'current']);
    // The lists are taller than the pane now: its scroll bar shows without the pointer over it.
    await waitFor(
      'the left pane\'s scroll bar',
      () => app.driver.executeScript(`
        const thumb = document.querySelector('.control-page__scroll .q-scrollarea__thumb--v');
        return thumb && !thumb.classList.contains('q-scrollarea__thumb--invisible') && getComputedStyle(thumb).opacity !== '0';`),
      5000
    );
    await shot(app.driver, 'control-devices');
  });

  test('a click on an amplifier shows its own page in the frame', async () => {
    await app.driver.findElement(itemNamed('Foyer')).click();
    await waitFor('the frame address', async () => (await controlView(app.driver)).frameSrc === 'http://127.0.0.3:8080/', 5000);
    const view = await controlView(app.driver);
    assert.equal(view.prompt, null);
    assert.deepEqual(view.amps.items.map((i) => i.selected), [false, true, false]);

    const frame = await app.driver.findElement(By.css('.control-page__frame'));
    await app.driver.switchTo().frame(frame);
    try {
      await waitFor('the device page', async () => (await app.driver.findElement(By.css('h1')).getText()) === 'Foyer', 10000);
      assert.equal(await app.driver.findElement(By.id('device-host')).getText(), 'foyer.local');
      await app.driver.executeScript('window.__stillLoaded = true;');
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    await shot(app.driver, 'control-device-page');

    // The selected item again: the frame keeps its page (nothing reloads it).
    await app.driver.findElement(itemNamed('Foyer')).click();
    await new Promise((resolve) => setTimeout(resolve, 500));
    await app.driver.switchTo().frame(await app.driver.findElement(By.css('.control-page__frame')));
    try {
      assert.equal(await app.driver.executeScript('return window.__stillLoaded === true'), true);
    } finally {
      await app.driver.switchTo().defaultContent();
    }
  });

  test('two amplifiers on one address: the indicator with its tooltip open, both items dimmed', async () => {
    await devices.add(byId('twin-a'));
    await devices.add(byId('twin-b'));
    await waitFor('the conflict indicator', async () => (await headerView(app.driver)).tooltip, 10000);
    await waitFor('the indicator to turn red', async () => (await headerView(app.driver)).indicator?.background === 'rgb(224, 46, 46)', 3000);
    // Past the show transition, which moves the card down into its place while it runs.
    const header = await waitFor(
      'the tooltip in its place below the indicator',
      async () => {
        const h = await headerView(app.driver);
        return h.tooltip && h.tooltip.rect.top >= h.indicator.rect.bottom && h;
      },
      3000
    ).catch(async (error) => {
      await shot(app.driver, 'control-conflict-misplaced');
      throw new Error(`${error.message}: ${JSON.stringify(await headerView(app.driver))}`);
    });
    assert.equal(header.tooltip.label, 'ip conflict');
    assert.equal(header.tooltip.header, 'there are 2 devices with the same ip address');
    assert.equal(header.tooltip.headerShown, 'uppercase');
    assert.equal(header.tooltip.message, 'Disconnect and change the IP address on one of the devices marked with');
    // The card hangs below the indicator, kept inside the window's right edge, its pointer under the indicator.
    const { rect, pointer: tip } = header.tooltip;
    const windowWidth = await app.driver.executeScript('return document.documentElement.clientWidth');
    assert.ok(rect.top >= header.indicator.rect.bottom, JSON.stringify(header));
    assert.ok(Math.abs(rect.right - windowWidth) <= 1, `${rect.right} / ${windowWidth}`);
    const tipMiddle = (tip.left + tip.right) / 2;
    assert.ok(tipMiddle > header.indicator.rect.left && tipMiddle < header.indicator.rect.right, JSON.stringify(header));
    assert.ok(tip.bottom > rect.top && tip.top < rect.top, 'the pointer sticks out above the card');

    const twins = (await controlView(app.driver)).amps.items.filter((i) => i.name.startsWith('Twin'));
    assert.deepEqual(twins.map((i) => [i.conflict, i.pointerEvents]), [[true, 'none'], [true, 'none']]);
    await shot(app.driver, 'control-conflict');

    // Pointer out: the tooltip closes and the indicator turns grey; pointer in: open again.
    await pointer(app.driver, '.conflict-indicator__icon', 'pointerleave');
    await waitFor('the tooltip to close', async () => !(await headerView(app.driver)).tooltip, 3000);
    assert.equal((await headerView(app.driver)).indicator.background, 'rgb(59, 59, 59)');
    await shot(app.driver, 'control-conflict-closed');
    await pointer(app.driver, '.conflict-indicator__icon', 'pointerenter');
    await waitFor('the tooltip to open again', async () => (await headerView(app.driver)).tooltip, 3000);

    // A tab change closes it.
    await clickTab(app.driver, 'tab-update');
    await waitFor('the update page', async () => (await app.driver.getCurrentUrl()).endsWith('#/update'), 5000);
    await waitFor('the tooltip to close on the tab change', async () => !(await headerView(app.driver)).tooltip, 3000);
    await clickTab(app.driver, 'tab-control');
    // The frame comes back with the last selected device.
    await waitFor('the frame again', async () => (await controlView(app.driver)).frameSrc === 'http://127.0.0.3:8080/', 5000);
  });
});
