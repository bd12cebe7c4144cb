// A stand-in for the page bridge that the shell injects, for tests: records calls, answers by command, emits events.
import type { HostBridge, HostEventRecord } from '../host/bridge';

type Answer = (args: Record<string, unknown>) => unknown;

export interface LogRecord {
  level: number;
  message: string;
}

export class FakeHost implements HostBridge {
  readonly currentWindowLabel = 'main';
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  logs: LogRecord[] = [];
  private answers = new Map<string, Answer>();
  private listeners = new Map<
    number,
    { event: string; target: string | null; handler: (e: HostEventRecord) => void }
  >();
  private nextId = 1;
  failListen: string | null = null;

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

  async invoke(cmd: string, args: object = {}): Promise<unknown> {
    const record = args as Record<string, unknown>;
    this.calls.push({ cmd, args: record });
    const fn = this.answers.get(cmd);
    if (!fn) throw `unknown command ${cmd}`;
    return await fn(record);
  }

  async listen(event: string, handler: (e: HostEventRecord) => void, target?: string | null): Promise<number> {
    if (this.failListen === event) throw `listen refused: ${event}`;
    const id = this.nextId++;
    this.listeners.set(id, { event, target: target ?? null, handler });
    return id;
  }

  async unlisten(_event: string, id: number): Promise<void> {
    this.listeners.delete(id);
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

  commands(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}

export function installFakeHost(): FakeHost {
  const host = new FakeHost();
  Object.defineProperty(window, '__ARDENFELL__', { value: host, configurable: true, writable: true });
  return host;
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}
