/** One resolved device service as the host reports it (event MDNS_SCAN_ADD). */
export interface MdnsEntry {
  name: string;
  host: string;
  port: number;
  addresses: string[];
  properties: Record<string, string>;
}

/** State of one device's firmware update. */
export interface DeviceUpdate {
  updating: boolean;
  complete: boolean;
  result: string;
  progress?: number;
  success?: boolean;
}

/** One known device. Field order matters: the device item takes them as props in this order. */
export interface Device {
  id: string;
  name: string;
  service: string;
  host: string;
  ip: string;
  port: number;
  software_id: number;
  vendor_id: number;
  model_id: number;
  vendor: string;
  model: string;
  device_class: string;
  device_type: string;
  api_version: string;
  serial: string;
  firmwareVersion: string;
  hasNewFirmware: boolean;
  updateFirmwareVersion: string;
  hasIPConflict: boolean;
  lastSeen: number;
  update: DeviceUpdate | null;
}
