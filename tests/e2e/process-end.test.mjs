// The end of the process while its threads still work: the window is closed while the update check waits
// for a release server that never answers, and while a file read waits on a FIFO that no one writes. Either
// way the process ends at once, after the normal exit (the window state is written), and nothing is torn down
// under a running thread. It runs the test program (ARDENFELL_TEST_BIN, or the one beside ARDENFELL_BIN),
// whose update host is a local server. Meant for sanitizer builds as well:
//   ARDENFELL_BIN=build-asan/ardenfell-control-center tests/e2e/lib/run-isolated.sh node --test process-end.test.mjs
// Every report AddressSanitizer, UndefinedBehaviorSanitizer or ThreadSanitizer writes fails the test.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { processEnded, sleep, startApp, stopDisplay, waitFor } from './lib/harness.mjs';
import { IDENTIFIER, testProgram } from './lib/program.mjs';
import { makeCertificate, startReleaseServer } from './lib/release-server.mjs';
import { sanitizerEnv, sanitizerReports } from './lib/sanitizers.mjs';

process.env.ARDENFELL_BIN = testProgram(); // what startApp runs

let work;
let cert;

before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenfell-process-end-'));
  cert = makeCertificate(work);
});
after(async () => {
  await stopDisplay();
  fs.rmSync(work, { recursive: true, force: true });
});

// Starts the test program against `server`, with sanitizer reports going to a folder of its own (kept under
// $ARDENFELL_E2E_ARTIFACTS when that is set).
async function start(server, name) {
  const reports = path.join(process.env.ARDENFELL_E2E_ARTIFACTS ?? work, `process-end-${name}-${process.pid}`);
  const app = await startApp({
    env: {
      ARDENFELL_TEST_RELEASE_HOST: server.host,
      ARDENFELL_TEST_CA_FILE: cert.file,
      // Every record is written, so threads still log while the process ends (discovery, the updater).
      QVD_LOG_LEVEL: 'trace',
      ...sanitizerEnv(reports),
    },
  });
  await waitFor('the interface', async () => (await app.driver.getTitle()) === 'Tollbrook Desktop App', 60000);
  await waitFor('the bridge', () => app.driver.executeScript('return !!window.__ARDENFELL__'), 30000);
  return { app, reports, pid: app.appPid() };
}

// Closes the window the way its close box does and waits for the process to end.
async function closeWindow({ app, pid, reports }) {
  assert.ok(pid, 'the program runs');
  const closedAt = Date.now();
  await app.driver.quit();
  await waitFor('the program to end', () => processEnded(pid), 20000);
  const took = Date.now() - closedAt;
  const stateFile = path.join(app.home, 'data', IDENTIFIER, '.window-state');
  assert.ok(fs.existsSync(stateFile), 'the normal exit ran (the window state was written)');
  const found = sanitizerReports(reports);
  assert.deepEqual(found.map((r) => r.file), [], `sanitizer reports in ${reports}:\n${found.map((r) => r.text).join('\n')}`);
  assert.doesNotMatch(app.stderr, /terminate called|Sanitizer|runtime error/);
  return took;
}

test('a window closed during an update check that never ends ends the process cleanly', async () => {
  const server = await startReleaseServer(cert, () => {}); // takes the request, never answers
  const run = await start(server, 'update');
  try {
    await waitFor('the update check to reach the server', () => server.requests.length > 0, 30000);
    await sleep(500);
    await closeWindow(run);
  } finally {
    await run.app.close();
    await server.close();
  }
});

test('a window closed during a file read that never ends ends the process cleanly', async () => {
  const server = await startReleaseServer(cert, (req, res) => {
    res.writeHead(204);
    res.end();
  });
  const run = await start(server, 'read');
  const fifo = path.join(run.app.home, 'never-written');
  execFileSync('mkfifo', [fifo]);
  try {
    // Not awaited: the read waits for a writer of the FIFO, which never comes.
    await run.app.driver.executeScript(
      "window.__ARDENFELL__.invoke('shell:fs|read_file', { path: arguments[0] }).catch(() => {}); return true;",
      fifo
    );
    await waitFor('the read to wait on the FIFO', () => waitsOnFifo(run.pid), 10000);
    await closeWindow(run);
  } finally {
    await run.app.close();
    await server.close();
  }
});

// Whether a thread of the process waits in the kernel for a FIFO's other end.
function waitsOnFifo(pid) {
  return fs.readdirSync(`/proc/${pid}/task`).some((task) => {
    try {
      return /fifo|wait_for_partner/.test(fs.readFileSync(`/proc/${pid}/task/${task}/wchan`, 'utf8'));
    } catch {
      return false;
    }
  });
}
