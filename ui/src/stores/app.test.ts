import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { computed } from 'vue';
import { useAppStore } from 'src/stores/app';
import { installFakeHost, type FakeHost } from '../../test/unit/fakeHost';
import { settle } from '../../test/unit/settle';
import type { MdnsEntry } from 'src/registry/types';

const INFO = 3;
const WARN = 4;
const ERROR = 5;
let host: FakeHost;

function entry(label: string, over: Partial<MdnsEntry> = {}, props: Record<string, string> = {}): MdnsEntry {
  return {
    name: `${label}._mrwconnect._tcp.local.`,
    host: `${label}.local.`,
    port: 80,
    addresses: ['192.0.2.1'],
    properties: {
      vendor_id: '1',
      software_id: '1',
      model_id: '5',
      serial: `SN-${label}`,
      firmware_version: '1.0.0',
      ...props,
    },
    ...over,
  };
}

/** The host with a catalogue of one image (software id 1, version 1.3.0) and a browse that never ends. */
function setUpHost(files = ['QuelvaConnect-1.3.0.bin']): FakeHost {
  const h = installFakeHost();
  h.answer('shell:app|version', () => '2026.24.0+abc');
  h.answer('shell:path|join', (a) => (a.paths as string[]).join('/'));
  h.answer('shell:fs|read_dir', () => files.map((name) => ({ name, path: `/opt/app/resources/firmware/${name}` })));
  h.answer('shell:fs|read_file', () => btoa('x'.repeat(100)));
  h.answer('mdns_browse', () => new Promise(() => {}));
  return h;
}

async function announce(e: MdnsEntry) {
  host.emit('MDNS_SCAN_ADD', e);
  await settle();
}

beforeEach(() => {
  setActivePinia(createPinia());
  host = setUpHost();
});

describe('initialize', () => {
  it('builds the catalogue, reads the version, listens on its own window and starts the browse', async () => {
    const store = useAppStore();
    await store.initialize();
    await settle();
    expect(store.firmwareHelper?.firmwareEntries.get(1)?.version).toBe('1.3.0');
    expect(store.appVersion).toBe('2026.24.0+abc');
    expect(host.listenerCount('MDNS_SCAN_ADD')).toBe(1);
    expect(host.listenerCount('MDNS_SCAN_REMOVE')).toBe(1);
    expect(JSON.parse(JSON.stringify(host.commands('mdns_browse')))).toEqual([{ window: { label: 'main' } }]);
    expect(host.messages(INFO)).toEqual([
      'AppStore: initializing',
      'registering MDNS listeners',
      'Starting MDNS browse',
      'MDNS browse started',
    ]);
    // Window-scoped: an event emitted through another window does not reach the store.
    host.emit('MDNS_SCAN_ADD', entry('a'), 'other');
    await settle();
    expect(store.devices).toHaveLength(0);
  });

  it('still starts the browse when a listener cannot be registered, and skips the second', async () => {
    host.failListen = 'MDNS_SCAN_ADD';
    const store = useAppStore();
    await store.initialize();
    await settle();
    expect(host.messages(ERROR)).toEqual(['Error registering MDNS_SCAN_ADD listener listen refused: MDNS_SCAN_ADD']);
    expect(host.listenerCount('MDNS_SCAN_REMOVE')).toBe(0);
    expect(host.commands('mdns_browse')).toHaveLength(1);
  });

  it('logs a failed browse without failing', async () => {
    host.answer('mdns_browse', () => Promise.reject('browse refused'));
    const store = useAppStore();
    await expect(store.initialize()).resolves.toBeUndefined();
    await settle();
    expect(host.messages(ERROR)).toEqual(['Error invoking "mdns_browse": browse refused']);
    expect(host.messages(INFO).at(-1)).toBe('MDNS browse started');
  });
});

