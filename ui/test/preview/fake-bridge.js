// A stand-in for the host's page bridge, for looking at the interface in a plain browser.
// The query parameter "scene" picks the devices that are announced: none, devices, conflict.
(() => {
  const scene = new URLSearchParams(location.search).get('scene') ?? 'none';
  const listeners = new Map();
  let nextId = 1;
  const entry = (name, host, ip, txt) => ({
    name: `${name}._mrwconnect._tcp.local.`,
    host: `${host}.local.`,
    port: 80,
    addresses: [ip],
    properties: { vendor: 'Ardenfell', vendor_id: '1', device_class: 'amp', ...txt },
  });
  const scenes = {
    none: [],
    devices: [
      entry('Stage Left', 'amp-1', '127.0.0.1', {
        model_id: '12',
        model: 'Ardenfell Connect 4.400',
        serial: 'A1',
        software_id: '12',
        firmware_version: '2.1.0',
      }),
      entry('Stage Right', 'amp-2', '::1', {
        model_id: '14',
        model: 'Ardenfell Connect 8.200',
        serial: 'A2',
        software_id: '14',
        firmware_version: '2.0.3',
      }),
      entry('Lobby Panel', 'panel-1', '127.0.0.3', {
        model_id: '10002',
        model: 'Wall Panel D',
        serial: 'P1',
        software_id: '10002',
        firmware_version: '1.4.0',
      }),
      entry('Bar Panel', 'panel-2', '127.0.0.4', {
        model_id: '10001',
        model: 'Wall Panel L',
        serial: 'P2',
        software_id: '10001',
        firmware_version: '1.4.0',
      }),
      entry('Hub', 'hub-1', '127.0.0.5', {
        model_id: '10000',
        model: 'Hub',
        serial: 'H1',
        software_id: '10000',
        firmware_version: '3.0.0',
      }),
    ],
  };
  scenes.conflict = [
    ...scenes.devices,
    entry('Booth', 'amp-3', '127.0.0.1', {
      model_id: '12',
      model: 'Ardenfell Connect 4.400',
      serial: 'A3',
      software_id: '12',
      firmware_version: '2.1.0',
    }),
  ];
  const emit = (event, payload) => {
    for (const [id, l] of listeners) if (l.event === event) l.handler({ event, windowLabel: 'main', payload, id });
  };
  const commands = {
    'shell:app|version': () => '2026.24.0+27278842238',
    'shell:path|resource_dir': () => '/opt/ardenfell',
    'shell:path|join': ({ paths }) => paths.join('/'),
    'shell:fs|read_dir': () => [],
    'shell:window|set_min_size': () => null,
    'plugin:log|log': ({ level, message }) => {
      emit('log://log', { message: `[preview][${level}][webview::unknown] ${message}`, level });
      return null;
    },
    mdns_browse: () => {
      setTimeout(() => scenes[scene].forEach((e) => emit('MDNS_SCAN_ADD', e)), 50);
      return new Promise(() => {});
    },
  };
  window.__ARDENFELL__ = Object.freeze({
    invoke: async (cmd, args) => {
      const run = commands[cmd];
      if (!run) throw new Error(`unknown command ${cmd}`);
      return run(args ?? {});
    },
    listen: async (event, handler) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten: async (_event, id) => void listeners.delete(id),
    currentWindowLabel: 'main',
  });
})();
