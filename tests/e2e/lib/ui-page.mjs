// What the interface tests read from the running page: the rendered lists, tabs and tooltips, and the store's
// state as the page's own application holds it (through the mounted app on #q-app, nothing added for tests);
// and what they do to it as a user does: tabs, the search field, the window's size, the pointer.
import { By } from 'selenium-webdriver';
import { saveShot, waitFor } from './harness.mjs';

export const shotDir = process.env.ARDENFELL_SHOT_DIR ?? '/tmp/ui-e2e-shots';

export const shot = (driver, name) => saveShot(driver, shotDir, name);

export async function waitForInterface(app, route = '/control') {
  await waitFor(
    'the interface',
    async () =>
      (await app.driver.getTitle()) === 'Tollbrook Desktop App' &&
      (await app.driver.executeScript('return !!document.querySelector(".q-layout .q-tabs")')),
    30000
  );
  await waitFor(`the route ${route}`, async () => (await app.driver.getCurrentUrl()).includes(`#${route}`), 10000);
}

// The store's devices, copied out of the page (NaN arrives as null).
export function storeDevices(driver) {
  return driver.executeScript(`
    const app = document.querySelector('#q-app').__vue_app__;
    const store = app.config.globalProperties.$pinia.state.value.app;
    return JSON.parse(JSON.stringify(store.devices));`);
}

export async function storeDevice(driver, id) {
  return (await storeDevices(driver)).find((device) => device.id === id);
}

// The control page as rendered: group labels, the items of each group (their first text line) and the prompt.
export function controlView(driver) {
  return driver.executeScript(`
    const text = (el) => (el ? el.textContent.replace(/\\s+/g, ' ').trim() : null);
    const group = (cls) => {
      const root = document.querySelector('.' + cls);
      if (!root) return null;
      return {
        label: text(root.querySelector('.q-item__label')),
        disabled: !!root.querySelector('.q-item.disabled'),
        items: [...root.querySelectorAll('.device-item')].map((item) => ({
          name: text(item.querySelector('.bold')),
          text: item.innerText.replace(/\\s+/g, ' ').trim(),
          selected: item.classList.contains('active'),
          conflict: !!item.querySelector('.device-item__conflict'),
          pointerEvents: getComputedStyle(item).pointerEvents,
        })),
        empty: text(root.querySelector('.control-page__empty')),
      };
    };
    const frame = document.querySelector('.control-page__frame');
    return {
      amps: group('group-amps'),
      others: group('group-others'),
      prompt: text(document.querySelector('.control-page__prompt')),
      frameSrc: frame ? frame.getAttribute('src') : null,
    };`);
}

// The header: tabs (text, disabled, active), the conflict indicator and any open conflict tooltip.
export function headerView(driver) {
  return driver.executeScript(headerScript);
}

const headerScript = `
    const text = (el) => (el ? el.textContent.replace(/\\s+/g, ' ').trim() : null);
    const tab = (cls) => {
      const el = document.querySelector('.' + cls);
      return el && {
        text: text(el),
        disabled: el.classList.contains('disabled') || el.getAttribute('aria-disabled') === 'true',
        active: el.classList.contains('q-tab--active'),
      };
    };
    const indicator = document.querySelector('.conflict-indicator');
    const tooltip = document.querySelector('.q-tooltip.c-tooltip');
    return {
      control: tab('tab-control'),
      update: tab('tab-update'),
      indicator: indicator && {
        background: getComputedStyle(indicator).backgroundColor,
        rect: indicator.getBoundingClientRect().toJSON(),
      },
      tooltip: tooltip && {
        label: text(tooltip.querySelector('.c-tooltip__label')),
        header: text(tooltip.querySelector('.c-tooltip__header')),
        headerShown: getComputedStyle(tooltip.querySelector('.c-tooltip__header')).textTransform,
        message: text(tooltip.querySelector('.c-tooltip__message')),
        rect: tooltip.getBoundingClientRect().toJSON(),
        pointer: tooltip.querySelector('.c-tooltip__pointer').getBoundingClientRect().toJSON(),
      },
      footer: text(document.querySelector('.main-footer')),
    };`;

