import type { Device } from 'src/registry/types';

/** A device record with harmless defaults; tests override what they look at. */
export function makeDevice(fields: Partial<Device> = {}): Device {
  const host = fields.host ?? `dev-${Math.random().toString(36).slice(2, 8)}.local.`;
  return {
    id: host.replace('.local.', ''),
    name: 'Device',
    service: `${host}._mrwconnect._tcp.local.`,
    host,
    ip: '192.0.2.10',
    port: 80,
    software_id: 12,
    vendor_id: 1,
    model_id: 12,
    vendor: 'Ardenfell',
    model: 'ARc4.400',
    device_class: 'amp',
    device_type: '',
    api_version: '1',
    serial: host,
    firmwareVersion: '2.1.0',
    hasNewFirmware: false,
    updateFirmwareVersion: '',
    hasIPConflict: false,
    lastSeen: 0,
    update: null,
    ...fields,
  };
}
