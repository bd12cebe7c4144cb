import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import net from 'node:net';
import { WebSocket as WsClient, WebSocketServer } from 'ws';
import { deviceFromEntry } from 'src/registry/device';
import {
  DEVICE_QUERY,
  fixDevice,
  isOldAmpFirmware,
  queryAddress,
  websocketQuery,
  type QuerySocket,
} from 'src/registry/websocketQuery';
import type { Device } from 'src/registry/types';
import { installFakeHost, type FakeHost } from '../../test/unit/fakeHost';
import { settle } from '../../test/unit/settle';

// The `ws` client stands in for the web view's WebSocket.
const createSocket = vi.fn((url: string) => {
  const socket = new WsClient(url);
  socket.on('error', () => {}); // errors arrive through onerror as well
  return socket as unknown as QuerySocket;
});

interface FakeDevice {
  port: number;
  received: string[];
  close(): Promise<void>;
}

/** A first-generation amplifier's query endpoint answering each request with `reply` (or staying silent). */
async function startDevice(reply: ((ws: import('ws').WebSocket) => void) | string | null): Promise<FakeDevice> {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/ws' });
  await new Promise<void>((r) => server.once('listening', () => r()));
  const received: string[] = [];
  server.on('connection', (ws) => {
    ws.on('message', (data, isBinary) => {
      received.push(isBinary ? '<binary>' : data.toString());
      if (typeof reply === 'string') ws.send(reply);
      else if (reply) reply(ws);
    });
  });
  return {
    port: (server.address() as net.AddressInfo).port,
    received,
    close: () =>
      new Promise<void>((r) => {
        for (const c of server.clients) c.terminate();
        server.close(() => r());
      }),
  };
}

function amp(props: Record<string, string>, port: number, name = 'Amp 1._mrwconnect._tcp.local.'): Device {
  return deviceFromEntry({
    name,
    host: 'amp-1.local.',
    port,
    addresses: ['127.0.0.1'],
    properties: { device_class: 'amp_g1', ...props },
  });
}

const REPLY = 'x.DEVICE.SERIAL "SN-42"\ny.DEVICE.FIRMWARE "1.7.0"\n';
let host: FakeHost;
const devices: FakeDevice[] = [];
beforeEach(() => {
  host = installFakeHost();
  createSocket.mockClear();
});
afterEach(async () => {
  while (devices.length) await devices.pop()!.close();
});
async function device(reply: Parameters<typeof startDevice>[0]) {
  const d = await startDevice(reply);
  devices.push(d);
  return d;
}

describe('websocketQuery', () => {
  it('sends the request once and gives the first message only', async () => {
    const d = await device((ws) => {
      ws.send('first');
      ws.send('second');
    });
    await expect(websocketQuery('127.0.0.1', d.port, DEVICE_QUERY, { createSocket })).resolves.toBe('first');
    expect(d.received).toEqual(['GET *.DEVICE.*\n']);
    expect(DEVICE_QUERY).toHaveLength(15);
  });

  it('brackets IPv6 addresses', () => {
    expect(queryAddress('fe80::1', 80)).toBe('ws://[fe80::1]:80/ws');
    expect(queryAddress('192.0.2.7', 8080)).toBe('ws://192.0.2.7:8080/ws');
  });

  it('fails on a refused connection', async () => {
    const probe = net.createServer();
    await new Promise<void>((r) => probe.listen(0, '127.0.0.1', () => r()));
    const port = (probe.address() as net.AddressInfo).port;
    await new Promise<void>((r) => probe.close(() => r()));
    await expect(websocketQuery('127.0.0.1', port, DEVICE_QUERY, { createSocket })).rejects.toThrow(/failed/);
  });

  it('fails when the client refuses the address', async () => {
    const refuse = () => {
      throw new SyntaxError('invalid URL');
    };
    await expect(websocketQuery('fe80::1%12', 80, DEVICE_QUERY, { createSocket: refuse })).rejects.toThrow(
      'invalid URL',
    );
  });

  it('fails when the device closes without replying', async () => {
    const d = await device((ws) => ws.close());
    await expect(websocketQuery('127.0.0.1', d.port, DEVICE_QUERY, { createSocket })).rejects.toThrow(
      /without a reply/,
    );
  });

  it('fails after the time limit when the device never replies', async () => {
    const d = await device(null);
    const started = Date.now();
    await expect(websocketQuery('127.0.0.1', d.port, DEVICE_QUERY, { createSocket, timeLimitMs: 150 })).rejects.toThrow(
      /reply timed out/,
    );
    expect(Date.now() - started).toBeGreaterThanOrEqual(140);
  });

  it('fails after the time limit when the handshake never completes', async () => {
    const sockets: net.Socket[] = [];
    const mute = net.createServer((s) => sockets.push(s));
    await new Promise<void>((r) => mute.listen(0, '127.0.0.1', () => r()));
    const port = (mute.address() as net.AddressInfo).port;
    await expect(websocketQuery('127.0.0.1', port, DEVICE_QUERY, { createSocket, timeLimitMs: 150 })).rejects.toThrow(
      /opening timed out/,
    );
    sockets.forEach((s) => s.destroy());
    await new Promise<void>((r) => mute.close(() => r()));
  });

  it('a silent device does not hold up another query', async () => {
    const silent = await device(null);
    const talkative = await device('hello');
    const slow = websocketQuery('127.0.0.1', silent.port, DEVICE_QUERY, { createSocket, timeLimitMs: 300 });
    await expect(websocketQuery('127.0.0.1', talkative.port, DEVICE_QUERY, { createSocket })).resolves.toBe('hello');
    await expect(slow).rejects.toThrow();
  });
});

