import { bridge, type HostEventRecord } from 'src/host/bridge';

export type HostEvent<T> = HostEventRecord<T>;
export type UnlistenFn = () => Promise<void>;

/**
 * Listens for a host event. Without a target the listener hears the event from every window;
 * with a window label only that window's emissions.
 */
export async function listen<T>(
  event: string,
  handler: (event: HostEvent<T>) => void,
  target?: string | null,
): Promise<UnlistenFn> {
  const host = bridge();
  const id = await host.listen(event, handler as (e: HostEventRecord) => void, target ?? null);
  return () => host.unlisten(event, id);
}
