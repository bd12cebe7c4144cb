import { beforeEach, describe, expect, it } from 'vitest';
import { readFile, READ_SLICE_BYTES } from 'src/host/fs';
import { installFakeHost, type FakeHost } from '../../test/unit/fakeHost';

let host: FakeHost;

// Answers ranges of `file` as the host does: fewer bytes at the end, none past it.
function serve(file: Uint8Array, failAtOffset?: number) {
  host.answer('shell:fs|read_file', (args) => {
    const offset = (args.offset as number | undefined) ?? 0;
    if (offset === failAtOffset) throw 'failed to read file /img.bin';
    const length = (args.length as number | undefined) ?? file.length;
    return Buffer.from(file.subarray(offset, offset + length)).toString('base64');
  });
}

function pattern(size: number): Uint8Array {
  return Uint8Array.from({ length: size }, (_, i) => (i * 7 + (i >> 11)) & 0xff);
}

beforeEach(() => {
  host = installFakeHost();
});

describe('readFile', () => {
  it.each([
    ['an exact multiple of the slice', 2 * READ_SLICE_BYTES, [0, 1, 2]],
    ['one byte more', 2 * READ_SLICE_BYTES + 1, [0, 1, 2]],
    ['less than a slice', 5, [0]],
    ['empty', 0, [0]],
  ])('reads a file of %s slice by slice, in order, into one array', async (_name, size, slices) => {
    const file = pattern(size);
    serve(file);
    const bytes = await readFile('/img.bin', { baseDir: 'resource' });
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(bytes.length).toBe(size);
    expect(Buffer.compare(bytes, file)).toBe(0);
    expect(host.commands('shell:fs|read_file')).toEqual(
      slices.map((n) => ({
        path: '/img.bin',
        offset: n * READ_SLICE_BYTES,
        length: READ_SLICE_BYTES,
        base: 'resource',
      })),
    );
  });

  it('fails when any slice fails', async () => {
    serve(pattern(READ_SLICE_BYTES + 10), READ_SLICE_BYTES);
    await expect(readFile('/img.bin')).rejects.toBe('failed to read file /img.bin');
  });
});
