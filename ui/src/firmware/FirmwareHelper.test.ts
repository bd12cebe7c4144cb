import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FirmwareHelper, firmwarePrefixes, isStrictSemver } from 'src/firmware/FirmwareHelper';
import { installFakeHost, type FakeHost } from '../../test/unit/fakeHost';
import { settle } from '../../test/unit/settle';
import type { DirEntry } from 'src/host/fs';

const WARN = 4;
const DEBUG = 2;
let host: FakeHost;
const sizes = new Map<string, number>();

function file(name: string, size = 10): DirEntry {
  const path = `/opt/app/resources/firmware/${name}`;
  sizes.set(path, size);
  return { name, path };
}

beforeEach(() => {
  host = installFakeHost();
  sizes.clear();
  host.answer('shell:fs|read_file', (args) => {
    const size = sizes.get(args.path as string);
    if (size === undefined) throw `No such file or directory: ${args.path}`;
    return btoa('x'.repeat(size));
  });
});

describe('firmwarePrefixes', () => {
  it('has 23 rows in ascending software id order and no prefix begins another', () => {
    expect(firmwarePrefixes).toHaveLength(23);
    const ids = firmwarePrefixes.map(([id]) => id);
    expect([...ids].sort((a, b) => a - b)).toEqual(ids);
    for (const [a, pa] of firmwarePrefixes)
      for (const [b, pb] of firmwarePrefixes) if (a !== b) expect(pb.startsWith(pa)).toBe(false);
  });
});

describe('isStrictSemver', () => {
  it.each([
    ['1.2.0', true],
    ['2.0.0-rc.1', true],
    ['0.0.0', true],
    ['9007199254740991.0.0', true],
    ['9007199254740992.0.0', false],
    ['', false],
    ['v1.2.0', false],
    ['=1.2.0', false],
    [' 1.2.0', false],
    ['1.2.0 ', false],
    ['1.2', false],
    ['1.2.0+5', false],
    ['01.2.0', false],
    ['1.2.0-01', false],
    ['1.0.0-' + 'a'.repeat(251), false], // 257 characters
    ['1.0.0-' + 'a'.repeat(250), true], // 256 characters
  ])('%s -> %s', (text, strict) => {
    expect(isStrictSemver(text)).toBe(strict);
  });
});

describe('createFromFiles', () => {
  it.each([
    [
      ['QuelvaConnect-1.2.0.bin', 'QuelvaConnect-1.10.0.bin'],
      '1.10.0',
      ['Adding firmware entry for SWID, 1', 'Updating firmware entry for SWID, 1'],
    ],
    [['QuelvaConnect-1.10.0.bin', 'QuelvaConnect-1.2.0.bin'], '1.10.0', ['Adding firmware entry for SWID, 1']],
    [
      ['QuelvaConnect-2.0.0-rc.1.bin', 'QuelvaConnect-2.0.0.bin'],
      '2.0.0',
      ['Adding firmware entry for SWID, 1', 'Updating firmware entry for SWID, 1'],
    ],
    [['QuelvaConnect-2.0.0.bin', 'QuelvaConnect-2.0.0-rc.1.bin'], '2.0.0', ['Adding firmware entry for SWID, 1']],
    [['QuelvaConnect-2.0.0-rc.1.bin'], '2.0.0-rc.1', ['Adding firmware entry for SWID, 1']],
  ])('%j gives %s', async (names, version, debugLines) => {
    const helper = await FirmwareHelper.createFromFiles(names.map((n) => file(n)));
    await settle();
    expect(helper.firmwareEntries.get(1)?.version).toBe(version);
    expect(host.messages(DEBUG)).toEqual(debugLines);
  });

  it('keeps the listing entry and the measured size', async () => {
    const entry = file('Saltrin-3.1.4.bin', 4096);
    const helper = await FirmwareHelper.createFromFiles([entry]);
    expect(helper.firmwareEntries.get(23)).toEqual({ file: entry, version: '3.1.4', file_size: 4096 });
  });

  it.each([
    [
      'QuelvaConnect-1.2.0.BIN',
      ['Invalid extension: QuelvaConnect-1.2.0.BIN', 'Invalid firmware version: QuelvaConnect-1.2.0.BIN'],
    ],
    ['QuelvaConnect-v1.2.0.bin', ['Invalid firmware version: QuelvaConnect-v1.2.0.bin']],
    ['QuelvaConnect-1.2.bin', ['Invalid firmware version: QuelvaConnect-1.2.bin']],
    ['QuelvaConnect-1.2.0+5.bin', ['Invalid firmware version: QuelvaConnect-1.2.0+5.bin']],
    ['QuelvaConnect-01.2.0.bin', ['Invalid firmware version: QuelvaConnect-01.2.0.bin']],
    ['QuelvaConnect- 1.2.0.bin', ['Invalid firmware version: QuelvaConnect- 1.2.0.bin']],
    ['Lusmere-1.4.0.bin', ['Invalid firmware version: Lusmere-1.4.0.bin']],
    ['quelvaconnect-1.2.0.bin', []],
    ['README.txt', []],
  ])('%s is not an image; warnings %j', async (name, warnings) => {
    const helper = await FirmwareHelper.createFromFiles([file(name)]);
    await settle();
    expect(helper.firmwareEntries.size).toBe(0);
    expect(host.messages(WARN)).toEqual(warnings);
    expect(host.commands('shell:fs|read_file')).toHaveLength(0);
  });

  it('reads prefixes without a dash and keeps ids 1/10001 and 23/10023 apart', async () => {
    const helper = await FirmwareHelper.createFromFiles(
      [
        'Lusmere1.4.0.bin',
        'Pell Harrow1.4.0.bin',
        'QuelvaConnect-1.0.0.bin',
        'QuelvaPanel1-2.0.0.bin',
        'Saltrin-1.0.0.bin',
      ].map((n) => file(n)),
    );
    const versions = Object.fromEntries([...helper.firmwareEntries].map(([id, e]) => [id, e.version]));
    expect(versions).toEqual({ 11: '1.4.0', 12: '1.4.0', 1: '1.0.0', 10001: '2.0.0', 23: '1.0.0' });
    expect(helper.firmwareEntries.has(10023)).toBe(false);
  });

  it('skips entries without a name and ignores the contents of subfolders', async () => {
    const sub: DirEntry = { name: 'old', path: '/x/old', children: [file('QuelvaConnect-9.0.0.bin')] };
    const helper = await FirmwareHelper.createFromFiles([
      sub,
      { name: '', path: '/x/none' },
      file('QuelvaConnect-1.0.0.bin'),
    ]);
    expect(helper.firmwareEntries.get(1)?.version).toBe('1.0.0');
  });

  it('fails when an image cannot be read', async () => {
    await expect(
      FirmwareHelper.createFromFiles([{ name: 'QuelvaConnect-1.0.0.bin', path: '/gone' }]),
    ).rejects.toContain('/gone');
  });
});

