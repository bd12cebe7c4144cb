import { invoke } from 'src/host/bridge';
import { getCurrentWindow } from 'src/host/window';

/** Called for each chunk the host takes for sending: the chunk's bytes and the bytes taken so far. */
export type ProgressHandler = (progress: number, total: number) => void;

interface ProgressPayload {
  id: number;
  progress: number;
  total: number;
}

const PROGRESS_EVENT = 'upload://progress';

// Handlers of running uploads by id; one window listener serves them all for the page's life.
const handlers = new Map<number, ProgressHandler>();
let listening: Promise<unknown> | null = null;

function randomId(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0];
}

function ensureProgressListener(): Promise<unknown> {
  if (!listening) {
    listening = getCurrentWindow()
      .listen<ProgressPayload>(PROGRESS_EVENT, (event) => {
        const { id, progress, total } = event.payload;
        handlers.get(id)?.(progress, total);
      })
      .catch((error: unknown) => {
        listening = null; // let the next upload try again
        throw error;
      });
  }
  return listening;
}

/** Sends the file at `filePath` to `url` as one POST through the host; gives the answer's body text. */
export async function upload(
  url: string,
  filePath: string,
  onProgress?: ProgressHandler,
  headers?: Record<string, string>,
): Promise<string> {
  let id = randomId();
  while (handlers.has(id)) id = randomId();
  if (onProgress) handlers.set(id, onProgress);
  try {
    await ensureProgressListener();
    return await invoke<string>('plugin:upload|upload', { id, url, filePath, headers: headers ?? {} });
  } finally {
    handlers.delete(id);
  }
}
