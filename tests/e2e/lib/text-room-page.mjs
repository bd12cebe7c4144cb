// How the texts of the interface lie on screen, measured on what is drawn: the boxes of each text node's
// range, cut to the boxes of the elements that clip it. The functions marked "in the page" run inside it
// through WebDriver (they see nothing of this module); the others judge what those gave.

// In the page: every drawn text under the elements that `rootSelector` matches. A text's cell is its nearest
// ancestor that `cellSelector` matches (else its own element); its owner the nearest `ownerSelector` (a device
// item or a table row), as an index among those drawn; its layer the fixed element (header, footer) it lies in.
// For each text: its clipped boxes, the width it has when drawn whole and the width shown, whether an element
// cut it sideways and whether that element ends a cut text with an ellipsis (and how wide that is).
export function pageTexts(rootSelector, cellSelector, ownerSelector) {
  const cells = new Map();
  const cellOf = (el) => {
    const cell = el.closest(cellSelector) ?? el;
    if (!cells.has(cell)) cells.set(cell, cells.size);
    return cells.get(cell);
  };
  const owners = [...document.querySelectorAll(ownerSelector)].filter((el) => el.getClientRects().length > 0);
  const styles = new Map();
  const styleOf = (el) => {
    if (!styles.has(el)) styles.set(el, getComputedStyle(el));
    return styles.get(el);
  };
  const opacities = new Map();
  const opacity = (el) => {
    if (!el) return 1;
    if (!opacities.has(el)) opacities.set(el, parseFloat(styleOf(el).opacity) * opacity(el.parentElement));
    return opacities.get(el);
  };
  const ellipsisWidth = (style) => {
    const probe = document.createElement('span');
    probe.textContent = '\u2026';
    probe.style.cssText = `position:fixed;left:0;top:0;white-space:pre;font:${style.font};letter-spacing:${style.letterSpacing}`;
    document.body.append(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    return width;
  };
  // The boxes (padding boxes) that clip what `el` holds, innermost first; the body's is left out, so that a
  // text past the window's edge shows as such.
  const clipCache = new Map();
  const clipsOf = (el) => {
    if (clipCache.has(el)) return clipCache.get(el);
    const clips = [];
    for (let at = el; at && at !== document.body; at = at.parentElement) {
      const style = styleOf(at);
      if (style.display === 'inline' || style.display === 'contents') continue;
      const x = style.overflowX !== 'visible';
      const y = style.overflowY !== 'visible';
      if (!x && !y) continue;
      const box = at.getBoundingClientRect();
      const left = box.left + at.clientLeft;
      const top = box.top + at.clientTop;
      clips.push({
        x, y, left, top, right: left + at.clientWidth, bottom: top + at.clientHeight,
        ellipsis: style.textOverflow === 'ellipsis' || style.webkitLineClamp !== 'none',
      });
    }
    clipCache.set(el, clips);
    return clips;
  };
  // The fixed element (the layout's header or footer) that holds `el`, as an index, or -1: the page scrolls
  // beneath them.
  const layers = [];
  const layerOf = (el) => {
    for (let at = el; at; at = at.parentElement) {
      if (styleOf(at).position !== 'fixed') continue;
      if (!layers.includes(at)) layers.push(at);
      return layers.indexOf(at);
    }
    return -1;
  };
  const texts = [];
  for (const root of document.querySelectorAll(rootSelector)) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.data.replace(/\s+/g, ' ').trim();
      const el = node.parentElement;
      if (!text || el.closest('svg, style, script')) continue;
      const style = styleOf(el);
      if (style.visibility !== 'visible' || opacity(el) === 0) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const whole = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
      if (whole.length === 0) continue;
      const clips = clipsOf(el);
      const boxes = [];
      let cut = false;
      let cutWithEllipsis = true;
      for (const r of whole) {
        const box = { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
        let cutBy = null;
        for (const clip of clips) {
          if (clip.y) {
            box.top = Math.max(box.top, clip.top);
            box.bottom = Math.min(box.bottom, clip.bottom);
          }
          if (clip.x && (clip.left > box.left + 0.5 || clip.right < box.right - 0.5)) {
            cutBy ??= clip;
            box.left = Math.max(box.left, clip.left);
            box.right = Math.min(box.right, clip.right);
          }
        }
        if (box.right - box.left <= 0.5 || box.bottom - box.top <= 0.5) continue;
        boxes.push(box);
        if (cutBy) {
          cut = true;
          cutWithEllipsis &&= cutBy.ellipsis;
        }
      }
      const owner = el.closest(ownerSelector);
      texts.push({
        text,
        cell: cellOf(el),
        layer: layerOf(el),
        owner: owner ? owners.indexOf(owner) : -1,
        boxes,
        whole: whole.reduce((sum, r) => sum + r.width, 0),
        shown: boxes.reduce((sum, b) => sum + b.right - b.left, 0),
        cut,
        cutWithEllipsis: cut && cutWithEllipsis,
        ellipsis: cut ? ellipsisWidth(style) : 0,
      });
    }
  }
  return { width: document.documentElement.clientWidth, height: window.innerHeight, texts };
}

