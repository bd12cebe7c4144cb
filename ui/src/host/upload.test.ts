import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../test/unit/fakeHost';

let host: FakeHost;
let upload: typeof import('src/host/upload').upload;

beforeEach(async () => {
  // A fresh module per test, as after a page load.
  vi.resetModules();
  host = installFakeHost();
  ({ upload } = await import('src/host/upload'));
});

describe('upload', () => {
  it('routes progress by id and forgets the handler once the upload has ended', async () => {
    const seen: Array<[number, number]> = [];
    let finish!: (v: string) => void;
    host.answer('plugin:upload|upload', () => new Promise((r) => (finish = r)));
    const running = upload('http://192.0.2.1:80/api/firmware', '/img.bin', (p, t) => seen.push([p, t]), { A: 'b' });
    await vi.waitFor(() => expect(host.commands('plugin:upload|upload')).toHaveLength(1));
    const { id } = host.commands('plugin:upload|upload')[0] as { id: number };
    host.emit('upload://progress', { id, progress: 10, total: 10 });
    host.emit('upload://progress', { id: (id + 1) >>> 0, progress: 99, total: 99 });
    host.emit('upload://progress', { id, progress: 5, total: 15 }, 'other-window');
    finish('ok');
    await expect(running).resolves.toBe('ok');
    host.emit('upload://progress', { id, progress: 5, total: 20 });
    expect(seen).toEqual([[10, 10]]);
    expect(host.commands('plugin:upload|upload')[0]).toEqual({
      id,
      url: 'http://192.0.2.1:80/api/firmware',
      filePath: '/img.bin',
      headers: { A: 'b' },
    });
  });

  it('registers one listener for all uploads, and retries after a failed registration', async () => {
    host.answer('plugin:upload|upload', () => 'done');
    host.failListen = 'upload://progress';
    await expect(upload('u', 'f')).rejects.toContain('listen refused');
    expect(host.commands('plugin:upload|upload')).toHaveLength(0);
    host.failListen = null;
    await upload('u', 'f');
    await Promise.all([upload('u', 'f'), upload('u', 'f')]);
    expect(host.listenerCount('upload://progress')).toBe(1);
  });

  it('passes the host refusal on as the rejection', async () => {
    host.answer('plugin:upload|upload', () => Promise.reject('request failed with status code 500: busy'));
    await expect(upload('u', 'f')).rejects.toBe('request failed with status code 500: busy');
  });
});
