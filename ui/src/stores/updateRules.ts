import type { Device } from 'src/registry/types';

/** The failure text a user sees for any failed upload. */
export const UPDATE_FAILED_TEXT = 'An error occured during device update';
export const NO_NEW_FIRMWARE = 'No new firmware found';

/** Share of the image sent, in whole per cent; an exact half goes up. */
export function progressPercent(total: number, fileSize: number): number {
  return Math.round((total * 100) / fileSize);
}

/** Upload address of a device: IPv6 addresses go inside square brackets. */
export function uploadUrl(device: Pick<Device, 'ip' | 'port'>, host: (ip: string) => string): string {
  return `http://${host(device.ip)}:${device.port}/api/firmware`;
}

export function isUpdating(device: Pick<Device, 'update'>): boolean {
  return device.update?.updating === true;
}

/** Taken by "Update All": newer firmware offered, no upload running, not in an address conflict. */
export function isBatchCandidate(device: Device): boolean {
  return device.hasNewFirmware && !isUpdating(device) && !device.hasIPConflict;
}

/** What enables "Update All" on the page: as above, and not already updated successfully. */
export function canBeUpdated(device: Device): boolean {
  return isBatchCandidate(device) && device.update?.success !== true;
}

/** Consecutive slices of `size` items; the last may be shorter. */
export function slices<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  const step = Math.max(1, Math.floor(size));
  for (let i = 0; i < items.length; i += step) out.push(items.slice(i, i + step));
  return out;
}

/** What the status cell of an update-table row shows. */
export type RowStatus = 'failed' | 'button' | 'none';

export function rowStatus(device: Device): RowStatus {
  if (device.update?.complete === true && device.update.success !== true) return 'failed';
  if (device.hasNewFirmware && !device.hasIPConflict) return 'button';
  return 'none';
}

/** "Update All" is offered while some listed device could still be brought up to date. */
export function canUpdateAll(devices: readonly Device[]): boolean {
  return devices.some(canBeUpdated);
}

export function conflictCount(devices: readonly Pick<Device, 'hasIPConflict'>[]): number {
  return devices.filter((d) => d.hasIPConflict === true).length;
}

/** Table order of two cell values: compared as lower-cased texts. */
export function compareAsText(a: unknown, b: unknown): number {
  const x = String(a).toLowerCase();
  const y = String(b).toLowerCase();
  return x < y ? -1 : x > y ? 1 : 0;
}

/** The percentage shown on a running update's button; "0" until the first progress report. */
export function shownProgress(device: Pick<Device, 'update'>): number {
  return device.update?.progress ?? 0;
}
