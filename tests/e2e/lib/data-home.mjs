// A data folder (XDG_DATA_HOME) of its own for every test of a file: kept over the program's starts within the
// test, removed once the test's programs, and all they started, have ended.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterEach, beforeEach } from 'node:test';
import { startApp } from './harness.mjs';

// Registers the hooks; gives {dir, start(env)}: the current test's folder, and a start of the program with it.
export function dataHomeEachTest(prefix) {
  const sessions = [];
  const home = {
    dir: null,
    async start(env = {}) {
      const app = await startApp({ env: { XDG_DATA_HOME: home.dir, ...env } });
      sessions.push(app);
      return app;
    },
  };
  beforeEach(() => {
    home.dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  });
  afterEach(async () => {
    for (const session of sessions.splice(0)) await session.close();
    fs.rmSync(home.dir, { recursive: true, force: true });
  });
  return home;
}
