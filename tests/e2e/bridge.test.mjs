// The command bridge on the real program: routing texts, answers from worker threads, and the refusals
// that keep foreign pages out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { sleep, startApp, startForeignServer, stopDisplay, waitFor } from './lib/harness.mjs';

let app;
let foreign;

// Tries the page's message handler from a frame of another origin, with and without a guessed key, and
// reports back to the parent. The command would emit "pwned" to the interface if it ever ran.
const attackPage = `<!DOCTYPE html><html><body><script>
(async () => {
  const results = [];
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ardenfell;
  const emit = (key) => ({ key, id: 77, cmd: 'shell:event|emit', args: { event: 'pwned', payload: String(key) } });
  const attempts = [
    ['no key', JSON.stringify({ id: 77, cmd: 'shell:event|emit', args: { event: 'pwned' } })],
    ['guessed key', JSON.stringify(emit('0'.repeat(64)))],
    ['empty key', JSON.stringify(emit(''))],
    ['object message', emit('x')],
  ];
  for (const [label, message] of attempts) {
    if (!handler) { results.push({ label, outcome: 'no handler' }); continue; }
    try {
      const value = await handler.postMessage(message);
      results.push({ label, outcome: 'accepted', value: String(value) });
    } catch (error) {
      results.push({ label, outcome: 'refused', error: String((error && error.message) || error) });
    }
  }
  results.push({ label: 'bridge global', outcome: typeof window.__ARDENFELL__ });
  parent.postMessage({ attack: results }, '*');
})();
</script></body></html>`;

before(async () => {
  foreign = await startForeignServer({ '/attack.html': attackPage, '/elsewhere.html': '<title>Elsewhere</title>' });
  app = await startApp();
  await waitFor('the bridge', () => app.driver.executeScript('return !!window.__ARDENFELL__'), 30000);
});

after(async () => {
  await app?.close();
  await foreign?.close();
  await stopDisplay();
});

test('names the program does not know are refused with the name as sent', async () => {
  const cases = [
    ['nosuch', 'command nosuch not found'],
    ['MDNS_BROWSE', 'command MDNS_BROWSE not found'],
    ['mdns_brows', 'command mdns_brows not found'],
    ['mdns_browse ', 'command mdns_browse  not found'],
    ['', 'command  not found'],
    ['plugin:nosuch|x', 'plugin nosuch not found'],
    ['shell:nosuch|x', 'command shell:nosuch|x not found'],
  ];
  for (const [name, text] of cases) {
    assert.deepEqual(await app.invoke(name), { ok: false, error: text }, JSON.stringify(name));
  }
});

test('the shell answers its own modules, also from worker threads', async () => {
  const version = await app.invoke('shell:app|version');
  assert.equal(version.ok, true);
  assert.match(version.value, /^\d+\.\d+\.\d+\+\d+$/);

  const joined = await app.invoke('shell:path|join', { paths: ['resources', 'firmware'] });
  assert.deepEqual(joined, { ok: true, value: 'resources/firmware' });

  // Folder listing runs on the task runtime; its answer reaches the page from a worker thread.
  const listing = await app.invoke('shell:fs|read_dir', { path: '.', recursive: false, base: 'resource' });
  assert.equal(listing.ok, true, JSON.stringify(listing));
  assert.ok(listing.value.some((entry) => entry.name === 'ardenfell-control-center'));

  const minimum = await app.invoke('shell:window|set_min_size', { label: 'main', width: 800, height: 600 });
  assert.deepEqual(minimum, { ok: true, value: null });
});

test('a read of a file without end ends with the error, and the program stays small', async () => {
  const answer = await app.invoke('shell:fs|read_file', { path: '/dev/zero' });
  assert.deepEqual(answer, { ok: false, error: 'failed to read file /dev/zero: File too large' });
  const peakMiB = Number(fs.readFileSync(`/proc/${app.appPid()}/status`, 'utf8').match(/^VmHWM:\s+(\d+) kB/m)[1]) / 1024;
  assert.ok(peakMiB < 1024, `peak ${peakMiB} MiB`);
});