// In the page: with pointer events forced on everywhere (dimmed items take none), scrolls the control page's
// list through every position it has, a pixel at a time. At each, every element of the list that has come
// beneath the search bar since the last one is hit-tested at the middle of the part of it beneath the bar,
// and again once its middle line is beneath the bar: the search bar must be hit. (Which of two elements is
// drawn on top does not change as they scroll, so each element needs testing only where it lies beneath.)
// Gives the number of positions, of elements tested and of conflict strips among them, and the first places
// where something else was hit.
export function searchBarHits() {
  const bar = document.querySelector('.control-page__search');
  const scroller = document.querySelector('.control-page__scroll .q-scrollarea__container');
  const content = scroller.querySelector('.q-scrollarea__content');
  const force = document.createElement('style');
  force.textContent = '* { pointer-events: auto !important; }';
  document.head.append(force);
  const misses = [];
  let missed = 0;
  const end = scroller.scrollHeight - scroller.clientHeight;
  const name = (el) => (el ? `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}` : 'nothing');
  try {
    scroller.scrollTop = 0;
    // Where each element lies in the scrolled content; scrolling moves them all alike.
    const origin = content.getBoundingClientRect().top;
    const elements = [...content.querySelectorAll('*')]
      .filter((el) => !el.closest('svg') || el.tagName.toLowerCase() === 'svg')
      .map((el) => ({ el, box: el.getBoundingClientRect(), tests: 0 }))
      .filter(({ box }) => box.width > 0 && box.height > 0)
      .map((entry) => ({ ...entry, top: entry.box.top - origin, bottom: entry.box.bottom - origin }));
    for (let top = 0; top <= end; top += 1) {
      scroller.scrollTop = top;
      const b = bar.getBoundingClientRect();
      const shift = content.getBoundingClientRect().top;
      for (const entry of elements) {
        if (entry.tests === 2) continue;
        const upper = Math.max(entry.top + shift, b.top);
        const lower = Math.min(entry.bottom + shift, b.bottom);
        if (lower - upper < 1) continue;
        const middle = (entry.top + entry.bottom) / 2 + shift;
        const centred = middle >= b.top && middle <= b.bottom;
        if (entry.tests === 1 && !centred) continue;
        entry.tests = centred ? 2 : 1;
        const x = (Math.max(entry.box.left, b.left) + Math.min(entry.box.right, b.right)) / 2;
        const y = (upper + lower) / 2;
        const hit = document.elementFromPoint(x, y);
        if (hit && bar.contains(hit)) continue;
        missed += 1;
        if (misses.length < 5) misses.push(`at scroll ${top}, (${Math.round(x)}, ${Math.round(y)}): ${name(hit)} over the bar`);
      }
    }
    const tested = elements.filter((e) => e.tests > 0);
    const strips = tested.filter((e) => e.el.matches('.device-item__strip')).length;
    return { positions: end + 1, elements: tested.length, strips, missed, misses };
  } finally {
    force.remove();
    scroller.scrollTop = 0;
  }
}

