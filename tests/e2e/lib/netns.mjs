// The end-to-end tests that need simulated hosts run the real program, its WebDriver and the simulated devices
// inside a network namespace of their own, so that no mDNS traffic ever leaves it. A test file started outside
// one runs itself again inside a fresh namespace (tests/sim/netns.sh, which needs root): outside, the file is
// one test that passes when the inner run passes and shows the inner run's output when it does not.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { repoRoot } from './program.mjs';

const netnsScript = path.join(repoRoot, 'tests/sim/netns.sh');
// Set in the inner run: the name of the namespace it runs in.
const NAMESPACE = 'ARDENFELL_E2E_NETNS';

export function inNamespace() {
  return Boolean(process.env[NAMESPACE]);
}

// Runs `node --test FILE` inside a fresh namespace and gives {status, output}; the namespace is removed after.
// `addresses`: the extra loopback addresses (netns.sh's own list when none); `timeoutMs`: when the inner run is
// killed, so that it ends (and its namespace goes) before the test's own time runs out
// ($ARDENFELL_E2E_TIMEOUT_MS, when set, holds for every file).
export function runInNamespace(file, { prefix = 'e2e', addresses = [], timeoutMs = 140000 } = {}) {
  const name = spawnSync(netnsScript, ['name', prefix], { encoding: 'utf8' }).stdout.trim();
  const made = spawnSync(netnsScript, ['create', name, ...addresses], { encoding: 'utf8' });
  if (made.status !== 0) return { status: made.status ?? 1, output: `netns.sh create failed: ${made.stderr}` };
  try {
    return runTestFileIn(name, file, {}, Number(process.env.ARDENFELL_E2E_TIMEOUT_MS ?? timeoutMs));
  } finally {
    spawnSync(netnsScript, ['destroy', name]);
  }
}

// Runs `node --test FILE` inside the namespace `name`, with `extraEnv` added, and gives {status, output}.
export function runTestFileIn(name, file, extraEnv, timeoutMs) {
  const testFile = file.startsWith('file:') ? fileURLToPath(file) : path.resolve(file);
  // Output goes to a file, not a pipe: a process left behind in the namespace must not hold the run open.
  const log = path.join(os.tmpdir(), `${name}.log`);
  const fd = fs.openSync(log, 'w');
  // Without this the inner runner would think it reports to ours and keep its own verdict to itself.
  const env = { ...process.env, [NAMESPACE]: name, ...extraEnv };
  delete env.NODE_TEST_CONTEXT;
  try {
    const run = spawnSync('ip', ['netns', 'exec', name, process.execPath, '--test', '--test-concurrency=1', testFile], {
      cwd: path.dirname(testFile),
      env,
      stdio: ['ignore', fd, fd],
      timeout: timeoutMs,
      killSignal: 'SIGKILL',
    });
    const output = fs.readFileSync(log, 'utf8');
    if (run.error) return { status: 1, output: `${output}\n${run.error.message}` };
    return { status: run.status ?? 1, output };
  } finally {
    fs.closeSync(fd);
    fs.rmSync(log, { force: true });
  }
}

// The one test of a file started outside a namespace: the file's own tests, run again inside a fresh one.
// Inside, it adds nothing. `options` as for runInNamespace.
export function testInNamespace(title, file, options) {
  if (inNamespace()) return;
  test(title, () => {
    const { status, output } = runInNamespace(file, options);
    assert.equal(status, 0, output);
  });
}

// CLI: node netns.mjs FILE... runs each test file in a namespace of its own.
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  let failed = 0;
  for (const file of process.argv.slice(2)) {
    const { status, output } = runInNamespace(file);
    process.stdout.write(output);
    if (status !== 0) failed += 1;
  }
  process.exit(failed ? 1 : 0);
}