test('the page global cannot be replaced', async () => {
  const result = await app.driver.executeScript(`
    const before = window.__ARDENFELL__;
    try { window.__ARDENFELL__ = { invoke: () => 'fake' }; } catch (e) {}
    try { before.invoke = () => 'fake'; } catch (e) {}
    return window.__ARDENFELL__ === before && Object.isFrozen(before) && typeof before.invoke('shell:app|version').then;
  `);
  assert.equal(result, 'function');
});

test('events reach a listener of the window and stop after unlisten', async () => {
  const result = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const seen = [];
    const bridge = window.__ARDENFELL__;
    (async () => {
      const id = await bridge.listen('e2e-event', (e) => seen.push(e), 'main');
      await bridge.invoke('shell:event|emit', { event: 'e2e-event', payload: { n: 1 } });
      await new Promise((r) => setTimeout(r, 300));
      await bridge.unlisten('e2e-event', id);
      await bridge.invoke('shell:event|emit', { event: 'e2e-event', payload: { n: 2 } });
      await new Promise((r) => setTimeout(r, 300));
      done({ id, seen });
    })().catch((error) => done({ error: String(error) }));
  `);
  assert.deepEqual(result.seen, [{ event: 'e2e-event', windowLabel: 'main', payload: { n: 1 }, id: result.id }]);
});

test('a flood of events reaches the page whole and in order', async () => {
  // Thousands of scripts for the page at once: the window hands them over in bounded batches, one at a time.
  await app.driver.executeScript(`
    const bridge = window.__ARDENFELL__;
    window.__flood = { seen: [], calls: 0 };
    bridge.listen('e2e-flood', (e) => window.__flood.seen.push(e.payload.n), 'main').then(() => {
      for (let n = 0; n < 3000; n++) {
        bridge.invoke('shell:event|emit', { event: 'e2e-flood', payload: { n } }).then(() => window.__flood.calls++);
      }
    });
  `);
  const flood = await waitFor(
    'every event of the flood',
    async () => {
      const state = await app.driver.executeScript('return window.__flood && { seen: window.__flood.seen, calls: window.__flood.calls };');
      return state && state.seen.length >= 3000 && state.calls === 3000 ? state : null;
    },
    60000,
  );
  assert.equal(flood.seen.length, 3000);
  assert.ok(flood.seen.every((n, i) => n === i), 'in the order they were emitted');
});

test('a frame of another origin is refused by the message handler', async () => {
  const result = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const url = arguments[0];
     let pwned = false;
     window.__ARDENFELL__.listen('pwned', () => { pwned = true; }).then(() => {
       window.addEventListener('message', (event) => {
         if (!event.data || !event.data.attack) return;
         setTimeout(() => done({ results: event.data.attack, pwned }), 1000);
       });
       const frame = document.createElement('iframe');
       frame.src = url;
       document.body.appendChild(frame);
     });`,
    `${foreign.origin}/attack.html`
  );
  assert.equal(result.pwned, false, 'the command never ran');
  const byLabel = Object.fromEntries(result.results.map((r) => [r.label, r]));
  for (const label of ['no key', 'guessed key', 'empty key', 'object message']) {
    assert.equal(byLabel[label].outcome, 'refused', `${label}: ${JSON.stringify(byLabel[label])}`);
  }
  assert.match(byLabel['guessed key'].error, /invalid invoke key/);
  assert.equal(byLabel['bridge global'].outcome, 'undefined', 'the page script is not in foreign frames');
  assert.ok(foreign.requests.includes('/attack.html'), 'frames may load other origins');
});

test('the window refuses to navigate its top page away from the interface', async () => {
  const origin = await app.pageOrigin();
  await app.driver.executeScript('window.location.href = arguments[0];', `${foreign.origin}/elsewhere.html`);
  await sleep(2000);
  assert.equal(await app.pageOrigin(), origin);
  assert.equal(await app.driver.getTitle(), 'Tollbrook Desktop App');
  // The bridge still works on the page that stayed.
  assert.equal((await app.invoke('shell:app|version')).ok, true);
});
