import type { App } from 'vue';

export type BootStep = (app: App) => void | Promise<void>;
export type BootLoader = () => Promise<{ default: BootStep }>;

/**
 * Loads every boot step, then runs them in order. A step that cannot be loaded is reported and skipped;
 * a step that throws stops the boot, and the caller must not mount the application.
 */
export async function runBootSteps(app: App, loaders: BootLoader[]): Promise<boolean> {
  const loaded = await Promise.allSettled(loaders.map((load) => load()));
  for (const result of loaded) {
    if (result.status === 'rejected') {
      console.error('[boot] boot error:', result.reason);
      continue;
    }
    try {
      await result.value.default(app);
    } catch (error) {
      console.error('[boot] boot error:', error);
      return false;
    }
  }
  return true;
}

export const bootLoaders: BootLoader[] = [() => import('src/boot/translation'), () => import('src/boot/http')];
