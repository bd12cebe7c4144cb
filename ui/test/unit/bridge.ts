import { vi } from 'vitest';
import type { HostBridge, HostEventRecord } from 'src/host/bridge';

type Handler = (e: HostEventRecord) => void;

/** A page bridge that records calls and lets a test emit host events. */
export function installFakeBridge(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const listeners = new Map<number, { event: string; handler: Handler; target: string | null }>();
  let next = 1;
  const invoke = vi.fn(async (cmd: string, args?: object) => {
    const answer = answers[cmd];
    if (!answer) return null;
    return answer((args ?? {}) as Record<string, unknown>);
  });
  const bridge: HostBridge = {
    invoke,
    listen: vi.fn(async (event: string, handler: Handler, target?: string | null) => {
      const id = next++;
      listeners.set(id, { event, handler, target: target ?? null });
      return id;
    }),
    unlisten: vi.fn(async (_event: string, id: number) => {
      listeners.delete(id);
    }),
    currentWindowLabel: 'main',
  };
  window.__ARDENFELL__ = bridge;
  return {
    bridge,
    invoke,
    listeners,
    emit(event: string, payload: unknown) {
      for (const [id, l] of listeners) if (l.event === event) l.handler({ event, windowLabel: 'main', payload, id });
    },
    remove() {
      delete window.__ARDENFELL__;
    },
  };
}
