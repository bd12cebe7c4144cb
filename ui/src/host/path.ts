import { invoke } from 'src/host/bridge';

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('shell:path|join', { paths });
}

/** The folder that holds the program's shipped resources (the folder of the executable). */
export function resourceDir(): Promise<string> {
  return invoke<string>('shell:path|resource_dir');
}
