import type { Device, MdnsEntry } from 'src/registry/types';

const SERVICE_MARK = '._mrwconnect';
const LOCAL_DOMAIN = '.local.';
const LONG_MODEL_PREFIX = 'Ardenfell Connect ';

/** The instance label: the full service name up to "._mrwconnect" (the whole name when absent). */
export function serviceInstanceName(entry: Pick<MdnsEntry, 'name'>): string {
  const at = entry.name.indexOf(SERVICE_MARK);
  return at < 0 ? entry.name : entry.name.slice(0, at);
}

/** The host name with its first ".local." taken out, wherever it stands. */
export function deviceIdFromHost(entry: Pick<MdnsEntry, 'host'>): string {
  return entry.host.replace(LOCAL_DOMAIN, '');
}

/** First-generation amplifiers may need their serial and firmware asked for over a WebSocket. */
export function isAmpG1(device: Pick<Device, 'device_class' | 'device_type'>): boolean {
  return device.device_class === 'amp_g1' || device.device_type === 'MrwAmpControl';
}

export function txtString(entry: Pick<MdnsEntry, 'properties'>, key: string): string {
  const props = entry.properties;
  if (!props || !Object.prototype.hasOwnProperty.call(props, key)) return '';
  const value = props[key];
  return typeof value === 'string' ? value : '';
}

/** -1 for an absent or empty key; otherwise the text read with JavaScript's own number rules. */
export function txtNumber(entry: Pick<MdnsEntry, 'properties'>, key: string): number {
  const text = txtString(entry, key);
  return text === '' ? -1 : Number(text);
}

export function shortModelName(model: string): string {
  return model.startsWith(LONG_MODEL_PREFIX) ? 'ARc' + model.slice(LONG_MODEL_PREFIX.length) : model;
}

/** Corrects the ids that some firmware announces for resold or unassigned devices. */
export function applyVendorFixups(device: Pick<Device, 'vendor_id' | 'software_id'>): void {
  const vendorId = device.vendor_id;
  if (vendorId === 10001) {
    device.vendor_id = 1;
    device.software_id = 10001;
  } else if (vendorId === 40) {
    device.vendor_id = 1;
  } else if (vendorId === 0 || Number.isNaN(vendorId) || vendorId < 0) {
    device.vendor_id = device.software_id % 1000;
  }
}

/** The host part of a device address: IPv6 addresses go inside square brackets. */
export function urlHostFromIp(ip: string): string {
  return ip.includes(':') ? `[${ip}]` : ip;
}
