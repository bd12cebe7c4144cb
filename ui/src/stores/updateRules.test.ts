import { describe, expect, it } from 'vitest';
import type { Device, DeviceUpdate } from 'src/registry/types';
import { canUpdateAll, compareAsText, isBatchCandidate, rowStatus } from 'src/stores/updateRules';

const running: DeviceUpdate = { updating: true, complete: false, result: '' };
const succeeded: DeviceUpdate = { updating: false, complete: true, result: '', progress: 100, success: true };
const failed: DeviceUpdate = { updating: false, complete: true, result: 'x', success: false };

function dev(over: Partial<Device>): Device {
  return { hasNewFirmware: true, hasIPConflict: false, update: null, ...over } as Device;
}

describe('row status and eligibility', () => {
  it.each([
    ['offered, never tried', dev({}), 'button', true, true],
    ['offered, running', dev({ update: running }), 'button', false, false],
    ['offered, failed', dev({ update: failed }), 'failed', true, true],
    ['offered, in conflict', dev({ hasIPConflict: true }), 'none', false, false],
    ['failed and in conflict', dev({ hasIPConflict: true, update: failed }), 'failed', false, false],
    ['up to date', dev({ hasNewFirmware: false }), 'none', false, false],
    ['offered again after a success', dev({ update: succeeded }), 'button', true, false],
  ])('%s', (_label, device, status, batch, enables) => {
    expect(rowStatus(device)).toBe(status);
    expect(isBatchCandidate(device)).toBe(batch);
    expect(canUpdateAll([device])).toBe(enables);
  });

  it('compares cell values as lower-cased texts', () => {
    expect(['b', 'A', 'c', '10', '9'].sort(compareAsText)).toEqual(['10', '9', 'A', 'b', 'c']);
  });
});
