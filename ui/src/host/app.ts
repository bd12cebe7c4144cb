import { invoke } from 'src/host/bridge';

/** The program's version text, build metadata included. */
export function getVersion(): Promise<string> {
  return invoke<string>('shell:app|version');
}
