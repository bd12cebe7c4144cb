// What /proc says about a running process: its CPU time, memory, descriptors and children.
import fs from 'node:fs';

function statFields(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

// User and system CPU time so far, in clock ticks (1/100 s), of the whole process.
export function cpuTicks(pid) {
  const fields = statFields(pid);
  return Number(fields[11]) + Number(fields[12]);
}

// A line of /proc/PID/status in KiB ("VmRSS", "VmHWM").
export function memoryKiB(pid, name) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${name}:`));
  return Number(line.split(/\s+/)[1]);
}

// The process's open descriptors: {fd, target, dev, ino, cloexec, kind}.
export function descriptors(pid) {
  const out = [];
  for (const name of fs.readdirSync(`/proc/${pid}/fd`)) {
    const fd = Number(name);
    try {
      const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      const info = fs.statSync(`/proc/${pid}/fd/${fd}`);
      const flags = parseInt(/flags:\s*(\d+)/.exec(fs.readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8'))[1], 8);
      const kind = info.isSocket() ? 'socket' : info.isFIFO() ? 'pipe' : info.isFile() ? 'file' : info.isCharacterDevice() ? 'device' : 'other';
      out.push({ fd, target, dev: info.dev, ino: info.ino, cloexec: (flags & 0o2000000) !== 0, kind });
    } catch {
      // closed meanwhile
    }
  }
  return out;
}

// The direct children of a process: [{pid, comm}].
export function children(pid) {
  const out = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    let list = '';
    try {
      list = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8');
    } catch {
      continue;
    }
    for (const child of list.split(' ').filter(Boolean)) {
      try {
        out.push({ pid: Number(child), comm: fs.readFileSync(`/proc/${child}/comm`, 'utf8').trim() });
      } catch {
        // ended meanwhile
      }
    }
  }
  return out;
}

// The descriptors a child holds that it inherited from `parent`: open without close-on-exec in the child and
// the same socket, pipe or file as one of the parent's. The standard streams, devices (/dev/null and the
// like, shared by name) and what the kernel shows under /proc and /sys do not count.
export function inheritedFrom(parent, child) {
  const own = new Map(descriptors(parent).map((d) => [`${d.dev}:${d.ino}`, d]));
  return descriptors(child).filter(
    (d) =>
      d.fd > 2 &&
      !d.cloexec &&
      ['socket', 'pipe', 'file'].includes(d.kind) &&
      !/^\/(proc|sys)\//.test(d.target) &&
      own.has(`${d.dev}:${d.ino}`)
  );
}

// The names of a process's threads.
export function threadNames(pid) {
  const out = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      out.push(fs.readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim());
    } catch {
      // ended meanwhile
    }
  }
  return out;
}
