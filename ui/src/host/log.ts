import { invoke } from 'src/host/bridge';

export enum LogLevel {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

const UNKNOWN_LOCATION = 'webview::unknown';

/**
 * Where a record comes from, read from an error's stack text: the first line that is not a native frame,
 * split at "@" and joined again without empty pieces. A bare "Error" header line means "unknown".
 */
export function locationFromStack(stack: string | undefined): string | undefined {
  if (!stack) return undefined;
  const lines = stack
    .split('\n')
    .map((line) => line.split('@'))
    .filter((pieces) => pieces[0] !== '' && pieces[1] !== '[native code]');
  if (lines.length === 0) return undefined;
  const location = lines[0].filter((piece) => piece !== '').join('@');
  return location === 'Error' ? UNKNOWN_LOCATION : location;
}

/**
 * The stack text with the error's header line first. Some engines begin the stack with it ("Error"),
 * others start with the first frame; the rule above expects the header.
 */
export function stackWithHeader(error: Error): string | undefined {
  const stack = error.stack;
  if (!stack) return undefined;
  const header = String(error);
  return stack.split('\n', 1)[0] === header ? stack : `${header}\n${stack}`;
}

/**
 * A new error that records one frame of the stack. Only the stack text's first line decides the location, and
 * that is its header whenever the text has any frame; capturing the whole call chain would cost each log call
 * a walk of every frame.
 */
function newErrorWithOneFrame(): Error {
  const errors = Error as ErrorConstructor & { stackTraceLimit?: number };
  const limit = errors.stackTraceLimit;
  if (typeof limit !== 'number') return new Error();
  errors.stackTraceLimit = 1;
  try {
    return new Error();
  } finally {
    errors.stackTraceLimit = limit;
  }
}

/** Writes a record through the host's logger; the line reaches the console only through the log mirror. */
export function logToHost(level: LogLevel, message: string): Promise<void> {
  const location = locationFromStack(stackWithHeader(newErrorWithOneFrame()));
  const args = location === undefined ? { level, message } : { level, message, location };
  return invoke<void>('plugin:log|log', args);
}

export const logError = (message: string) => logToHost(LogLevel.Error, message);
export const logWarn = (message: string) => logToHost(LogLevel.Warn, message);
export const logInfo = (message: string) => logToHost(LogLevel.Info, message);
export const logDebug = (message: string) => logToHost(LogLevel.Debug, message);
