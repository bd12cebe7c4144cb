import { afterEach, describe, expect, it, vi } from 'vitest';
import { attachConsoleMirror, firstMountStep, isReloadKey, mirrorRecord, stripControlSequences } from 'src/lib/root';
import { installFakeHost } from '../../test/unit/fakeHost';

describe('console mirror', () => {
  it.each([
    ['\u001b[32mINFO\u001b[0m line', 'INFO line'],
    ['\u001b[1;31mred\u001b[m', 'red'],
    ['\u009b33mcsi\u009b0m', 'csi'],
    ['\u001b[2Kcleared', 'cleared'],
    ['plain [INFO] text', 'plain [INFO] text'],
  ])('strips %j', (text, stripped) => {
    expect(stripControlSequences(text)).toBe(stripped);
  });

  it.each([
    [1, 'log'],
    [2, 'debug'],
    [3, 'info'],
    [4, 'warn'],
    [5, 'error'],
  ] as const)('level %s goes to console.%s', (level, fn) => {
    const sink = { log: vi.fn(), debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    mirrorRecord({ level, message: '\u001b[33m[WARN]\u001b[0m text' }, sink);
    expect(sink[fn]).toHaveBeenCalledWith('[WARN] text');
    const others = Object.entries(sink).filter(([name]) => name !== fn);
    for (const [, other] of others) expect(other).not.toHaveBeenCalled();
  });

  it.each([0, 6, NaN])('level %s writes nothing and fails', (level) => {
    const sink = { log: vi.fn(), debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    expect(() => mirrorRecord({ level, message: 'x' }, sink)).toThrow(`unknown log level ${level}`);
    for (const fn of Object.values(sink)) expect(fn).not.toHaveBeenCalled();
  });

  it('listens for log://log from every window', async () => {
    const fake = installFakeHost();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await attachConsoleMirror();
    expect(fake.listen).toHaveBeenCalledWith('log://log', expect.any(Function), null);
    fake.emit('log://log', { message: '[2026-03-14][09:26:53][WARN][app] \u001b[33mhot\u001b[0m', level: 4 });
    expect(warn).toHaveBeenCalledWith('[2026-03-14][09:26:53][WARN][app] hot');
    warn.mockRestore();
    fake.uninstall();
  });
});

describe('reload keys', () => {
  it.each([
    [{ key: 'F5', ctrlKey: false }, true],
    [{ key: 'F5', ctrlKey: true }, true],
    [{ key: 'F5', ctrlKey: false, shiftKey: true, altKey: true }, true],
    [{ key: 'r', ctrlKey: true }, true],
    [{ key: 'R', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'r', ctrlKey: false }, false],
    [{ key: 'F4', ctrlKey: false }, false],
  ])('%j blocked: %s', (keys, blocked) => {
    expect(isReloadKey(keys)).toBe(blocked);
  });
});

describe('first mount step', () => {
  afterEach(() => {
    delete window.__ARDENFELL__;
    document.documentElement.removeAttribute('data-theme');
  });

  it('blocks keys and the context menu, turns dark and sets the minimum size', async () => {
    const fake = installFakeHost().answer('shell:window|set_min_size', () => null);
    const dark = { set: vi.fn() };
    await firstMountStep(dark);

    expect(dark.set).toHaveBeenCalledWith(true);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(fake.invoke).toHaveBeenCalledWith('shell:window|set_min_size', { label: 'main', width: 800, height: 600 });

    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { ...init, cancelable: true });
      document.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect([press({ key: 'F5' }), press({ key: 'F5', ctrlKey: true }), press({ key: 'r', ctrlKey: true })]).toEqual([
      true,
      true,
      true,
    ]);
    expect([press({ key: 'R', ctrlKey: true, shiftKey: true }), press({ key: 'a' })]).toEqual([false, false]);

    const menu = new MouseEvent('contextmenu', { cancelable: true, bubbles: true });
    document.body.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
  });

  it('stops after a failed mirror: no theme from this step, no minimum size', async () => {
    const fake = installFakeHost();
    fake.listen.mockRejectedValueOnce(new Error('no events'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const dark = { set: vi.fn() };
    await firstMountStep(dark);
    expect(dark.set).not.toHaveBeenCalled();
    expect(fake.invoke).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it('shrugs off a failed minimum size', async () => {
    installFakeHost().answer('shell:window|set_min_size', () => {
      throw new Error('no window');
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(firstMountStep({ set: vi.fn() })).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith(new Error('no window'));
    error.mockRestore();
  });
});
