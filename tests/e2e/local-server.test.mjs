// The local asset server of the real program against other processes of the machine: connections held open
// with the descriptor limit lowered, a request header sent a byte a second, many connections trickling their
// headers while the page makes its own requests, large request bodies, and the helper processes the program
// starts, which must inherit none of its descriptors. Discovery must survive all of it: a simulated device is
// listed again after a reload.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';
import { sleep, startApp, waitFor } from './lib/harness.mjs';
import { children, cpuTicks, inheritedFrom, memoryKiB } from './lib/process-info.mjs';
import { Devices, shutDown } from './lib/devices.mjs';
import { inNamespace, testInNamespace } from './lib/netns.mjs';
import { storeDevices, waitForInterface } from './lib/ui-page.mjs';

testInNamespace('the local server tests, in a network namespace of their own', import.meta.url);

const DEVICE = {
  id: 'stage-left', instance: 'Stage Left', host: 'stage-left.local', addresses: ['127.0.0.2'],
  txt: { vendor_id: '1', software_id: '1', model_id: '7', vendor: 'Ardenfell', model: 'Ardenfell Connect 4x600',
    serial: 'C-0001', firmware_version: '1.7.0' },
};

// One GET of `path` on a connection of its own: the status, or null when no answer came within `ms`.
function get(port, path, ms) {
  return new Promise((resolve) => {
    const request = http.get({ host: 'localhost', port, path, agent: false, timeout: ms }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    request.on('timeout', () => {
      request.destroy();
      resolve(null);
    });
    request.on('error', () => resolve(null));
  });
}

// Opens `count` connections that send nothing; they stay open until the server or closeAll() closes them.
function holdConnections(port, count) {
  const sockets = [];
  for (let i = 0; i < count; i++) {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('error', () => {});
    sockets.push(socket);
  }
  // A socket the server closes ends here too (its end is answered with ours), so `destroyed` tells.
  return { sockets, closeAll: () => sockets.forEach((s) => s.destroy()) };
}

describe('local asset server', { skip: !inNamespace() }, () => {
  let app;
  let devices;
  let pid;
  let port;

  const listed = async () => (await storeDevices(app.driver)).some((d) => d.id === DEVICE.id);

  before(async () => {
    devices = await Devices.start({ devices: [DEVICE] });
    app = await startApp();
    await waitForInterface(app);
    pid = app.appPid();
    port = Number(new URL(await app.driver.getCurrentUrl()).port);
    await waitFor('the device in the list', listed, 20000);
  });

  after(() => shutDown(app, devices));

  test('no helper process inherits a socket or a file of the program', () => {
    // The web view's network and web processes, started once the local server listened.
    const helpers = children(pid).filter((c) => c.comm.startsWith('WebKit'));
    assert.ok(helpers.length >= 2, `the web view's helpers: ${JSON.stringify(helpers)}`);
    for (const helper of helpers) {
      const leaked = inheritedFrom(pid, helper.pid);
      assert.deepEqual(leaked.map((d) => `${d.fd} ${d.target}`), [], `${helper.comm} ${helper.pid} inherited`);
    }
  });

  test('300 connections held against a limit of 256 descriptors: no spin, answers, and discovery goes on', async () => {
    execFileSync('prlimit', ['--pid', String(pid), '--nofile=256:256']);
    const held = holdConnections(port, 300);
    try {
      await sleep(2000);
      const start = cpuTicks(pid);
      await sleep(3000);
      const ticks = cpuTicks(pid) - start;
      assert.ok(ticks < 60, `the program used ${ticks} ticks of CPU in 3 s with the connections held`);
      assert.equal(await get(port, '/index.html', 5000), 200, 'a request while the connections are held');

      // A page load while they are held: the interface comes, and its browse works.
      await app.driver.navigate().refresh();
      await waitForInterface(app);
      await waitFor('the device in the list during the attack', listed, 20000);

      // The server lets go of every one of them: those it closed for room at once, the rest at the idle limit.
      await waitFor('the server to close every held connection', () => held.sockets.every((s) => s.destroyed), 25000);
    } finally {
      held.closeAll();
    }
    // And once they are gone.
    await sleep(500);
    await app.driver.navigate().refresh();
    await waitForInterface(app);
    await waitFor('the device in the list after the attack', listed, 20000);
  });

  test('a request header sent a byte a second is cut off at its deadline', async () => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('error', () => {});
    await new Promise((resolve) => socket.once('connect', resolve));
    const header = `GET /index.html HTTP/1.1\r\nHost: localhost:${port}\r\nX-Slow: ${'a'.repeat(40)}\r\n\r\n`;
    const started = Date.now();
    const closed = new Promise((resolve) => socket.once('close', () => resolve(Date.now() - started)));
    let answered = false;
    socket.on('data', () => (answered = true));
    let sent = 0;
    const timer = setInterval(() => {
      if (sent < header.length && !socket.destroyed) socket.write(header[sent++]);
    }, 1000);
    socket.write(header[sent++]);
    const took = await Promise.race([closed, sleep(20000).then(() => null)]);
    clearInterval(timer);
    socket.destroy();
    assert.ok(took !== null, 'the connection was still open after 20 s');
    assert.ok(took >= 9000 && took < 15000, `closed after ${took} ms`);
    assert.equal(answered, false);
    assert.ok(sent < header.length, 'cut off before the header was whole');
  });

  test('80 connections sending a header line a second: the page\'s own requests are answered at once', async () => {
    const slow = [];
    for (let i = 0; i < 80; i++) {
      const socket = net.connect({ host: '127.0.0.1', port });
      socket.on('error', () => {});
      let line = 0;
      socket.on('connect', () => socket.write('GET /index.html HTTP/1.1\r\n'));
      const timer = setInterval(() => {
        if (!socket.destroyed) socket.write(`X-Slow-${line++}: a\r\n`);
      }, 1000);
      socket.on('close', () => clearInterval(timer));
      slow.push({ socket, timer });
    }
    try {
      // Every place taken and the rest in the listening socket's queue, well within their request deadline.
      await sleep(2000);
      // A request of the page itself, on a connection of the web view's, then one of another client.
      let started = Date.now();
      const fetched = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        fetch('/index.html?' + Date.now(), { cache: 'no-store' })
          .then((res) => res.text().then(() => done(res.status)))
          .catch((error) => done(String(error)));
      `);
      const page = Date.now() - started;
      started = Date.now();
      const status = await get(port, '/index.html', 15000);
      const direct = Date.now() - started;
      console.log(`with 80 trickling connections: the page's fetch in ${page} ms, a GET in ${direct} ms`);
      assert.equal(fetched, 200);
      assert.equal(status, 200);
      assert.ok(page < 1000, `the page's fetch was answered after ${page} ms`);
      assert.ok(direct < 1000, `a GET was answered after ${direct} ms`);
    } finally {
      for (const { socket, timer } of slow) {
        clearInterval(timer);
        socket.destroy();
      }
    }
  });

  test('request bodies are bounded: 64 connections with 16 MiB each leave the memory as it was', async () => {
    const body = Buffer.alloc(16 * 1024 * 1024, 0x61);
    // The peak is what counts (a body is let go once answered): it starts again from the current size.
    fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    const before = memoryKiB(pid, 'VmHWM');
    const answered = await Promise.all(
      Array.from({ length: 64 }, () =>
        new Promise((resolve) => {
          let reply = '';
          const socket = net.connect({ host: '127.0.0.1', port }, () => {
            socket.write(`POST /index.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: ${body.length}\r\n\r\n`);
            socket.write(body);
          });
          socket.on('data', (chunk) => (reply += chunk));
          socket.on('error', () => {});
          socket.on('close', () => resolve(reply.startsWith('HTTP/1.1 200')));
          socket.setTimeout(30000, () => socket.destroy());
        })
      )
    );
    const grownMiB = (memoryKiB(pid, 'VmHWM') - before) / 1024;
    assert.ok(grownMiB < 64, `the program's peak grew by ${grownMiB.toFixed(0)} MiB`);
    assert.equal(answered.filter(Boolean).length, 0, 'oversized bodies are not read to their end and answered');
    assert.equal(await get(port, '/index.html', 5000), 200);
  });
});
