import { invoke } from './bridge';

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

/** Reads a whole file; the host sends the bytes as base64. */
export async function readFile(path: string, options: FsOptions = {}): Promise<Uint8Array> {
  const encoded = await invoke<string>('shell:fs|read_file', {
    path,
    ...(options.baseDir ? { base: options.baseDir } : {}),
  });
  return decodeBase64(encoded);
}

export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
