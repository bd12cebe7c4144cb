// Firmware endpoints that misbehave the way broken or hostile devices do, for the upload tests. devices.js
// hands a POST /api/firmware here when the device's `firmware.mode` names one of these:
//   silent           reads the whole image, never answers
//   never-read       reads none of the image, never answers
//   stop-reading     reads `afterBytes` of the image, answers 200, then reads nothing more and never closes
//   answer-early     answers 200 once `afterBytes` have arrived and closes the connection
//   endless-chunks   reads the image, then answers 200 in chunks that never end
//   flood            reads the image, then answers `status` (200) with a body of `floodBytes`
//   redirect         reads the image, then answers 307 with `location` (another device, say)
//   redirect-self    reads the image, then answers 307 to its own /api/firmware?moved, which it serves as usual
// Each reports what it saw as an "upload" line with its mode.
'use strict';

const MODES = new Set([
  'silent', 'never-read', 'stop-reading', 'answer-early', 'endless-chunks', 'flood', 'redirect', 'redirect-self',
]);

// True when the request was taken; false when the device answers it in the usual way.
function serve(device, request, response, out) {
  const behaviour = device.firmware;
  const mode = behaviour.mode;
  if (!MODES.has(mode)) throw new Error(`unknown firmware mode ${mode}`);
  if (mode === 'redirect-self' && request.url.includes('?moved')) return false;

  const report = (extra) => out({ event: 'upload', device: device.id, mode, bytes, ...extra });
  const socket = request.socket;
  let bytes = 0;
  let decided = false;
  socket.on('error', () => {});

  if (mode === 'never-read') {
    request.pause();
    socket.pause();
    report({ read: false });
    return true;
  }

  const afterBytes = behaviour.afterBytes ?? 196608;
  request.on('data', (chunk) => {
    bytes += chunk.length;
    if (decided || bytes < afterBytes) return;
    if (mode === 'stop-reading') {
      decided = true;
      // Written past the server's own answer machinery, so that nothing closes or drains the connection.
      socket.write('HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK');
      request.pause();
      socket.pause();
      report({ answered: 200 });
    } else if (mode === 'answer-early') {
      decided = true;
      response.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': 2, Connection: 'close' });
      response.end('OK', () => socket.destroy());
      report({ answered: 200 });
    }
  });

  request.on('end', () => {
    if (decided) return;
    report({ complete: true });
    if (mode === 'silent') return;
    if (mode === 'endless-chunks') return endlessChunks(response);
    if (mode === 'flood') return flood(response, behaviour.status ?? 200, behaviour.floodBytes ?? 64 * 1024 * 1024);
    if (mode === 'redirect') {
      response.writeHead(307, { Location: behaviour.location, 'Content-Length': 0 });
      return response.end();
    }
    response.writeHead(307, { Location: '/api/firmware?moved', 'Content-Length': 0 });
    response.end();
  });
  request.on('error', () => {});
  return true;
}

function endlessChunks(response) {
  response.writeHead(200, { 'Content-Type': 'text/plain' }); // no length: chunked
  const timer = setInterval(() => response.write('still flashing\n'), 100);
  response.on('close', () => clearInterval(timer));
}

// A body of `total` bytes, written as fast as the client takes it.
function flood(response, status, total) {
  response.writeHead(status, { 'Content-Type': 'application/octet-stream', 'Content-Length': total });
  const block = Buffer.alloc(64 * 1024, 'x');
  let left = total;
  const pump = () => {
    while (left > 0) {
      const piece = left >= block.length ? block : block.subarray(0, left);
      left -= piece.length;
      if (!response.write(piece)) return response.once('drain', pump);
    }
    response.end();
  };
  response.on('close', () => (left = 0));
  pump();
}

module.exports = { serve };
