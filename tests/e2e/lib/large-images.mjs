// The test executable copied into a folder of its own, with a firmware folder beside it whose images are as
// large as a test needs (the shipped ones are a few kilobytes). Gives { dir, program }; remove dir afterwards.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { testProgram } from './program.mjs';

export function programWithLargeImages(images, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-images-'));
  const firmware = path.join(dir, 'resources', 'firmware');
  fs.mkdirSync(firmware, { recursive: true });
  const program = path.join(dir, 'ardenfell-control-center-test');
  fs.copyFileSync(testProgram(), program);
  fs.chmodSync(program, 0o755);
  for (const image of images) {
    fs.writeFileSync(path.join(firmware, image), Buffer.alloc(bytes, image.length));
  }
  return { dir, program };
}
