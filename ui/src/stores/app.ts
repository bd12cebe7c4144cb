import { defineStore } from 'pinia';
import { markRaw, reactive, toRaw } from 'vue';
import { getVersion } from 'src/host/app';
import { invoke } from 'src/host/bridge';
import { logError, logInfo, logWarn } from 'src/host/log';
import { upload } from 'src/host/upload';
import { getCurrentWindow } from 'src/host/window';
import { FirmwareHelper } from 'src/firmware/FirmwareHelper';
import { deviceFromEntry } from 'src/registry/device';
import { logText } from 'src/registry/logText';
import { findMergeTarget, markConflict, mergeDevice, resolveConflict } from 'src/registry/merge';
import { urlHostFromIp } from 'src/registry/txt';
import type { Device, DeviceUpdate, MdnsEntry } from 'src/registry/types';
import { ServiceOrder } from 'src/registry/serviceOrder';
import { fixDevice, websocketQuery } from 'src/registry/websocketQuery';
import {
  NO_NEW_FIRMWARE,
  UPDATE_FAILED_TEXT,
  isBatchCandidate,
  isUpdating,
  progressPercent,
  slices,
  uploadUrl,
} from 'src/stores/updateRules';

export type { Device, DeviceUpdate, MdnsEntry };

/** The vendor this build lists and updates. */
const BUILD_VENDOR_ID = '1';

/** Each store's own record of the announcements that wait; kept outside the state, which pages read. */
const serviceOrders = new WeakMap<object, ServiceOrder>();
function serviceOrderOf(store: object): ServiceOrder {
  const key = toRaw(store);
  let order = serviceOrders.get(key);
  if (!order) {
    order = new ServiceOrder();
    serviceOrders.set(key, order);
  }
  return order;
}

export interface AppState {
  link: string | null;
  vendor_id: number;
  updateBatchSize: number;
  appVersion: string;
  devices: Device[];
  firmwareHelper: FirmwareHelper | null;
}

