import { afterEach, describe, expect, it } from 'vitest';
import {
  locationFromStack,
  logDebug,
  logError,
  logInfo,
  logToHost,
  logWarn,
  stackWithHeader,
  LogLevel,
} from 'src/host/log';
import { installFakeHost, type FakeHost } from '../../test/unit/fakeHost';

// A stack as engines that start with the error's header line write it, and one as engines that start with
// the first frame write it.
const headerFirst = [
  'Error',
  '    at logToHost (http://127.0.0.1:1430/assets/index-a1.js:1:200)',
  '    at setup (http://127.0.0.1:1430/assets/MainLayout-b2.js:1:90)',
].join('\n');
const framesOnly = [
  'logToHost@http://127.0.0.1:1430/assets/index-a1.js:1:200',
  'setup@http://127.0.0.1:1430/assets/MainLayout-b2.js:1:90',
  'forEach@[native code]',
].join('\n');

describe('locationFromStack', () => {
  it.each([
    ['header line first', headerFirst, 'webview::unknown'],
    ['frames only', framesOnly, 'logToHost@http://127.0.0.1:1430/assets/index-a1.js:1:200'],
    ['native frames dropped', '@[native code]\nfoo@[native code]\nbar@x.js:1:2', 'bar@x.js:1:2'],
    ['empty first pieces dropped', '@anonymous\nmain@x.js:3:4', 'main@x.js:3:4'],
    ['several at signs rejoined', 'a@@b@c', 'a@b@c'],
    ['no stack', '', undefined],
    ['nothing left', '@[native code]', undefined],
  ])('%s', (_name, stack, location) => {
    expect(locationFromStack(stack)).toBe(location);
  });

  it('reads every record as unknown once the header line is in front, whatever the engine', () => {
    for (const stack of [headerFirst, framesOnly]) {
      const error = new Error();
      error.stack = stack;
      expect(locationFromStack(stackWithHeader(error))).toBe('webview::unknown');
    }
  });

  it('gives nothing when the error has no stack', () => {
    const error = new Error();
    error.stack = undefined;
    expect(locationFromStack(stackWithHeader(error))).toBeUndefined();
  });
});

describe('logToHost', () => {
  let fake: FakeHost;
  afterEach(() => fake.uninstall());

  it('sends level, message and location and nothing else', async () => {
    fake = installFakeHost();
    await logToHost(LogLevel.Info, 'App Started');
    expect(fake.invoke).toHaveBeenCalledWith('plugin:log|log', {
      level: 3,
      message: 'App Started',
      location: 'webview::unknown',
    });
  });

  it('captures one frame of the stack and leaves the limit as it was', async () => {
    fake = installFakeHost();
    const engine = Error as ErrorConstructor & {
      prepareStackTrace?: (error: Error, frames: unknown[]) => string;
      stackTraceLimit: number;
    };
    const limit = engine.stackTraceLimit;
    const previous = engine.prepareStackTrace;
    const captured: number[] = [];
    engine.prepareStackTrace = (error, frames) => {
      captured.push(frames.length);
      return `${String(error)}\n${frames.map((frame) => `    at ${String(frame)}`).join('\n')}`;
    };
    try {
      await logToHost(LogLevel.Info, 'App Started');
    } finally {
      engine.prepareStackTrace = previous;
    }
    expect(captured).toEqual([1]);
    expect(engine.stackTraceLimit).toBe(limit);
    expect(fake.invoke).toHaveBeenCalledWith(
      'plugin:log|log',
      expect.objectContaining({ location: 'webview::unknown' }),
    );
  });

  it('has one shorthand per level but trace', async () => {
    fake = installFakeHost();
    await Promise.all([logError('e'), logWarn('w'), logInfo('i'), logDebug('d')]);
    const levels = fake.invoke.mock.calls.map(([, args]) => (args as { level: number }).level);
    expect(levels).toEqual([5, 4, 3, 2]);
  });

  it('passes the host rejection on', async () => {
    fake = installFakeHost().answer('plugin:log|log', () => {
      throw new Error('invalid args');
    });
    await expect(logWarn('x')).rejects.toThrow('invalid args');
  });
});
