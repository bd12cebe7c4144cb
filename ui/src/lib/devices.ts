import type { Device } from 'src/registry/types';
import { urlHostFromIp } from 'src/registry/txt';

export { urlHostFromIp };

/** Amplifiers announce model ids up to 10000; a device without a model id (-1) counts as one. */
export function isAmplifierModel(modelId: number): boolean {
  return modelId <= 10000;
}

export function isDarkPanelModel(modelId: number): boolean {
  return modelId === 10002 || modelId === 10004 || modelId === 10006 || modelId === 10008;
}

export function isLightPanelModel(modelId: number): boolean {
  return modelId === 10001 || modelId === 10003 || modelId === 10005 || modelId === 10007;
}

export type DevicePicture = 'amplifier' | 'darkPanel' | 'lightPanel' | null;

/** The picture a device item or table row shows; the first test that holds wins. */
export function pictureForModel(modelId: number): DevicePicture {
  if (isAmplifierModel(modelId)) return 'amplifier';
  if (isDarkPanelModel(modelId)) return 'darkPanel';
  if (isLightPanelModel(modelId)) return 'lightPanel';
  return null;
}

/** The amplifier group holds model ids below 10000; 10000 itself is listed with the other devices. */
export function isAmpGroupModel(modelId: number): boolean {
  return modelId < 10000;
}

export function isOtherGroupModel(modelId: number): boolean {
  return modelId >= 10000;
}

/** Only amplifiers (model id up to 10000) open their own page in the frame. */
export function isClickable(modelId: number): boolean {
  return modelId <= 10000;
}

/** The root page of a device's own web interface. */
export function deviceUrl(device: Pick<Device, 'ip' | 'port'>): string {
  return `http://${urlHostFromIp(device.ip)}:${device.port}/`;
}

type Searchable = Pick<Device, 'name' | 'ip' | 'model' | 'firmwareVersion'>;

/** Case-blind substring search over name, address, model and firmware version; the text is not trimmed. */
export function matchesSearch(device: Searchable, searchText: string): boolean {
  const needle = searchText.toLowerCase();
  return [device.name, device.ip, device.model, device.firmwareVersion].some((field) =>
    String(field).toLowerCase().includes(needle),
  );
}

/** True while any of the devices has a firmware update running. */
export function anyUpdating(devices: readonly Pick<Device, 'update'>[]): boolean {
  return devices.some((device) => device.update?.updating === true);
}
