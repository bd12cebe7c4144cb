import { describe, expect, it } from 'vitest';
import { deviceFromEntry } from 'src/registry/device';
import {
  deviceIdFromHost,
  isAmpG1,
  serviceInstanceName,
  shortModelName,
  txtNumber,
  txtString,
  urlHostFromIp,
} from 'src/registry/txt';
import type { MdnsEntry } from 'src/registry/types';

function entry(properties: Record<string, string>, over: Partial<MdnsEntry> = {}): MdnsEntry {
  return {
    name: 'Amp 1._mrwconnect._tcp.local.',
    host: 'amp-1.local.',
    port: 80,
    addresses: ['192.0.2.10'],
    properties,
    ...over,
  };
}

describe('names', () => {
  it.each([
    ['Amp 1._mrwconnect._tcp.local.', 'Amp 1'],
    ['Other._http._tcp.local.', 'Other._http._tcp.local.'],
    ['._mrwconnect._tcp.local.', ''],
    ['a._mrwconnect.b._mrwconnect._tcp.local.', 'a'],
  ])('serviceInstanceName(%j) = %j', (name, expected) => {
    expect(serviceInstanceName({ name })).toBe(expected);
  });

  it.each([
    ['amp-1.local.', 'amp-1'],
    ['amp-1', 'amp-1'],
    ['amp.local.x.local.', 'ampx.local.'],
    ['amp-1.local', 'amp-1.local'],
  ])('deviceIdFromHost(%j) = %j', (host, expected) => {
    expect(deviceIdFromHost({ host })).toBe(expected);
  });

  it.each([
    ['Ardenfell Connect 8', 'ARc8'],
    ['Ardenfell Connect ', 'ARc'],
    ['Ardenfell Connect', 'Ardenfell Connect'],
    ['Ardenfell Connectx 8', 'Ardenfell Connectx 8'],
    ['X Ardenfell Connect 8', 'X Ardenfell Connect 8'],
  ])('shortModelName(%j) = %j', (model, expected) => {
    expect(shortModelName(model)).toBe(expected);
  });

  it('isAmpG1 by device class or device type', () => {
    expect(isAmpG1({ device_class: 'amp_g1', device_type: '' })).toBe(true);
    expect(isAmpG1({ device_class: 'panel', device_type: 'MrwAmpControl' })).toBe(true);
    expect(isAmpG1({ device_class: 'amp_g2', device_type: 'Other' })).toBe(false);
  });

  it('urlHostFromIp brackets IPv6 only', () => {
    expect(urlHostFromIp('192.168.1.20')).toBe('192.168.1.20');
    expect(urlHostFromIp('fe80::1%12')).toBe('[fe80::1%12]');
  });
});

describe('txtString / txtNumber', () => {
  it.each([
    ['42', 42],
    [' 42 ', 42],
    ['-3.5e2', -350],
    ['0x1F', 31],
    ['0o17', 15],
    ['0b101', 5],
    ['Infinity', Infinity],
    ['   ', 0],
    ['12abc', NaN],
    ['-0x10', NaN],
  ])('txtNumber(%j) = %s', (text, expected) => {
    expect(txtNumber(entry({ k: text }), 'k')).toBe(expected);
  });

  it('absent or empty keys', () => {
    expect(txtNumber(entry({ k: '' }), 'k')).toBe(-1);
    expect(txtNumber(entry({}), 'k')).toBe(-1);
    expect(txtString(entry({}), 'k')).toBe('');
    expect(txtString(entry({}), 'constructor')).toBe('');
    expect(txtString(entry({ k: 'v' }), 'k')).toBe('v');
  });
});

describe('deviceFromEntry', () => {
  it('keeps the record fields in their declared order', () => {
    expect(Object.keys(deviceFromEntry(entry({})))).toEqual([
      'id',
      'name',
      'service',
      'host',
      'ip',
      'port',
      'software_id',
      'vendor_id',
      'model_id',
      'vendor',
      'model',
      'device_class',
      'device_type',
      'api_version',
      'serial',
      'firmwareVersion',
      'hasNewFirmware',
      'updateFirmwareVersion',
      'hasIPConflict',
      'lastSeen',
      'update',
    ]);
  });

  it('decodes the TXT record', () => {
    const d = deviceFromEntry(
      entry(
        {
          software_id: '1',
          vendor_id: '1',
          model_id: '7',
          vendor: 'Ardenfell',
          model: 'Ardenfell Connect 8',
          serial: 'S1',
          device_class: 'amp_g2',
          device_type: 'Amp',
          api_version: '2',
          firmware_version: '1.2.0',
        },
        { addresses: ['192.0.2.10', 'fe80::1%2'], port: 8080 },
      ),
      1234,
    );
    expect(d).toMatchObject({
      id: 'amp-1',
      name: 'Amp 1',
      service: 'Amp 1._mrwconnect._tcp.local.',
      host: 'amp-1.local.',
      ip: '192.0.2.10',
      port: 8080,
      software_id: 1,
      vendor_id: 1,
      model_id: 7,
      vendor: 'Ardenfell',
      model: 'ARc8',
      serial: 'S1',
      device_class: 'amp_g2',
      device_type: 'Amp',
      api_version: '2',
      firmwareVersion: '1.2.0',
      lastSeen: 1234,
      update: null,
    });
  });

  it.each([
    ['10001 becomes vendor 1, software 10001', { vendor_id: '10001', software_id: '3' }, 1, 10001],
    ['40 becomes vendor 1, software unchanged', { vendor_id: '40', software_id: '40' }, 1, 40],
    ['absent vendor from software 10023', { software_id: '10023' }, 23, 10023],
    ['absent vendor from software 2', { software_id: '2' }, 2, 2],
    ['both absent', {}, -1, -1],
    ['vendor 0', { vendor_id: '0', software_id: '1001' }, 1, 1001],
    ['non-numeric vendor', { vendor_id: 'abc', software_id: '10023' }, 23, 10023],
    ['non-numeric software and absent vendor', { software_id: 'x' }, NaN, NaN],
    ['a plain vendor stays', { vendor_id: '7', software_id: '3' }, 7, 3],
  ])('vendor fix-up: %s', (_label, props, vendorId, softwareId) => {
    const d = deviceFromEntry(entry(props));
    expect(d.vendor_id).toBe(vendorId);
    expect(d.software_id).toBe(softwareId);
  });

  it('takes the manufacturer when the vendor is empty', () => {
    expect(deviceFromEntry(entry({ manufacturer: 'Maker' })).vendor).toBe('Maker');
    expect(deviceFromEntry(entry({ vendor: 'V', manufacturer: 'Maker' })).vendor).toBe('V');
  });
});
