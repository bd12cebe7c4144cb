import semver from 'semver';
import { logDebug } from 'src/host/log';
import { logText } from 'src/registry/logText';
import type { Device } from 'src/registry/types';
import { isAmpG1, urlHostFromIp } from 'src/registry/txt';

/** The request that makes a first-generation amplifier describe itself. */
export const DEVICE_QUERY = 'GET *.DEVICE.*\n';

/** How long a device may take to accept the connection, and then to answer. */
export const QUERY_TIME_LIMIT_MS = 5000;

/** Firmware at or below this release names the amplifier by its id. */
const OLD_FIRMWARE_LIMIT = '1.6.2-rc';

const SERIAL_PATTERN = /.DEVICE.SERIAL "([^"]+)"/;
const FIRMWARE_PATTERN = /.DEVICE.FIRMWARE "([^"]+)"/;

/** The part of the browser WebSocket API the query uses (the `ws` client has it too). */
export interface QuerySocket {
  readonly readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  send(data: string): void;
  close(): void;
}
export type SocketFactory = (url: string) => QuerySocket;

export interface QueryOptions {
  createSocket?: SocketFactory;
  timeLimitMs?: number;
}

const browserSocket: SocketFactory = (url) => new WebSocket(url) as unknown as QuerySocket;

export function queryAddress(ip: string, port: number): string {
  return `ws://${urlHostFromIp(ip)}:${port}/ws`;
}

/**
 * One-shot exchange: open, send `text`, resolve with the data of the first message, close.
 * Fails when the socket cannot be opened, the text cannot be sent, the connection closes first,
 * or the device stays silent past the time limit (for opening, then for the reply).
 */
export function websocketQuery(ip: string, port: number, text: string, options: QueryOptions = {}): Promise<unknown> {
  const createSocket = options.createSocket ?? browserSocket;
  const timeLimit = options.timeLimitMs ?? QUERY_TIME_LIMIT_MS;
  const url = queryAddress(ip, port);

  return new Promise((resolve, reject) => {
    let socket: QuerySocket;
    try {
      socket = createSocket(url);
    } catch (error) {
      reject(error);
      return;
    }

    let settled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const arm = (what: string) => {
      clearTimeout(timer);
      timer = setTimeout(() => fail(new Error(`WebSocket ${what} timed out: ${url}`)), timeLimit);
    };
    const finish = () => {
      settled = true;
      clearTimeout(timer);
      socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
      try {
        socket.close();
      } catch {
        // already closing
      }
    };
    const fail = (error: unknown) => {
      if (settled) return;
      finish();
      reject(error);
    };

    socket.onmessage = (event) => {
      if (settled) return;
      finish();
      resolve(event.data);
    };
    socket.onerror = () => fail(new Error(`WebSocket connection to ${url} failed`));
    socket.onclose = () => fail(new Error(`WebSocket connection to ${url} closed without a reply`));
    socket.onopen = () => {
      if (settled) return;
      arm('reply');
      try {
        socket.send(text);
      } catch (error) {
        fail(error);
      }
    };
    arm('opening');
  });
}

/** At or below the old-firmware limit; a text that is not a semantic version is not compared. */
export function isOldAmpFirmware(version: string): boolean {
  const parsed = semver.parse(version);
  return parsed !== null && semver.lte(parsed, OLD_FIRMWARE_LIMIT);
}

function capture(reply: unknown, pattern: RegExp): string | undefined {
  if (typeof reply !== 'string') return undefined; // binary replies carry no values
  return pattern.exec(reply)?.[1];
}

/** Completes a freshly announced device in place: serial and firmware of old amplifiers, and its display name. */
export async function fixDevice(device: Device, options: QueryOptions = {}): Promise<void> {
  if (isAmpG1(device)) {
    if (device.serial === '' || device.firmwareVersion === '') {
      const reply = await websocketQuery(device.ip, device.port, DEVICE_QUERY, options);
      if (device.serial === '') {
        const serial = capture(reply, SERIAL_PATTERN);
        if (serial !== undefined) {
          device.serial = serial;
          void logDebug(`Update[${logText(device.id)}]: serial=${logText(device.serial)}`);
        }
      }
      if (device.firmwareVersion === '') {
        const firmware = capture(reply, FIRMWARE_PATTERN);
        if (firmware !== undefined) {
          device.firmwareVersion = firmware;
          void logDebug(`Update[${logText(device.id)}]: fwver=${logText(device.firmwareVersion)}`);
        }
      }
    }
    if (device.firmwareVersion !== '' && isOldAmpFirmware(device.firmwareVersion)) {
      device.name = device.id;
    }
  }
  if (device.name === '') device.name = device.host;
}