describe('create', () => {
  it('lists resources/firmware recursively relative to the resource folder', async () => {
    host.answer('shell:path|join', (args) => (args.paths as string[]).join('/'));
    host.answer('shell:fs|read_dir', () => [file('QuelvaConnect-1.3.0.bin', 77)]);
    const helper = await FirmwareHelper.create();
    expect(host.commands('shell:path|join')).toEqual([{ paths: ['resources', 'firmware'] }]);
    expect(host.commands('shell:fs|read_dir')).toEqual([
      { path: 'resources/firmware', recursive: true, base: 'resource' },
    ]);
    expect(helper.firmwareEntries.get(1)?.file_size).toBe(77);
  });

  it('gives an empty catalogue when the folder is missing', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.answer('shell:path|join', (args) => (args.paths as string[]).join('/'));
    host.answer('shell:fs|read_dir', () => {
      throw 'No such file or directory (os error 2)';
    });
    const helper = await FirmwareHelper.create();
    expect(helper.firmwareEntries.size).toBe(0);
    expect(consoleError).toHaveBeenCalledWith('Error joining paths:', 'No such file or directory (os error 2)');
    expect(helper.getAvailableUpdate(1, '')).toBeUndefined();
    await settle();
    expect(host.messages(WARN)).toEqual(['Invalid semver "" - returning latest firmware']);
    consoleError.mockRestore();
  });

  it('gives an empty catalogue when a subfolder with an image name cannot be read', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.answer('shell:path|join', (args) => (args.paths as string[]).join('/'));
    host.answer('shell:fs|read_dir', () => [{ name: 'QuelvaConnect-1.0.0.bin', path: '/dir', children: [] }]);
    const helper = await FirmwareHelper.create();
    expect(helper.firmwareEntries.size).toBe(0);
    expect(consoleError).toHaveBeenCalledOnce();
    consoleError.mockRestore();
  });
});

describe('getAvailableUpdate', () => {
  it.each([
    [1, '1.2.0', '1.3.0', []],
    [1, '1.3.0-beta', '1.3.0', []],
    [1, '1.3.0', undefined, []],
    [1, '1.4.0', undefined, []],
    [1, '', '1.3.0', ['Invalid semver "" - returning latest firmware']],
    [1, 'v1.0', '1.3.0', ['Invalid semver "v1.0" - returning latest firmware']],
    [99, '', undefined, ['Invalid semver "" - returning latest firmware']],
    [99, '1.0.0', undefined, []],
  ])('id %i, device %j -> %s', async (id, version, offered, warnings) => {
    const helper = await FirmwareHelper.createFromFiles([file('QuelvaConnect-1.3.0.bin')]);
    expect(helper.getAvailableUpdate(id, version)?.version).toBe(offered);
    expect(helper.hasNewFirmware(id, version)).toBe(offered !== undefined);
    await settle();
    expect(host.messages(WARN)).toEqual([...warnings, ...warnings]);
  });
});
