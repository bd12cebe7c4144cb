// A stand-in for the page bridge that the shell injects, for the interface's tests: it answers the commands a test
// sets up and refuses any other, records every call and every host log line, and emits host events to the
// listeners the page registered. Its three bridge functions are spies, so a test can also assert on them directly
// or make a single call fail.
import { vi } from 'vitest';
import type { HostBridge, HostEventRecord } from 'src/host/bridge';

type Answer = (args: Record<string, unknown>) => unknown;

export interface LogRecord {
  level: number;
  message: string;
}

export class FakeHost implements HostBridge {
  readonly currentWindowLabel = 'main';
  logs: LogRecord[] = [];
  /** Every listen for this event is refused. */
  failListen: string | null = null;
  private answers = new Map<string, Answer>();
  private listeners = new Map<
    number,
    { event: string; target: string | null; handler: (e: HostEventRecord) => void }
  >();
  private nextId = 1;

  readonly invoke = vi.fn(async (cmd: string, args: object = {}): Promise<unknown> => {
    const fn = this.answers.get(cmd);
    if (!fn) throw `unknown command ${cmd}`;
    return await fn(args as Record<string, unknown>);
  });

  readonly listen = vi.fn(
    async (event: string, handler: (e: HostEventRecord) => void, target?: string | null): Promise<number> => {
      if (this.failListen === event) throw `listen refused: ${event}`;
      const id = this.nextId++;
      this.listeners.set(id, { event, target: target ?? null, handler });
      return id;
    },
  );

  readonly unlisten = vi.fn(async (_event: string, id: number): Promise<void> => {
    this.listeners.delete(id);
  });

  constructor() {
    this.answer('plugin:log|log', (args) => {
      this.logs.push({ level: args.level as number, message: args.message as string });
      return null;
    });
  }

  answer(cmd: string, fn: Answer): this {
    this.answers.set(cmd, fn);
    return this;
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  emit(event: string, payload: unknown, windowLabel = 'main'): void {
    for (const [id, l] of this.listeners) {
      if (l.event === event && (l.target === null || l.target === windowLabel)) {
        l.handler({ event, windowLabel, payload, id });
      }
    }
  }

  messages(level?: number): string[] {
    return this.logs.filter((l) => level === undefined || l.level === level).map((l) => l.message);
  }

  /** The arguments of every call of `cmd` since the last `invoke.mockClear()`, oldest first. */
  commands(cmd: string): Array<Record<string, unknown>> {
    return this.invoke.mock.calls
      .filter(([called]) => called === cmd)
      .map(([, args]) => (args ?? {}) as Record<string, unknown>);
  }

  /** Takes the bridge off the page again, as before `installFakeHost`. */
  uninstall(): void {
    delete window.__ARDENFELL__;
  }
}

/** Puts a new fake host on the page in place of any earlier one. */
export function installFakeHost(): FakeHost {
  const host = new FakeHost();
  Object.defineProperty(window, '__ARDENFELL__', { value: host, configurable: true, writable: true });
  return host;
}
