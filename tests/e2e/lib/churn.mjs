// A churn driver for simulated devices (tests/sim/devices.js through devices.mjs's Devices): for a while, at a
// steady rate, random devices change their TXT record, say goodbye, come back, change and leave at once, or
// leave and return at once. It
// keeps what should be true at the end: which devices are online and the firmware version each announced last.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function churnDevice(n) {
  const id = `churn-${n}`;
  return {
    id,
    instance: `Churn ${n}`,
    host: `${id}.local`,
    addresses: [`127.2.${Math.floor(n / 250)}.${(n % 250) + 1}`],
    port: 0,
    txt: { vendor_id: '1', software_id: '1', model_id: String(n % 20), serial: `C-${n}`, firmware_version: '1.0.0' },
  };
}

// A small seeded generator, so a failing run can be replayed with the same steps.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// `devices`: the running Devices; `deviceList`: what they were started with. `from`: the result of an earlier
// churn of the same devices, where this one goes on (else all are online with the firmware version each was
// started with).
export async function churn(devices, deviceList, { seconds, perSecond, seed = 19, from }) {
  const random = generator(seed);
  const state = new Map(
    deviceList.map((s) => [
      s.id,
      from
        ? { online: from.online.includes(s.id), firmware: from.firmware.get(s.id) }
        : { online: true, firmware: s.txt.firmware_version },
    ])
  );
  const ids = deviceList.map((s) => s.id);
  const steps = { txt: 0, goodbye: 0, leave: 0, return: 0, bounce: 0 };
  let version = 0;
  const end = Date.now() + seconds * 1000;
  const running = [];
  const busy = new Set(); // one step at a time for each device, so the expected state stays exact
  const history = new Map(ids.map((id) => [id, []])); // what was done to each device, for a failure's story
  const note = (id, what) => history.get(id).push(`${new Date().toISOString().slice(17, 23)} ${what}`);
  while (Date.now() < end) {
    const id = ids[Math.floor(random() * ids.length)];
    const device = state.get(id);
    const roll = random();
    if (busy.has(id)) {
      await sleep(1000 / perSecond);
      continue;
    }
    let step;
    if (!device.online) {
      step = (async () => {
        note(id, 'return');
        await devices.command({ cmd: 'return', device: id });
        steps.return += 1;
      })();
      device.online = true;
    } else if (roll < 0.4) {
      const firmware = `1.${Math.floor(++version / 100)}.${version % 100}`;
      device.firmware = firmware;
      note(id, `txt ${firmware}`);
      step = devices.command({ cmd: 'txt', device: id, txt: { firmware_version: firmware }, merge: true }).then(() => {
        steps.txt += 1;
      });
    } else if (roll < 0.65) {
      device.online = false;
      note(id, 'goodbye');
      step = devices.command({ cmd: 'goodbye', device: id }).then(() => {
        steps.goodbye += 1;
      });
    } else if (roll < 0.8) {
      // Changes its TXT record and leaves a moment later: both reports may reach a busy page in one batch.
      const firmware = `1.${Math.floor(++version / 100)}.${version % 100}`;
      device.firmware = firmware;
      device.online = false;
      step = (async () => {
        note(id, `txt ${firmware}, then goodbye`);
        await devices.command({ cmd: 'txt', device: id, txt: { firmware_version: firmware }, merge: true });
        await sleep(100);
        await devices.command({ cmd: 'goodbye', device: id });
        steps.leave += 1;
      })();
    } else {
      // Leaves and is back within a moment: the goodbye and the return overlap on the link.
      const pause = Math.floor(random() * 150);
      step = (async () => {
        note(id, `bounce ${pause} ms`);
        await devices.command({ cmd: 'goodbye', device: id });
        await sleep(pause);
        await devices.command({ cmd: 'return', device: id });
        steps.bounce += 1;
      })();
    }
    busy.add(id);
    running.push(step.finally(() => busy.delete(id)));
    await sleep(1000 / perSecond);
  }
  await Promise.all(running);
  const online = [...state].filter(([, s]) => s.online).map(([id]) => id);
  const firmware = new Map([...state].map(([id, s]) => [id, s.firmware]));
  return { online, firmware, steps, history };
}
