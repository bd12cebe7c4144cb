// What the interface start-up tests read from, and do to, the running page: its theme as the browser computed
// it, the not-found page, a recorder of console calls, and the key and context-menu events as the page's own
// listeners left them.
import fs from 'node:fs';
import path from 'node:path';
import { saveShot } from './harness.mjs';
import { repoRoot } from './program.mjs';

export const shotDir = process.env.ARDENFELL_SHOT_DIR ?? '/tmp/interface-shots';

export const shot = (driver, name) => saveShot(driver, shotDir, name);

// The theme as computed on the page: marks on the root and body, colours of the page, header, tabs and icons,
// and whether the embedded faces are loaded.
export function themeView(driver) {
  return driver.executeScript(`
    const style = (el) => (el ? getComputedStyle(el) : null);
    const body = style(document.body);
    const header = style(document.querySelector('.q-header'));
    const activeTab = style(document.querySelector('.q-tab--active'));
    const otherTab = style(document.querySelector('.q-tab:not(.q-tab--active)'));
    const icons = [...document.querySelectorAll('.q-icon svg')];
    return {
      dataTheme: document.documentElement.getAttribute('data-theme'),
      bodyDark: document.body.classList.contains('body--dark'),
      bodyLight: document.body.classList.contains('body--light'),
      primary: getComputedStyle(document.documentElement).getPropertyValue('--primary-color').trim(),
      menu: getComputedStyle(document.documentElement).getPropertyValue('--menu-color').trim(),
      bodyBackground: body.backgroundColor,
      bodyColor: body.color,
      bodyFont: body.fontFamily,
      headerBackground: header && header.backgroundColor,
      activeTabColor: activeTab && activeTab.color,
      otherTabColor: otherTab && otherTab.color,
      tabFont: activeTab && activeTab.fontFamily,
      regularFace: document.fonts.check('16px latoregular'),
      boldFace: document.fonts.check('16px latobold'),
      svgIcons: icons.length,
      iconViewBoxes: [...new Set(icons.map((svg) => svg.getAttribute('viewBox')))],
    };`);
}

export function notFoundView(driver) {
  return driver.executeScript(`
    const page = document.querySelector('.fullscreen');
    if (!page) return null;
    const s = getComputedStyle(page);
    const blocks = [...page.querySelectorAll(':scope > div > div')];
    const button = page.querySelector('.q-btn');
    const bs = button && getComputedStyle(button);
    return {
      texts: blocks.map((b) => b.textContent.trim()),
      background: s.backgroundColor,
      color: s.color,
      textAlign: s.textAlign,
      padding: s.padding,
      rect: page.getBoundingClientRect().toJSON(),
      window: { width: innerWidth, height: innerHeight },
      bigFontPx: parseFloat(getComputedStyle(blocks[0]).fontSize),
      secondFontPx: parseFloat(getComputedStyle(blocks[1]).fontSize),
      secondWeight: getComputedStyle(blocks[1]).fontWeight,
      secondOpacity: getComputedStyle(blocks[1]).opacity,
      rootFontPx: parseFloat(getComputedStyle(document.documentElement).fontSize),
      button: button && {
        text: button.textContent.trim(),
        background: bs.backgroundColor,
        color: bs.color,
        shadow: bs.boxShadow,
        gapAbove: button.getBoundingClientRect().top - blocks[1].getBoundingClientRect().bottom,
      },
      header: !!document.querySelector('.q-header'),
      footer: !!document.querySelector('.q-footer'),
      tabs: !!document.querySelector('.q-tabs'),
    };`);
}

// Wraps the console functions so that every call is kept in window.__consoleCalls (and still written).
export function recordConsole(driver) {
  return driver.executeScript(`
    if (window.__consoleCalls) return;
    window.__consoleCalls = [];
    for (const name of ['log', 'debug', 'info', 'warn', 'error']) {
      const original = console[name].bind(console);
      console[name] = (...args) => {
        window.__consoleCalls.push({ name, text: args.map(String).join(' ') });
        original(...args);
      };
    }`);
}

export function consoleCalls(driver) {
  return driver.executeScript('return window.__consoleCalls || [];');
}

// Records, after the document's own listeners ran, whether key presses and context-menu requests were cancelled.
export function recordCancels(driver) {
  return driver.executeScript(`
    window.__cancels = [];
    const keep = (event) => window.__cancels.push({
      type: event.type, key: event.key, ctrl: event.ctrlKey, shift: event.shiftKey, cancelled: event.defaultPrevented,
    });
    window.addEventListener('keydown', keep);
    window.addEventListener('contextmenu', keep);`);
}

export function cancels(driver) {
  return driver.executeScript('const c = window.__cancels || []; window.__cancels = []; return c;');
}

// The thirteen icons as the interface's source defines them ("path|viewBox"), for a sheet drawn beside the page.
export function iconTable() {
  const source = fs.readFileSync(path.join(repoRoot, 'ui', 'src', 'icons', 'index.ts'), 'utf8');
  const icons = {};
  for (const match of source.matchAll(/export const (icon\w+)\s*=\s*'([^']*)'/g)) icons[match[1]] = match[2];
  return icons;
}

// Draws every icon in a white cell and a blue cell (filled with the text colour, as the kit's icon does) over
// the page, for a screenshot; gives back the sheet's element id.
export function showIconSheet(driver, icons) {
  return driver.executeScript(
    `const icons = arguments[0];
     const sheet = document.createElement('div');
     sheet.id = 'e2e-icon-sheet';
     sheet.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#121212;padding:16px;' +
       'display:grid;grid-template-columns:repeat(5,140px);gap:12px;font:12px latoregular;color:#fff';
     for (const [name, value] of Object.entries(icons)) {
       const [d, box] = value.split('|');
       const cell = document.createElement('div');
       cell.style.cssText = 'display:flex;flex-direction:column;align-items:center;gap:4px';
       cell.innerHTML =
         '<div style="display:flex;gap:6px">' +
         ['#fff', '#00a3e1'].map((c) => '<svg viewBox="' + box + '" width="56" height="56" style="color:' + c +
           ';fill:currentColor;background:#2a2a2a"><path d="' + d + '"/></svg>').join('') +
         '</div><span>' + name + '</span>';
       sheet.appendChild(cell);
     }
     document.body.appendChild(sheet);
     return sheet.id;`,
    icons
  );
}
