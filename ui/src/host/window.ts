import { bridge, invoke } from 'src/host/bridge';
import { listen, type HostEvent, type UnlistenFn } from 'src/host/events';

export type { UnlistenFn };

export interface HostWindow {
  readonly label: string;
  listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn>;
  setMinSize(width: number, height: number): Promise<void>;
}

/** The window that shows this page. */
export function getCurrentWindow(): HostWindow {
  const label = bridge().currentWindowLabel;
  return {
    label,
    listen: (event, handler) => listen(event, handler, label),
    setMinSize: async (width, height) => {
      await invoke('shell:window|set_min_size', { label, width, height });
    },
  };
}
