import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useAppStore } from 'src/stores/app';
import { installFakeHost, type FakeHost } from '../../test/unit/fakeHost';
import { settle } from '../../test/unit/settle';
import { FirmwareHelper } from 'src/firmware/FirmwareHelper';
import { deviceFromEntry } from 'src/registry/device';
import type { Device } from 'src/registry/types';
import { progressPercent, slices } from 'src/stores/updateRules';

const IMAGE = '/opt/app/resources/firmware/QuelvaConnect-1.3.0.bin';
const IMAGE_SIZE = 1_000_000;

interface PendingUpload {
  args: { id: number; url: string; filePath: string; headers: Record<string, string> };
  resolve(body: string): void;
  reject(text: string): void;
}

let host: FakeHost;
let uploads: PendingUpload[];
let store: ReturnType<typeof useAppStore>;

function addDevice(n: number, over: Partial<Device> = {}): Device {
  const d = deviceFromEntry({
    name: `amp${n}._mrwconnect._tcp.local.`,
    host: `amp${n}.local.`,
    port: 80,
    addresses: [`192.0.2.${n}`],
    properties: { vendor_id: '1', software_id: '1', model_id: '5', serial: `S${n}`, firmware_version: '1.0.0' },
  });
  Object.assign(d, { hasNewFirmware: true, updateFirmwareVersion: '1.3.0' }, over);
  store._addDevice(d);
  return store.devices[store.devices.length - 1];
}

function progress(id: number, total: number) {
  host.emit('upload://progress', { id, progress: 1, total });
}

// One host for the whole file, as for a page: the upload module keeps its progress listener for the page's life.
beforeAll(() => {
  host = installFakeHost();
});

beforeEach(async () => {
  setActivePinia(createPinia());
  host.invoke.mockClear();
  host.logs = [];
  uploads = [];
  host.answer(
    'plugin:upload|upload',
    (args) => new Promise((resolve, reject) => uploads.push({ args: args as PendingUpload['args'], resolve, reject })),
  );
  // The image is read in ranges; the host answers fewer bytes at its end.
  host.answer('shell:fs|read_file', (args) => {
    const offset = (args.offset as number | undefined) ?? 0;
    const length = (args.length as number | undefined) ?? IMAGE_SIZE;
    return btoa('x'.repeat(Math.max(0, Math.min(length, IMAGE_SIZE - offset))));
  });
  store = useAppStore();
  store.firmwareHelper = await FirmwareHelper.createFromFiles([{ name: 'QuelvaConnect-1.3.0.bin', path: IMAGE }]);
});

describe('progressPercent', () => {
  it.each([
    [0, 0],
    [4_999, 0],
    [5_000, 1],
    [994_999, 99],
    [995_000, 100],
    [1_000_000, 100],
  ])('%i of 1,000,000 bytes is %i%%', (total, percent) => {
    expect(progressPercent(total, IMAGE_SIZE)).toBe(percent);
  });
});