// The update page's table rows as rendered, in order.
export function updateView(driver) {
  return driver.executeScript(updateScript);
}

// The update page and the header read in one go, so that both show the same moment of a running update.
export function updateAndHeaderView(driver) {
  return driver.executeScript(`return { view: (() => { ${updateScript} })(), header: (() => { ${headerScript} })() };`);
}

const updateScript = `
    const text = (el) => (el ? el.textContent.replace(/\\s+/g, ' ').trim() : null);
    const cells = (tr) => [...tr.querySelectorAll('td')].map((td) => td.innerText.replace(/\\s+/g, ' ').trim());
    const refresh = document.querySelector('.update-page__refresh');
    const all = [...document.querySelectorAll('.update-page .q-btn')].find((b) => text(b) === 'Update All');
    const banner = document.querySelector('.update-page__banner');
    return {
      refreshDisabled: refresh ? refresh.classList.contains('disabled') || refresh.disabled === true : null,
      updateAllDisabled: all ? all.classList.contains('disabled') || all.disabled === true : null,
      banner: banner && getComputedStyle(banner).display !== 'none' ? banner.innerText.replace(/\\s+/g, ' ').trim() : null,
      rows: [...document.querySelectorAll('.update-page__table tbody tr')].map((tr) => {
        const c = cells(tr);
        const button = tr.querySelector('.update-button');
        return {
          name: c[1],
          ip: c[2],
          model: c[3],
          firmware: c[4],
          status: c[5],
          disabled: tr.classList.contains('disabled'),
          button: button ? button.innerText.replace(/\\s+/g, ' ').trim() : null,
          running: !!tr.querySelector('.update-button__fill'),
          failed: !!tr.querySelector('.update-page__failed'),
        };
      }),
    };`;

export async function clickTab(driver, cls) {
  await driver.findElement(By.css(`.${cls}`)).click();
}

// Once the store holds `count` devices, opens the update page and waits until it shows a row for each.
export async function openUpdatePage(driver, count, storeTimeoutMs = 20000) {
  await waitFor(`${count} devices in the store`, async () => (await storeDevices(driver)).length === count, storeTimeoutMs);
  await clickTab(driver, 'tab-update');
  await waitFor('the update page', async () => (await updateView(driver)).rows.length === count, 10000);
}

// The window's inner size as the page sees it: [width, height].
export function windowSize(driver) {
  return driver.executeScript('return [window.innerWidth, window.innerHeight]');
}

// Resizes the window, waits until the page has the new size, then gives the layout a moment to follow it.
export async function resizeTo(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  await waitFor(`a ${width} x ${height} window`, async () => {
    const [w, h] = await windowSize(driver);
    return w === width && h === height;
  }, 5000);
  await new Promise((resolve) => setTimeout(resolve, 300));
}

// Types `text` into the control page's search field and waits until the results list `count` devices.
export async function searchControlPage(driver, text, count) {
  await driver.findElement(By.css('.control-page__left input')).sendKeys(text);
  await waitFor('every device among the results', () => driver.executeScript(
    `return document.querySelectorAll('.control-page__results .device-item').length === ${count}`), 5000);
}

// Empties the control page's search field through its clear icon.
export function clearControlSearch(driver) {
  return driver.executeScript(`document.querySelector('.control-page__left .q-field__append .q-icon').click()`);
}

// Quasar opens its tooltips on pointerenter and closes them on pointerleave.
export function pointer(driver, selectorOrElement, kind) {
  return driver.executeScript(
    `const el = typeof arguments[0] === 'string' ? document.querySelector(arguments[0]) : arguments[0];
     el.dispatchEvent(new PointerEvent(arguments[1], { bubbles: arguments[1] !== 'pointerenter' }));`,
    selectorOrElement,
    kind
  );
}
