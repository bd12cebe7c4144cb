import { describe, expect, it } from 'vitest';
import { logText } from 'src/registry/logText';

describe('logText', () => {
  it.each([
    ['Amp One', 'Amp One'],
    ['Köln – Bühne 2 ✓', 'Köln – Bühne 2 ✓'],
    ['a\nb\rc\td', 'a\\nb\\rc\\td'],
    ['\u0000\u0007\u001b[31m\u007f', '\\x00\\x07\\x1b[31m\\x7f'],
    ['\u0085\u009b\u00a0', '\\u0085\\u009b\u00a0'],
    ['C:\\path\\n', 'C:\\\\path\\\\n'],
    ['\u2028', '\u2028'],
  ])('writes %j as %j', (text, expected) => {
    expect(logText(text)).toBe(expected);
  });
});
