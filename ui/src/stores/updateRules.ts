import type { Device } from '../registry/types';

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