describe('isOldAmpFirmware', () => {
  it.each([
    ['1.6.1', true],
    ['1.6.2-beta', true],
    ['1.6.2-rc', true],
    [' v1.6.1 ', true],
    ['1.6.2-rc.1', false],
    ['1.6.2', false],
    ['1.7.0', false],
    ['1.6', false],
    ['abc', false],
  ])('%j -> %s', (version, old) => {
    expect(isOldAmpFirmware(version)).toBe(old);
  });
});

describe('fixDevice', () => {
  it('opens no connection when TXT carries both values', async () => {
    const d = amp({ serial: 'S', firmware_version: '1.6.1' }, 1);
    await fixDevice(d, { createSocket });
    expect(createSocket).not.toHaveBeenCalled();
    expect(d.name).toBe('amp-1'); // old firmware: named by id
  });

  it('fills only the empty fields, and logs each one', async () => {
    const dev = await device(REPLY);
    const d = amp({ serial: 'FROM-TXT' }, dev.port);
    await fixDevice(d, { createSocket });
    expect(d.serial).toBe('FROM-TXT');
    expect(d.firmwareVersion).toBe('1.7.0');
    expect(d.name).toBe('Amp 1');
    await settle();
    expect(host.messages(2)).toEqual(['Update[amp-1]: fwver=1.7.0']);
  });

  it('queries a MrwAmpControl of any class', async () => {
    const dev = await device(REPLY);
    const d = amp({ device_class: 'whatever', device_type: 'MrwAmpControl' }, dev.port);
    await fixDevice(d, { createSocket });
    expect([d.serial, d.firmwareVersion]).toEqual(['SN-42', '1.7.0']);
    await settle();
    expect(host.messages(2)).toEqual(['Update[amp-1]: serial=SN-42', 'Update[amp-1]: fwver=1.7.0']);
  });

  it.each([
    ['past empty quotes', '.DEVICE.SERIAL "" .DEVICE.SERIAL "B2"', 'B2'],
    ['a value across lines', '.DEVICE.SERIAL "A\nB"', 'A\nB'],
    ['the first match', '.DEVICE.SERIAL "ONE" .DEVICE.SERIAL "TWO"', 'ONE'],
    ['any characters around DEVICE', '#DEVICE/SERIAL "Q"', 'Q'],
    ['not a line break before DEVICE', '\nDEVICE.SERIAL "Q"', ''],
    ['no blank before the quote', '.DEVICE.SERIAL"Q"', ''],
  ])('serial pattern: %s', async (_label, reply, serial) => {
    const dev = await device(reply);
    const d = amp({ firmware_version: '2.0.0' }, dev.port);
    await fixDevice(d, { createSocket });
    expect(d.serial).toBe(serial);
  });

  it('keeps an empty firmware and the instance name when the reply lacks the marker', async () => {
    const dev = await device('.DEVICE.SERIAL "S"');
    const d = amp({}, dev.port);
    await fixDevice(d, { createSocket });
    expect([d.serial, d.firmwareVersion, d.name]).toEqual(['S', '', 'Amp 1']);
  });

  it('takes nothing from a binary reply', async () => {
    const dev = await device((ws) => ws.send(Buffer.from(REPLY)));
    const d = amp({}, dev.port);
    await fixDevice(d, { createSocket });
    expect([d.serial, d.firmwareVersion]).toEqual(['', '']);
  });

  it.each([
    ['1.6.1', 'amp-1'],
    ['1.6.2', 'Amp 1'],
    ['not-a-version', 'Amp 1'],
  ])('firmware %s names the amplifier %j', async (firmware, name) => {
    const d = amp({ serial: 'S', firmware_version: firmware }, 1);
    await fixDevice(d, { createSocket });
    expect(d.name).toBe(name);
  });

  it('names a device without an instance name by its host', async () => {
    const d = deviceFromEntry({
      name: '._mrwconnect._tcp.local.',
      host: 'panel.local.',
      port: 1,
      addresses: ['127.0.0.1'],
      properties: {},
    });
    await fixDevice(d, { createSocket });
    expect(d.name).toBe('panel.local.');
    expect(createSocket).not.toHaveBeenCalled();
  });

  it('fails when the query fails', async () => {
    const d = amp({}, 1);
    d.ip = 'fe80::1%3';
    await expect(fixDevice(d, { createSocket })).rejects.toThrow();
  });
});
