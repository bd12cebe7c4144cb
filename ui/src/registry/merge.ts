import type { Device } from 'src/registry/types';

/** Fields that a later announcement refreshes when it carries a value (a non-empty text, a number not 0 or NaN). */
export const MERGED_FIELDS = [
  'api_version',
  'name',
  'host',
  'ip',
  'software_id',
  'vendor_id',
  'model_id',
  'vendor',
  'model',
  'device_class',
  'device_type',
  'serial',
] as const;

/** The listed device that an announcement refreshes: same serial (two empty ones match) or same host. */
export function findMergeTarget(devices: readonly Device[], fresh: Device): Device | undefined {
  return devices.find((d) => d.serial === fresh.serial || d.host === fresh.host);
}

/** Copies a later announcement into a listed device. `id`, `service`, `port`, the offered version and the conflict mark stay. */
export function mergeDevice(existing: Device, fresh: Device, now: number = Date.now()): void {
  const target = existing as unknown as Record<string, unknown>;
  const source = fresh as unknown as Record<string, unknown>;
  for (const key of MERGED_FIELDS) {
    if (source[key]) target[key] = source[key];
  }
  existing.hasNewFirmware = fresh.hasNewFirmware;
  if (fresh.firmwareVersion !== '') existing.firmwareVersion = fresh.firmwareVersion;
  // A finished attempt is forgotten on the next announcement; a running one is kept.
  if (existing.update?.complete === true) existing.update = null;
  existing.lastSeen = now;
}

/**
 * Marks the fresh device, and the first listed one on the same address, as being in conflict. `writable` gives
 * the record to write the mark to (the store's reactive view when `devices` holds its plain records).
 */
export function markConflict(
  devices: readonly Device[],
  fresh: Device,
  writable: (listed: Device) => Device = (listed) => listed,
): void {
  const other = devices.find((d) => d.ip === fresh.ip);
  if (other) {
    writable(other).hasIPConflict = true;
    fresh.hasIPConflict = true;
  } else {
    fresh.hasIPConflict = false;
  }
}

/**
 * Clears the conflict marks that removing `leaving` settles: only when exactly two devices share its address.
 * Returns the address when marks were cleared.
 */
export function resolveConflict(devices: readonly Device[], leaving: Device): string | undefined {
  if (leaving.hasIPConflict !== true) return undefined;
  const sharing = devices.filter((d) => d.ip === leaving.ip);
  if (sharing.length !== 2) return undefined;
  for (const d of sharing) d.hasIPConflict = false;
  return leaving.ip;
}
