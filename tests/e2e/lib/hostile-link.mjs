// What the discovery tests on a hostile link stand on: two network namespaces joined by a veth pair (the
// program in the first, other hosts in the second, one of them behind a router), forged responses and floods
// sent from either, and a watch of the link's traffic. Everything stays inside namespaces the test makes.
import { spawn, spawnSync } from 'node:child_process';
import readline from 'node:readline';
import path from 'node:path';
import { createRequire } from 'node:module';
import { runTestFileIn } from './netns.mjs';
import { repoRoot } from './program.mjs';

const require = createRequire(import.meta.url);
const simDir = path.join(repoRoot, 'tests/sim');
const vethScript = path.join(simDir, 'veth-pair.sh');
const netnsScript = path.join(simDir, 'netns.sh');
const forgeScript = path.join(simDir, 'mdns-forge.js');

export const { startWatch } = require(path.join(simDir, 'mdns-watch.js'));

// The link as the program's namespace sees it (veth-pair.sh): the program's address, the peer's addresses and
// a host behind the route through the peer.
export const link = {
  program: '10.19.1.1',
  peer: (n = 2) => `10.19.1.${n}`,
  offLink: '10.19.99.1',
};

// The name of the peer namespace when this process runs inside the program's namespace of a pair.
export const peerNamespace = () => process.env.ARDENFELL_HOSTILE_PEER;

// Runs `node --test FILE` inside the first namespace of a fresh pair; gives {status, output}.
export function runInPair(file, timeoutMs = 170000) {
  const base = spawnSync(netnsScript, ['name', 'hostile'], { encoding: 'utf8' }).stdout.trim();
  const [a, b] = [`${base}-a`, `${base}-b`];
  const made = spawnSync(vethScript, ['create', a, b], { encoding: 'utf8' });
  if (made.status !== 0) return { status: made.status ?? 1, output: `veth-pair.sh create failed: ${made.stderr}` };
  try {
    return runTestFileIn(a, file, { ARDENFELL_HOSTILE_PEER: b }, timeoutMs);
  } finally {
    spawnSync(vethScript, ['destroy', a, b]);
  }
}

// Sends forged responses (mdns-forge.js), in the namespace given or in this one; throws when it fails.
export function forge(plan, netns) {
  const command = netns ? ['ip', ['netns', 'exec', netns, process.execPath, forgeScript]] : [process.execPath, [forgeScript]];
  const run = spawnSync(command[0], [...command[1], JSON.stringify(plan)], { encoding: 'utf8', timeout: 60000 });
  const answer = (run.stdout || '').trim().split('\n').pop();
  if (run.status !== 0 || !answer.includes('"sent"')) throw new Error(`mdns-forge.js: ${run.stdout}${run.stderr}`);
  return JSON.parse(answer);
}

// Starts mdns-forge.js in the background, in the namespace given or in this one. `lines` holds what it printed
// so far; `reached(n)` gives its progress line once n instances are sent; `done` settles when it exits.
export function startForge(plan, netns) {
  const args = [forgeScript, JSON.stringify(plan)];
  const child = netns
    ? spawn('ip', ['netns', 'exec', netns, process.execPath, ...args], { stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { lines: [], stderr: '' };
  child.stderr.on('data', (chunk) => (run.stderr += chunk));
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    try {
      run.lines.push(JSON.parse(line));
    } catch {
      // not one of its JSON lines
    }
  });
  run.done = new Promise((resolve, reject) =>
    child.once('exit', (code) => {
      const last = run.lines.at(-1);
      if (code === 0 && last?.event === 'sent') resolve(last);
      else reject(new Error(`mdns-forge.js: exit ${code}: ${JSON.stringify(last)} ${run.stderr}`));
    }));
  run.done.catch(() => {}); // a stopped flood is no failure unless someone waits for it
  run.reached = (instances) => run.lines.find((l) => l.event === 'progress' && l.instances >= instances);
  run.finished = () => child.exitCode !== null;
  run.stop = () => {
    if (child.exitCode === null) child.kill('SIGKILL');
  };
  return run;
}

// The records of one service as a responder announces them, in the form mdns-forge.js takes.
export function serviceRecords({ instance, host, port = 80, address, txt = [], ttl = {} }) {
  const t = { ptr: 4500, srv: 120, txt: 4500, addr: 120, ...ttl };
  const type = '_mrwconnect._tcp.local';
  const name = `${instance}.${type}`;
  return [
    { name: type, type: 'PTR', ttl: t.ptr, data: name },
    { name, type: 'SRV', ttl: t.srv, flush: true, data: { priority: 0, weight: 0, port, target: host } },
    { name, type: 'TXT', ttl: t.txt, flush: true, data: txt },
    { name: host, type: 'A', ttl: t.addr, flush: true, data: address },
  ];
}