describe('updateFirmware', () => {
  it('sends the image with its arguments and follows the progress events', async () => {
    const device = addDevice(20);
    const running = store.updateFirmware(device);
    await settle();
    expect(uploads).toHaveLength(1);
    const { args } = uploads[0];
    expect(Object.keys(args)).toEqual(['id', 'url', 'filePath', 'headers']);
    expect(Number.isInteger(args.id) && args.id >= 0 && args.id <= 0xffffffff).toBe(true);
    expect(args).toMatchObject({
      url: 'http://192.0.2.20:80/api/firmware',
      filePath: IMAGE,
      headers: { 'Content-Type': 'application/octet-stream' },
    });
    expect(device.update).toEqual({
      updating: true,
      complete: false,
      result: '',
      progress: undefined,
      success: undefined,
    });

    for (const [total, percent] of [
      [5_000, 1],
      [994_999, 99],
      [995_000, 100],
    ]) {
      progress(args.id, total);
      expect(device.update?.progress).toBe(percent);
    }
    progress(args.id + 1, 10); // someone else's upload
    expect(device.update?.progress).toBe(100);

    uploads[0].resolve('');
    await running;
    expect(device.update).toEqual({ updating: false, complete: true, result: '', progress: 100, success: true });
    expect(device).toMatchObject({ firmwareVersion: '1.3.0', hasNewFirmware: false, updateFirmwareVersion: '' });
    expect(host.messages(3)).toEqual([
      'Add Device: amp20',
      'updateFirmware: amp20',
      `update firmware: amp20 192.0.2.20:80 ${IMAGE}`,
      'updateFirmware: id=amp20',
    ]);
  });

  it('records a refused upload and logs the host text', async () => {
    const device = addDevice(1);
    const running = store.updateFirmware(device);
    await settle();
    uploads[0].reject('request failed with status code 500: busy');
    await expect(running).resolves.toBeUndefined();
    expect(device.update).toMatchObject({
      updating: false,
      complete: true,
      success: false,
      result: 'An error occured during device update',
    });
    expect(device).toMatchObject({ firmwareVersion: '1.0.0', hasNewFirmware: true, updateFirmwareVersion: '1.3.0' });
    await settle();
    expect(host.messages(5)).toEqual(['upload error: request failed with status code 500: busy']);
  });

  it('puts an IPv6 address in brackets', async () => {
    const device = addDevice(2, { ip: 'fe80::1', port: 80 });
    void store.updateFirmware(device);
    await settle();
    expect(uploads[0].args.url).toBe('http://[fe80::1]:80/api/firmware');
  });

  it('ignores a second click while the upload runs', async () => {
    const device = addDevice(3);
    void store.updateFirmware(device);
    await settle();
    const record = device.update;
    await store.updateFirmware(device);
    await settle();
    expect(uploads).toHaveLength(1);
    expect(device.update).toBe(record);
    expect(host.messages(3).filter((m) => m.startsWith('updateFirmware:'))).toHaveLength(1);
  });

  it('fails with "No new firmware found" and leaves the record alone', async () => {
    const device = addDevice(4, { firmwareVersion: '1.3.0', update: null });
    await expect(store.updateFirmware(device)).rejects.toThrow('No new firmware found');
    expect(device.update).toBeNull();
    await settle();
    expect(host.messages(5)).toEqual(['No new firmware found']);
  });

  it('uses one progress listener for every upload of the page', async () => {
    const a = addDevice(5);
    const b = addDevice(6);
    void store.updateFirmware(a);
    void store.updateFirmware(b);
    await settle();
    expect(host.listenerCount('upload://progress')).toBe(1);
    progress(uploads[1].args.id, 500_000);
    expect([a.update?.progress, b.update?.progress]).toEqual([undefined, 50]);
  });
});

describe('updateAll', () => {
  it('runs 45 devices in slices of 20, 20 and 5, each after the slowest of the one before', async () => {
    for (let n = 1; n <= 45; n++) addDevice(n);
    const all = store.updateAll();
    await settle();
    expect(uploads).toHaveLength(20);
    expect(store.devices.slice(0, 20).every((d) => d.update?.updating)).toBe(true);
    expect(store.devices[20].update).toBeNull();

    uploads.slice(0, 19).forEach((u) => u.resolve(''));
    await settle();
    expect(uploads).toHaveLength(20); // the slowest of the first slice still runs
    uploads[19].reject('timeout');
    await settle();
    expect(uploads).toHaveLength(40);
    uploads.slice(20).forEach((u) => u.resolve(''));
    await settle();
    expect(uploads).toHaveLength(45);
    uploads.slice(40).forEach((u) => u.resolve(''));
    await all;
    expect(uploads.map((u) => u.args.url)).toEqual(store.devices.map((d) => `http://${d.ip}:80/api/firmware`));
    expect(new Set(uploads.map((u) => u.args.id)).size).toBe(45);
  });

  it('leaves out conflicts, running and up-to-date devices, and other vendors; takes failed ones again', async () => {
    addDevice(1, { hasIPConflict: true });
    addDevice(2).update = { updating: true, complete: false, result: '' };
    addDevice(3, { hasNewFirmware: false });
    addDevice(4, { vendor_id: 7 });
    const failed = addDevice(5);
    failed.update = {
      updating: false,
      complete: true,
      result: 'An error occured during device update',
      success: false,
    };
    const fresh = addDevice(6);
    const all = store.updateAll();
    await settle();
    expect(uploads.map((u) => u.args.url)).toEqual([
      `http://${failed.ip}:80/api/firmware`,
      `http://${fresh.ip}:80/api/firmware`,
    ]);
    uploads.forEach((u) => u.resolve(''));
    await all;
  });

  it('stops before the next slice when a device has no image, letting its slice finish', async () => {
    store.updateBatchSize = 2;
    const stale = addDevice(1, { firmwareVersion: '1.3.0' }); // claims new firmware, the catalogue has nothing newer
    const other = addDevice(2);
    addDevice(3);
    const all = store.updateAll();
    await expect(all).rejects.toThrow('No new firmware found');
    expect(stale.update).toBeNull();
    expect(other.update?.updating).toBe(true);
    uploads[0].resolve('');
    await settle();
    expect(other.update?.success).toBe(true);
    expect(uploads).toHaveLength(1);
    expect(store.devices[2].update).toBeNull();
  });
});

describe('slices', () => {
  it('cuts consecutive slices, the last shorter', () => {
    expect(slices([1, 2, 3, 4, 5], 2)).toEqual([[1, 2], [3, 4], [5]]);
    expect(slices([], 20)).toEqual([]);
  });
});
