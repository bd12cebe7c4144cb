import type { Device, MdnsEntry } from 'src/registry/types';
import {
  applyVendorFixups,
  deviceIdFromHost,
  serviceInstanceName,
  shortModelName,
  txtNumber,
  txtString,
} from 'src/registry/txt';

/**
 * A fresh device record from one announcement, TXT decoded and vendor ids corrected.
 * The firmware offer and the conflict mark are filled in later by the registry.
 */
export function deviceFromEntry(entry: MdnsEntry, now: number = Date.now()): Device {
  const device: Device = {
    id: deviceIdFromHost(entry),
    name: serviceInstanceName(entry),
    service: entry.name,
    host: entry.host,
    ip: entry.addresses?.[0] ?? '',
    port: entry.port,
    software_id: txtNumber(entry, 'software_id'),
    vendor_id: txtNumber(entry, 'vendor_id'),
    model_id: txtNumber(entry, 'model_id'),
    vendor: txtString(entry, 'vendor'),
    model: shortModelName(txtString(entry, 'model')),
    device_class: txtString(entry, 'device_class'),
    device_type: txtString(entry, 'device_type'),
    api_version: txtString(entry, 'api_version'),
    serial: txtString(entry, 'serial'),
    firmwareVersion: txtString(entry, 'firmware_version'),
    hasNewFirmware: false,
    updateFirmwareVersion: '',
    hasIPConflict: false,
    lastSeen: now,
    update: null,
  };
  applyVendorFixups(device);
  if (device.vendor === '') device.vendor = txtString(entry, 'manufacturer');
  return device;
}