export const useAppStore = defineStore('app', {
  state: (): AppState => ({
    link: null,
    vendor_id: parseInt(BUILD_VENDOR_ID, 10),
    updateBatchSize: 20,
    appVersion: '',
    devices: [],
    firmwareHelper: null,
  }),

  getters: {
    allDevices: (state): Device[] => state.devices,
    vendorDevices: (state): Device[] => state.devices.filter((d) => d.vendor_id === state.vendor_id),
  },

  actions: {
    async initialize(): Promise<void> {
      void logInfo('AppStore: initializing');
      // Fixed once built: kept plain, so the look-up made for every announcement does not go through a
      // reactive view.
      this.firmwareHelper = markRaw(await FirmwareHelper.create());
      this.appVersion = await getVersion();

      void logInfo('registering MDNS listeners');
      const window = getCurrentWindow();
      try {
        await window.listen<MdnsEntry>('MDNS_SCAN_ADD', (event) => {
          void this.addMdnsEntry(event.payload);
        });
        await window.listen<string>('MDNS_SCAN_REMOVE', (event) => {
          void this.removeId(event.payload);
        });
      } catch (error) {
        void logError(`Error registering MDNS_SCAN_ADD listener ${error}`);
      }

      void logInfo('Starting MDNS browse');
      // The host answers only when this browse ends (the next page load), so nothing waits for it.
      invoke('mdns_browse', { window }).catch((error: unknown) => {
        void logError(`Error invoking "mdns_browse": ${error}`);
      });
      void logInfo('MDNS browse started');
    },

    async addMdnsEntry(entry: MdnsEntry): Promise<void> {
      const fresh = deviceFromEntry(entry);
      if (entry.addresses.length > 1) {
        void logWarn(
          `Device with id ${logText(fresh.id)} reports more than on IP address: ${JSON.stringify(entry.addresses)}`,
        );
      }
      void logInfo(`Found device: (name) ${logText(entry.name)} (host) ${logText(entry.host)}`);

      // The only wait: other announcements and removals may be handled meanwhile. A removal of this service
      // during the wait comes after this announcement, so the announcement no longer holds.
      const overtaken = serviceOrderOf(this).begin(entry.name);
      let removedMeanwhile = false;
      try {
        await this.fixDevice(fresh);
      } finally {
        removedMeanwhile = overtaken();
      }
      if (removedMeanwhile) return;

      const offer = this.firmwareHelper?.getAvailableUpdate(fresh.software_id, fresh.firmwareVersion);
      fresh.hasNewFirmware = offer !== undefined;
      fresh.updateFirmwareVersion = offer?.version ?? '';

      // The look-ups scan the plain records: a read through the reactive view costs about ten times as much, and
      // with a thousand devices listed every announcement compares them all. Writes go through the view.
      const listed = toRaw(this.devices);
      const existing = findMergeTarget(listed, fresh);
      if (existing) {
        this._updateDevice(reactive(existing), fresh);
        return;
      }
      markConflict(listed, fresh, reactive);
      this._addDevice(fresh);
    },

    _addDevice(device: Device): void {
      void logInfo(`Add Device: ${logText(device.id)}`);
      device.update = null;
      this.devices.push(device);
    },

    _updateDevice(existing: Device, fresh: Device): void {
      void logInfo(`Update Device: ${logText(existing.id)}`);
      mergeDevice(existing, fresh);
    },

    async removeId(service: string): Promise<void> {
      serviceOrderOf(this).removed(service);
      const leaving = this.devices.find((d) => d.service === service);
      if (!leaving) return;
      const ip = resolveConflict(this.devices, leaving);
      if (ip !== undefined) void logInfo(`Conflict resolved on ip: ${logText(ip)}`);
      const kept: Device[] = [];
      for (const device of this.devices) {
        if (device.service === service) void logInfo(`Remove Device: ${logText(device.id)}`);
        else kept.push(device);
      }
      this.devices = kept;
    },

    async fixDevice(device: Device): Promise<void> {
      await fixDevice(device);
    },

    websocketQuery(ip: string, port: number, text: string): Promise<unknown> {
      return websocketQuery(ip, port, text);
    },

    async updateFirmware(device: Device): Promise<void> {
      // Work on the store's own record so that every page sees the changes.
      const target = this.devices.find((d) => toRaw(d) === toRaw(device)) ?? device;
      if (isUpdating(target)) return;
      void logInfo(`updateFirmware: ${logText(target.id)}`);

      const image = this.firmwareHelper?.getAvailableUpdate(target.software_id, target.firmwareVersion);
      if (!image) {
        void logError(NO_NEW_FIRMWARE);
        throw new Error(NO_NEW_FIRMWARE);
      }

      target.update = { updating: true, complete: false, result: '', progress: undefined, success: undefined };
      const record = target.update;
      const path = image.file.path;
      void logInfo(`update firmware: ${logText(target.name)} ${logText(target.ip)}:${target.port} ${path}`);

      try {
        await upload(
          uploadUrl(target, urlHostFromIp),
          path,
          (_progress, total) => {
            record.progress = progressPercent(total, image.file_size);
          },
          { 'Content-Type': 'application/octet-stream' },
        );
        void logInfo(`updateFirmware: id=${logText(target.id)}`);
        record.success = true;
        target.firmwareVersion = target.updateFirmwareVersion;
        target.hasNewFirmware = false;
        target.updateFirmwareVersion = '';
      } catch (error) {
        record.success = false;
        record.result = UPDATE_FAILED_TEXT;
        void logError(`upload error: ${error}`);
      }
      record.complete = true;
      record.updating = false;
    },

    async updateAll(): Promise<void> {
      const candidates = this.vendorDevices.filter(isBatchCandidate);
      for (const slice of slices(candidates, this.updateBatchSize)) {
        await Promise.all(slice.map((device) => this.updateFirmware(device)));
      }
    },
  },
});
