import { describe, expect, it, vi } from 'vitest';
import { createApp } from 'vue';
import { runBootSteps, type BootLoader } from 'src/boot';
import installTranslation, { createTranslator } from 'src/boot/translation';
import installHttp, { createHttpClient } from 'src/boot/http';

describe('boot steps', () => {
  it('runs the steps in order after loading them all', async () => {
    const order: string[] = [];
    const loaders: BootLoader[] = [
      async () => ({ default: async () => void order.push('first') }),
      async () => ({ default: () => void order.push('second') }),
    ];
    await expect(runBootSteps(createApp({}), loaders)).resolves.toBe(true);
    expect(order).toEqual(['first', 'second']);
  });

  it('skips a step that cannot be loaded and runs the others', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ran = vi.fn();
    const ok = await runBootSteps(createApp({}), [
      () => Promise.reject(new Error('404')),
      async () => ({ default: ran }),
    ]);
    expect(ok).toBe(true);
    expect(ran).toHaveBeenCalledOnce();
    expect(error).toHaveBeenCalledWith(expect.stringContaining('boot error'), new Error('404'));
    error.mockRestore();
  });

  it('stops at a step that throws, so the application is not mounted', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const later = vi.fn();
    const ok = await runBootSteps(createApp({}), [
      async () => ({
        default: () => {
          throw new Error('broken');
        },
      }),
      async () => ({ default: later }),
    ]);
    expect(ok).toBe(false);
    expect(later).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith(expect.stringContaining('boot error'), new Error('broken'));
    error.mockRestore();
  });

  it('installs the translation facility for en-US and the HTTP client on the global properties', () => {
    const app = createApp({});
    installTranslation(app);
    installHttp(app);
    expect(app.config.globalProperties.$i18n.locale).toBe('en-US');
    expect(app.config.globalProperties.$t('anything')).toBe('anything');
    expect(typeof app.config.globalProperties.$http.get).toBe('function');
    expect(createTranslator('en-US', { 'en-US': { a: 'b' } }).t('a')).toBe('b');
  });

  it('sends requests through fetch', async () => {
    const fetcher = vi.fn(async () => new Response('ok'));
    await createHttpClient(fetcher).post('http://127.0.0.1:1/x', 'body');
    expect(fetcher).toHaveBeenCalledWith('http://127.0.0.1:1/x', { method: 'POST', body: 'body' });
  });
});
