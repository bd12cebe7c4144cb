import { listen, type UnlistenFn } from 'src/host/events';
import { getCurrentWindow } from 'src/host/window';

/** The interface always runs in the dark theme; nothing switches it. */
export const isDark = true;

export const LOG_EVENT = 'log://log';

export interface LogRecord {
  message: string;
  level: number;
}

// CSI sequences (ESC [ or the single-byte CSI, parameters, intermediates, final byte) and two-byte ESC sequences.
const CONTROL_SEQUENCE = /(?:\u001b\[|\u009b)[0-?]*[ -/]*[@-~]|\u001b[@-Z\\-_]/g;

export function stripControlSequences(text: string): string {
  return text.replace(CONTROL_SEQUENCE, '');
}

type ConsoleSink = Pick<Console, 'log' | 'debug' | 'info' | 'warn' | 'error'>;

/** Writes one host log line to the web view's console with the function of its level. */
export function mirrorRecord(record: LogRecord, sink: ConsoleSink = console): void {
  const text = stripControlSequences(record.message);
  switch (record.level) {
    case 1:
      sink.log(text);
      break;
    case 2:
      sink.debug(text);
      break;
    case 3:
      sink.info(text);
      break;
    case 4:
      sink.warn(text);
      break;
    case 5:
      sink.error(text);
      break;
    default:
      throw new Error(`unknown log level ${record.level}`);
  }
}

/** Mirrors every host log line (sent to all windows) into this page's console. */
export function attachConsoleMirror(): Promise<UnlistenFn> {
  return listen<LogRecord>(LOG_EVENT, (event) => mirrorRecord(event.payload));
}

/** F5 with any modifiers and Control+r reload the page; the page is only ever reloaded by its own buttons. */
export function isReloadKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey'>): boolean {
  return event.key === 'F5' || (event.key === 'r' && event.ctrlKey);
}

export function blockReloadKeys(event: KeyboardEvent): void {
  if (isReloadKey(event)) event.preventDefault();
}

export function blockContextMenu(event: Event): void {
  event.preventDefault();
}

export interface DarkSwitch {
  set(value: boolean): void;
}

export function applyTheme(dark: DarkSwitch, root: HTMLElement = document.documentElement): void {
  dark.set(isDark);
  root.setAttribute('data-theme', 'dark');
}

export async function setMinimumWindowSize(): Promise<void> {
  try {
    await getCurrentWindow().setMinSize(800, 600);
  } catch (error) {
    console.error(error);
  }
}

/** The root's first mount step; a failed log mirror leaves the rest of it undone. */
export async function firstMountStep(dark: DarkSwitch): Promise<void> {
  try {
    await attachConsoleMirror();
  } catch (error) {
    console.error(error);
    return;
  }
  document.addEventListener('keydown', blockReloadKeys);
  document.addEventListener('contextmenu', blockContextMenu);
  applyTheme(dark);
  await setMinimumWindowSize();
}