// In the page: scrolls the control page's list so that each device item drawn lies in turn just below the
// search bar, and gives pageTexts of that item with whether it lay there, one entry an item.
export function itemTexts(measure, cellSelector, ownerSelector) {
  const pageTexts = new Function(`return (${measure})`)();
  const bar = document.querySelector('.control-page__search');
  const scroller = document.querySelector('.control-page__scroll .q-scrollarea__container');
  const items = [...document.querySelectorAll('.control-page__left .device-item')].filter((el) => el.getClientRects().length > 0);
  try {
    return items.map((item, index) => {
      item.dataset.measured = '';
      try {
        scroller.scrollTop += item.getBoundingClientRect().top - bar.getBoundingClientRect().bottom - 4;
        const box = item.getBoundingClientRect();
        // The list starts 55 px below the top of the pane's spacing, under the last pixel of the 56 px field; the
        // first item can lie no lower.
        const inView = box.top >= bar.getBoundingClientRect().bottom - 1 && box.bottom <= scroller.getBoundingClientRect().bottom;
        return { index, inView, ...pageTexts('[data-measured]', cellSelector, ownerSelector) };
      } finally {
        delete item.dataset.measured;
      }
    });
  } finally {
    scroller.scrollTop = 0;
  }
}

// In the page: how each element of `selectors` is drawn: disabled or not, the opacity it is drawn with (its
// own and its ancestors'), its background and text colours and its icons' fill.
export function drawnLook(selectors) {
  return selectors.map((selector) => {
    const el = document.querySelector(selector);
    if (!el) return { selector, missing: true };
    let opacity = 1;
    for (let at = el; at; at = at.parentElement) opacity *= parseFloat(getComputedStyle(at).opacity);
    const style = getComputedStyle(el);
    const icon = el.querySelector('.q-icon');
    const box = el.getBoundingClientRect();
    return {
      selector,
      disabled: el.classList.contains('disabled') || el.getAttribute('aria-disabled') === 'true',
      opacity: Math.round(opacity * 1000) / 1000,
      background: style.backgroundColor,
      color: style.color,
      iconFill: icon ? getComputedStyle(icon).fill : null,
      box: { left: box.left, top: box.top, width: box.width, height: box.height },
    };
  });
}

const MIN_GAP = 6;
const same = (a, b) => Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 2;
const gapOf = (a, b) => Math.max(b.left - a.right, a.left - b.right);

// What is wrong with texts from pageTexts, one line each: a text past the window's sides (or, with `rows`, its
// top or bottom), two texts of different cells on one line less than 6 px apart (the page's texts that scroll
// beneath the fixed header and footer are not on their lines), a text cut without "…".
export function textProblems({ width, height, texts }, { rows = false } = {}) {
  const problems = [];
  for (const t of texts) {
    for (const b of t.boxes) {
      if (b.left < -0.5 || b.right > width + 0.5 || (rows && (b.top < -0.5 || b.bottom > height + 0.5))) {
        problems.push(`"${t.text}" at ${Math.round(b.left)}..${Math.round(b.right)} x ${Math.round(b.top)}..${Math.round(b.bottom)} leaves the ${width} x ${height} window`);
      }
    }
    if (t.cut && !t.cutWithEllipsis) problems.push(`"${t.text}" is cut without an ellipsis`);
  }
  for (let i = 0; i < texts.length; i += 1) {
    for (let j = i + 1; j < texts.length; j += 1) {
      const [a, b] = [texts[i], texts[j]];
      if (a.cell === b.cell || a.layer !== b.layer) continue;
      for (const p of a.boxes) {
        const q = b.boxes.find((box) => same(p, box) && gapOf(p, box) < MIN_GAP);
        if (q) {
          problems.push(`"${a.text}" and "${b.text}" are ${gapOf(p, q).toFixed(1)} px apart on one line`);
          break;
        }
      }
    }
  }
  return problems;
}

// The text `text` among those of the owner `owner`, or undefined.
export function textOf(texts, owner, text) {
  return texts.find((t) => t.owner === owner && t.text === text);
}

// How much of a text is readable: what is shown, less the ellipsis that stands for the rest.
export function readable(t) {
  return t.cut ? t.shown - t.ellipsis : t.shown;
}
