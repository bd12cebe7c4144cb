// The registry against simulated first-generation amplifiers on loopback, through the real WebSocket query.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AddressInfo } from 'node:net';
import { WebSocket as WsClient, WebSocketServer } from 'ws';
import { createPinia, setActivePinia } from 'pinia';
import { useAppStore } from 'src/stores/app';
import { installFakeHost } from '../../test/unit/fakeHost';
import { FirmwareHelper } from 'src/firmware/FirmwareHelper';
import type { MdnsEntry } from 'src/registry/types';

const servers: WebSocketServer[] = [];

async function amplifierEndpoint(reply: string | null): Promise<number> {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/ws' });
  await new Promise<void>((r) => server.once('listening', () => r()));
  server.on('connection', (ws) => ws.on('message', () => reply !== null && ws.send(reply)));
  servers.push(server);
  return (server.address() as AddressInfo).port;
}

function g1(label: string, port: number, props: Record<string, string> = {}): MdnsEntry {
  return {
    name: `${label} amp._mrwconnect._tcp.local.`,
    host: `${label}.local.`,
    port,
    addresses: ['127.0.0.1'],
    properties: { vendor_id: '1', software_id: '1', model_id: '3', device_class: 'amp_g1', ...props },
  };
}

let silentPort: number;
let answeringPort: number;
let oldPort: number;

beforeAll(async () => {
  // The web view's WebSocket, played by the `ws` client.
  vi.stubGlobal(
    'WebSocket',
    class extends WsClient {
      constructor(url: string) {
        super(url);
        this.on('error', () => {});
      }
    },
  );
  silentPort = await amplifierEndpoint(null);
  answeringPort = await amplifierEndpoint('{"x.DEVICE.SERIAL "A-1" x.DEVICE.FIRMWARE "1.7.0"}');
  oldPort = await amplifierEndpoint('.DEVICE.SERIAL "B-2"\n.DEVICE.FIRMWARE "1.6.1"\n');
});

afterAll(async () => {
  vi.unstubAllGlobals();
  for (const s of servers) {
    for (const c of s.clients) c.terminate();
    await new Promise<void>((r) => s.close(() => r()));
  }
});

beforeEach(async () => {
  installFakeHost().answer('shell:fs|read_file', () => btoa('x'.repeat(64)));
  setActivePinia(createPinia());
});

describe('discovery with simulated amplifiers', () => {
  it('completes amplifiers from their reply, and drops a silent one after the time limit without holding up others', async () => {
    const store = useAppStore();
    store.firmwareHelper = await FirmwareHelper.createFromFiles([{ name: 'QuelvaConnect-1.8.0.bin', path: '/fw' }]);
    const started = Date.now();
    const silent = store.addMdnsEntry(g1('silent', silentPort)).then(
      () => 'added',
      (error: Error) => error.message,
    );
    const answering = store.addMdnsEntry(g1('answering', answeringPort));
    const old = store.addMdnsEntry(g1('old', oldPort));
    const panel = store.addMdnsEntry({
      ...g1('panel', 1, { device_class: 'panel', software_id: '10023', model_id: '10001', serial: 'P' }),
    });

    await Promise.all([answering, old, panel]);
    expect(Date.now() - started).toBeLessThan(2000);
    expect(store.devices.map((d) => [d.name, d.serial, d.firmwareVersion, d.hasNewFirmware])).toEqual(
      expect.arrayContaining([
        ['answering amp', 'A-1', '1.7.0', true],
        ['old', 'B-2', '1.6.1', true], // old firmware: named by its id
        ['panel amp', 'P', '', false],
      ]),
    );
    // all three share 127.0.0.1
    expect(store.devices.every((d) => d.hasIPConflict)).toBe(true);

    expect(await silent).toMatch(/timed out/);
    expect(Date.now() - started).toBeGreaterThanOrEqual(4900);
    expect(store.devices.map((d) => d.id)).not.toContain('silent');
  }, 10_000);
});
