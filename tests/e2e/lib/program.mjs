// Where the tests find the program and what it is called: the repository, the newest build of a program or
// tool, the application identifier (which names its data folder) and its product name.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export const IDENTIFIER = 'com.merrow-audio.ardenfell-control-center';
export const PRODUCT = 'Ardenfell\u2122 Control Center';
export const LOG_NAME = `${PRODUCT}.log`;

// The file the variable names, else the newest build-*/<relative> of the tree.
export function built(variable, relative) {
  if (process.env[variable]) return path.resolve(process.env[variable]);
  const found = fs
    .readdirSync(repoRoot)
    .filter((name) => name.startsWith('build'))
    .map((name) => path.join(repoRoot, name, relative))
    .filter((file) => fs.existsSync(file))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs);
  if (found.length === 0) throw new Error(`no build-*/${relative}; set ${variable}`);
  return found[0];
}

// The program under test: $ARDENFELL_BIN, else the newest build-*/ardenfell-control-center.
export const programPath = () => built('ARDENFELL_BIN', 'ardenfell-control-center');

// The test executable: the program with the test configuration unit (its update hosts are local servers).
// $ARDENFELL_TEST_BIN, else the one beside $ARDENFELL_BIN, else the newest build's.
export function testProgram() {
  if (!process.env.ARDENFELL_TEST_BIN && process.env.ARDENFELL_BIN) {
    const sibling = path.join(path.dirname(process.env.ARDENFELL_BIN), 'ardenfell-control-center-test');
    if (fs.existsSync(sibling)) return sibling;
  }
  return built('ARDENFELL_TEST_BIN', 'ardenfell-control-center-test');
}
