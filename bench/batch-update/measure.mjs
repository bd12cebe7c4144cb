#!/usr/bin/env node
// One batch-update measurement, run inside the benchmark's namespace. COUNT simulated devices (devices.js,
// shared out over BATCH_SIMULATORS processes, 4 by default), each on its own address and each offered the image in APP_DIR/resources/firmware. The program (APP_DIR's
// copy, started by WebKitWebDriver) lists them; the script opens the update page with a click on its tab and
// clicks "Update All"; the time runs from the click to the last "updateFirmware: id=..." success line. The
// program's peak resident memory (VmHWM) is read once the updates are done. With --curl, curl then uploads the
// same file to the same devices, twenty at a time, and that time is taken as well; an untimed curl round before
// the program's warms the devices up for both.
//   measure.mjs COUNT APP_DIR [--curl]
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { By, sleep, startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { Devices } from '../../tests/e2e/lib/devices.mjs';

const count = Number(process.argv[2]);
const appDir = path.resolve(process.argv[3]);
const withCurl = process.argv.includes('--curl');
const simulatorCount = Math.min(Number(process.env.BATCH_SIMULATORS || 4), count);
const program = path.join(appDir, 'ardenfell-control-center');
const image = fs.readdirSync(path.join(appDir, 'resources/firmware')).map((f) => path.join(appDir, 'resources/firmware', f))[0];
const address = (i) => `127.0.2.${i + 1}`;

function devicesConfig() {
  const devices = [];
  for (let i = 0; i < count; i++) {
    devices.push({
      id: `batch-${i}`, instance: `Batch ${i}`, host: `batch-${i}.local`, addresses: [address(i)], port: 8080,
      txt: {
        vendor_id: '1', software_id: '1', model_id: '7', vendor: 'Ardenfell', model: 'Ardenfell Connect 4.400',
        serial: `U-${String(i).padStart(4, '0')}`, device_class: 'amp', device_type: 'Amp', api_version: '2',
        firmware_version: '1.0.0',
      },
    });
  }
  return { devices };
}

// CPU time (user and system, ms) of each process of the program: the host and its web processes.
function cpuMs(app) {
  const out = {};
  for (const { pid } of app.processes()) {
    try {
      const name = path.basename(fs.readlinkSync(`/proc/${pid}/exe`));
      if (name !== 'ardenfell-control-center' && !name.startsWith('WebKit')) continue;
      const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      out[`${name} ${pid}`] = (Number(fields[11]) + Number(fields[12])) * 10; // clock ticks of 10 ms
    } catch {
      // gone
    }
  }
  return out;
}

const statusKb = (pid, name) => Number((fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${name}:\\s+(\\d+)`)) || [])[1]);

async function curlAll() {
  const queue = [...Array(count).keys()];
  const started = Date.now();
  let failures = 0;
  const worker = async () => {
    while (queue.length) {
      const i = queue.shift();
      const code = await new Promise((resolve) => {
        const curl = spawn('curl', ['-s', '-o', '/dev/null', '-w', '%{http_code}', '-X', 'POST',
          '-H', 'Content-Type: application/octet-stream', '-T', image, `http://${address(i)}:8080/api/firmware`]);
        let out = '';
        curl.stdout.on('data', (d) => (out += d));
        curl.once('close', () => resolve(out));
      });
      if (!/^2\d\d$/.test(code)) failures++;
    }
  };
  await Promise.all(Array.from({ length: 20 }, worker));
  return { ms: Date.now() - started, failures };
}

