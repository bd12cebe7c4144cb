// The only door to the host: the page script the shell injects defines window.__ARDENFELL__.

export interface HostEventRecord<T = unknown> {
  event: string;
  windowLabel: string;
  payload: T;
  id: number;
}

export interface HostBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (e: HostEventRecord) => void, target?: string | null): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  readonly currentWindowLabel: string;
}

declare global {
  interface Window {
    __ARDENFELL__?: HostBridge;
  }
}

export function hasBridge(): boolean {
  return typeof window !== 'undefined' && window.__ARDENFELL__ !== undefined;
}

export function bridge(): HostBridge {
  const host = typeof window !== 'undefined' ? window.__ARDENFELL__ : undefined;
  if (!host) throw new Error('the host bridge is not available');
  return host;
}

/** Calls a host command; resolves or rejects with the host's JSON answer. */
export async function invoke<T = unknown>(cmd: string, args?: object): Promise<T> {
  return (await bridge().invoke(cmd, args ?? {})) as T;
}
