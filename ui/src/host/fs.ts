import { invoke } from 'src/host/bridge';

export interface DirEntry {
  name: string;
  path: string;
  children?: DirEntry[];
}

export interface FsOptions {
  baseDir?: 'resource';
}

export function readDir(path: string, options: FsOptions & { recursive?: boolean } = {}): Promise<DirEntry[]> {
  return invoke<DirEntry[]>('shell:fs|read_dir', {
    path,
    recursive: options.recursive ?? false,
    ...(options.baseDir ? { base: options.baseDir } : {}),
  });
}

/**
 * Bytes asked for in one call. The host holds a few copies of an answer while it sends it, and each of its
 * workers keeps the memory of the last answer it made; small slices keep both small, at no cost in speed.
 */
export const READ_SLICE_BYTES = 128 * 1024;

/** Reads a whole file, one slice after the other until a slice comes back short; the host sends base64. */
export async function readFile(path: string, options: FsOptions = {}): Promise<Uint8Array> {
  const slices: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const encoded = await invoke<string>('shell:fs|read_file', {
      path,
      offset: total,
      length: READ_SLICE_BYTES,
      ...(options.baseDir ? { base: options.baseDir } : {}),
    });
    const slice = decodeBase64(encoded);
    slices.push(slice);
    total += slice.length;
    if (slice.length < READ_SLICE_BYTES) break;
  }
  if (slices.length === 1) return slices[0];
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const slice of slices) {
    bytes.set(slice, at);
    at += slice.length;
  }
  return bytes;
}

export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