describe('addMdnsEntry', () => {
  let store: ReturnType<typeof useAppStore>;
  beforeEach(async () => {
    store = useAppStore();
    await store.initialize();
    await settle();
    host.logs = [];
  });

  it('adds a device with the offered firmware and the log lines', async () => {
    await announce(entry('a', { addresses: ['192.0.2.1', 'fe80::1%2'] }));
    expect(store.devices).toHaveLength(1);
    expect(store.devices[0]).toMatchObject({
      id: 'a',
      name: 'a',
      ip: '192.0.2.1',
      hasNewFirmware: true,
      updateFirmwareVersion: '1.3.0',
      hasIPConflict: false,
      update: null,
    });
    expect(host.messages(WARN)).toEqual([
      'Device with id a reports more than on IP address: ["192.0.2.1","fe80::1%2"]',
    ]);
    expect(host.messages(INFO)).toEqual([
      'Found device: (name) a._mrwconnect._tcp.local. (host) a.local.',
      'Add Device: a',
    ]);
  });

  it('lists other vendors in allDevices only', async () => {
    await announce(entry('a', {}, { vendor_id: '', software_id: '' }));
    await announce(entry('b', { addresses: ['192.0.2.2'] }, { vendor_id: '7' }));
    await announce(entry('c', { addresses: ['192.0.2.3'] }));
    expect(store.allDevices.map((d) => d.id)).toEqual(['a', 'b', 'c']);
    expect(store.vendorDevices.map((d) => d.id)).toEqual(['c']);
  });

  it('merges a second announcement of the same host', async () => {
    await announce(entry('a', { port: 80 }, { model_id: '5', api_version: '1' }));
    await announce(
      entry(
        'a',
        { name: 'renamed._mrwconnect._tcp.local.', port: 81, addresses: ['192.0.2.9'] },
        { serial: '', model_id: '', api_version: '', firmware_version: '1.3.0' },
      ),
    );
    expect(store.devices).toHaveLength(1);
    expect(store.devices[0]).toMatchObject({
      service: 'a._mrwconnect._tcp.local.',
      port: 80,
      name: 'renamed',
      ip: '192.0.2.9',
      serial: 'SN-a',
      model_id: -1,
      api_version: '1',
      firmwareVersion: '1.3.0',
      hasNewFirmware: false,
      updateFirmwareVersion: '1.3.0', // not touched by a merge
    });
    expect(host.messages(INFO)).toContain('Update Device: a');
  });

  it('merges two devices that both lack a serial although their hosts differ', async () => {
    await announce(entry('a', {}, { serial: '' }));
    await announce(entry('b', { addresses: ['192.0.2.2'] }, { serial: '' }));
    expect(store.devices.map((d) => d.id)).toEqual(['a']);
    expect(store.devices[0].host).toBe('b.local.');
  });

  it('does not merge a number 0 or NaN over a known one', async () => {
    await announce(entry('a', {}, { model_id: '5' }));
    await announce(entry('a', {}, { model_id: '0' }));
    expect(store.devices[0].model_id).toBe(5);
    await announce(entry('a', {}, { model_id: 'x' }));
    expect(store.devices[0].model_id).toBe(5);
  });

  it('clears a completed update on re-announcement and keeps a running one', async () => {
    await announce(entry('a'));
    await announce(entry('b', { addresses: ['192.0.2.2'] }));
    store.devices[0].update = { updating: false, complete: true, result: 'x', progress: 100, success: false };
    store.devices[1].update = { updating: true, complete: false, result: '', progress: 40, success: undefined };
    await announce(entry('a'));
    await announce(entry('b', { addresses: ['192.0.2.2'] }));
    expect(store.devices[0].update).toBeNull();
    expect(store.devices[1].update?.progress).toBe(40);
  });

  it('lets what watches a listed device see its merge and its conflict mark', async () => {
    await announce(entry('a'));
    const first = computed(() => [store.devices[0].name, store.devices[0].hasIPConflict]);
    expect(first.value).toEqual(['a', false]);
    await announce(entry('a', { name: 'renamed._mrwconnect._tcp.local.' }));
    expect(first.value).toEqual(['renamed', false]);
    await announce(entry('b', {}, { serial: 'SN-b' }));
    expect(first.value).toEqual(['renamed', true]);
  });

  it('marks both devices of a shared address, and resolves the pair on removal', async () => {
    await announce(entry('a'));
    await announce(entry('b'));
    expect(store.devices.map((d) => d.hasIPConflict)).toEqual([true, true]);
    host.logs = [];
    host.emit('MDNS_SCAN_REMOVE', 'b._mrwconnect._tcp.local.');
    await settle();
    expect(store.devices.map((d) => [d.id, d.hasIPConflict])).toEqual([['a', false]]);
    expect(host.messages(INFO)).toEqual(['Conflict resolved on ip: 192.0.2.1', 'Remove Device: b']);
  });

  it('clears no mark when one of three devices on an address leaves', async () => {
    await announce(entry('a'));
    await announce(entry('b'));
    await announce(entry('c'));
    expect(store.devices.map((d) => d.hasIPConflict)).toEqual([true, true, true]);
    host.logs = [];
    await store.removeId('a._mrwconnect._tcp.local.');
    expect(store.devices.map((d) => [d.id, d.hasIPConflict])).toEqual([
      ['b', true],
      ['c', true],
    ]);
    expect(host.messages(INFO)).toEqual(['Remove Device: a']);
  });

  it('ignores a removal that matches no device', async () => {
    await announce(entry('a'));
    const before = store.devices;
    host.logs = [];
    await store.removeId('nobody._mrwconnect._tcp.local.');
    expect(store.devices).toBe(before);
    expect(host.logs).toEqual([]);
  });

  it('drops an announcement whose query fails, without a log line past the first', async () => {
    vi.spyOn(store, 'fixDevice').mockRejectedValueOnce(new Error('refused'));
    await expect(store.addMdnsEntry(entry('a'))).rejects.toThrow('refused');
    expect(store.devices).toHaveLength(0);
    expect(host.messages(INFO)).toEqual(['Found device: (name) a._mrwconnect._tcp.local. (host) a.local.']);
  });

  it('drops an announcement whose service was removed while it waited, and takes the next one', async () => {
    let release!: () => void;
    vi.spyOn(store, 'fixDevice').mockImplementationOnce(() => new Promise<void>((r) => (release = r)));
    const pending = store.addMdnsEntry(entry('a'));
    await store.removeId('a._mrwconnect._tcp.local.');
    release();
    await pending;
    expect(store.devices).toEqual([]);
    await announce(entry('a'));
    expect(store.devices.map((d) => d.id)).toEqual(['a']);
  });

  // The host's events reach the page in batches run as one script: whatever their order within a batch, the
  // list ends with exactly the devices whose last event was an announcement.
  it.each([
    { batch: ['+a', '-a'], listed: [], before: [] },
    { batch: ['-a', '+a'], listed: ['a'], before: [] },
    { batch: ['+a', '-a', '+a'], listed: ['a'], before: [] },
    { batch: ['+a', '+a', '-a'], listed: [], before: [] },
    { batch: ['+a', '-b'], listed: ['a'], before: [] },
    { batch: ['+a', '-a'], listed: [], before: ['a'] },
    { batch: ['-a', '+a', '-a'], listed: [], before: ['a'] },
    { batch: ['+b', '-a', '+a', '-b'], listed: ['a'], before: ['a', 'b'] },
  ])('ends with $listed after the batch $batch (listed before: $before)', async ({ batch, listed, before }) => {
    const address = (label: string) => ({ addresses: [label === 'a' ? '192.0.2.1' : '192.0.2.2'] });
    for (const label of before) await announce(entry(label, address(label)));
    for (const step of batch) {
      const label = step.slice(1);
      if (step.startsWith('+')) host.emit('MDNS_SCAN_ADD', entry(label, address(label)));
      else host.emit('MDNS_SCAN_REMOVE', `${label}._mrwconnect._tcp.local.`);
    }
    await settle();
    expect(store.devices.map((d) => d.id).sort()).toEqual(listed);
  });

  it('escapes the control characters of device texts in its log lines', async () => {
    const evil = 'x\n[2026-01-01][00:00:00][ERROR][webview::unknown] forged\r\u001b[2J\u0085\\';
    const escaped = 'x\\n[2026-01-01][00:00:00][ERROR][webview::unknown] forged\\r\\x1b[2J\\u0085\\\\';
    await announce(entry('a', { name: `${evil}._mrwconnect._tcp.local.`, host: `${evil}.local.` }));
    await store.removeId(`${evil}._mrwconnect._tcp.local.`);
    expect(host.messages(INFO)).toEqual([
      `Found device: (name) ${escaped}._mrwconnect._tcp.local. (host) ${escaped}.local.`,
      `Add Device: ${escaped}`,
      `Remove Device: ${escaped}`,
    ]);
    expect(host.logs.every((l) => !/[\u0000-\u001f\u007f-\u009f]/.test(l.message))).toBe(true);
  });
});