async function main() {
  // The devices are shared out over several simulator processes: a single one spent as long taking the
  // images in as the whole batch took, so that both figures were that one Node thread's.
  const { devices: all } = devicesConfig();
  const simulators = await Promise.all(Array.from({ length: simulatorCount }, (_, k) =>
    Devices.start({ devices: all.filter((_, i) => i % simulatorCount === k) })));
  const uploads = () => simulators.flatMap((s) => s.eventsOf('upload'));
  const note = (text) => process.env.BATCH_VERBOSE && console.error(`[${new Date().toISOString()}] ${text}`);
  note('devices ready');
  // Just started, the simulators take a batch about 300 ms longer than once warm (Node's compiler and heap are
  // still growing into the load), and whichever side went first paid for it alone. An untimed curl round first
  // puts both timed sides before warm devices.
  if (withCurl) {
    const warmUp = await curlAll();
    note(`warm-up curl round: ${warmUp.ms} ms, ${warmUp.failures} failed`);
  }

  const added = new Set();
  const started = [];
  const succeeded = [];
  const failed = [];
  let app;
  try {
    app = await startApp({
      program,
      env: { QVD_LOG_LEVEL: 'info', NO_AT_BRIDGE: '1' },
      onLine: (line, ms) => {
        let m = line.match(/\]\[INFO\]\[webview::unknown\] Add Device: (\S+)$/);
        if (m) added.add(m[1]);
        if (/\]\[INFO\]\[webview::unknown\] update firmware: /.test(line)) started.push(ms);
        m = line.match(/\]\[INFO\]\[webview::unknown\] updateFirmware: id=(\S+)$/);
        if (m) succeeded.push(ms);
        if (/\]\[ERROR\]\[webview::unknown\] upload error: /.test(line)) failed.push({ line, ms });
      },
    });
    note('program started');
    const pid = app.appPid();
    for (let i = 0; added.size < count; i++) {
      if (i > 600) throw new Error(`only ${added.size} of ${count} devices added`);
      await sleep(100);
    }
    note(`${added.size} devices listed`);
    await app.driver.findElement(By.css('.tab-update')).click();
    const xpath = "//button[.//*[normalize-space()='Update All']]";
    await waitFor('"Update All" enabled', () => app.driver.executeScript(
      `const b = document.evaluate("${xpath}", document, null, 9, null).singleNodeValue;
      return b && !b.disabled && b.getAttribute('aria-disabled') !== 'true';`), 20000);
    const updateAll = await app.driver.findElement(By.xpath(xpath));
    const memoryBefore = pid ? statusKb(pid, 'VmRSS') : NaN;
    const cpuBefore = process.env.BATCH_VERBOSE ? cpuMs(app) : {};
    const clicked = Date.now();
    await updateAll.click();
    // Samples of the program's anonymous and file-backed resident memory while the uploads run.
    const peaks = { anon: 0, file: 0 };
    for (;;) {
      if (pid) {
        try {
          peaks.anon = Math.max(peaks.anon, statusKb(pid, 'RssAnon'));
          peaks.file = Math.max(peaks.file, statusKb(pid, 'RssFile'));
        } catch {
          // the program ended
        }
      }
      if (succeeded.length + failed.length >= count) break;
      if (Date.now() - clicked > 600000) throw new Error(`only ${succeeded.length} of ${count} updates ended`);
      await sleep(20);
    }
    const programMs = Math.max(...succeeded, ...failed.map((f) => f.ms)) - clicked;
    if (process.env.BATCH_VERBOSE) {
      const cpuAfter = cpuMs(app);
      for (const [name, ms] of Object.entries(cpuAfter)) note(`cpu ${name}: ${Math.round(ms - (cpuBefore[name] || 0))} ms`);
    }
    // Where the time of each slice of twenty goes: from the first upload's start to the last device having
    // its image, and from there to the page's last success line of the slice.
    const bodiesIn = uploads().map((e) => e.at).sort((a, b) => a - b); // when each device had its whole image
    for (let i = 0; i < started.length; i += 20) {
      const at = (list) => list.slice(i, i + 20).map((t) => t - clicked);
      const [s, b, d] = [at(started), at(bodiesIn), at(succeeded)];
      note(`slice ${i / 20 + 1}: started ${Math.min(...s)}..${Math.max(...s)} ms, images in by ` +
        `${Math.max(...b)} ms, answered by ${Math.max(...d)} ms`);
    }
    const result = {
      count, imageBytes: fs.statSync(image).size, programMs, succeeded: succeeded.length, failed: failed.length,
      firstFailure: failed.length ? failed[0].line : undefined, rssBeforeKb: memoryBefore, vmHwmKb: pid ? statusKb(pid, 'VmHWM') : NaN,
      peakRssAnonKb: peaks.anon, peakRssFileKb: peaks.file,
    };
    await app.close();
    if (withCurl) {
      const curl = await curlAll();
      result.curlMs = curl.ms;
      result.curlFailures = curl.failures;
    }
    result.uploadsSeen = uploads().length;
    console.log(JSON.stringify(result));
  } finally {
    await app?.close();
    for (const simulator of simulators) await simulator.stop();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e.stack || e.message);
  process.exit(1);
});
