// Routes of a hostile device's web server, beside its page: answers that a web view would save as files, a
// redirect to any address, and POST /report, by which the page tells the test what it did (printed as a
// "report" event of the device with the request's Origin, so it arrives even when the page that framed the
// device is gone). Use it as a device's "site".
'use strict';

const FILES = {
  // Content-Disposition: attachment, with names that would do harm in a home folder.
  '/files/escape.sh': { type: 'text/plain', disposition: 'attachment; filename="escape.sh"', body: '#!/bin/sh\necho escaped\n' },
  '/files/desktop': { type: 'text/html', disposition: 'attachment; filename="Desktop.desktop"', body: '[Desktop Entry]\n' },
  '/files/bashrc': { type: 'text/plain', disposition: 'ATTACHMENT ; filename=".bashrc"', body: 'echo escaped\n' },
  // No disposition, but a type no web view shows.
  '/files/profile': { type: 'application/octet-stream', body: 'export PATH=/tmp/escaped:$PATH\n' },
  // A plain page, fetched through a link with the download attribute.
  '/files/plain.txt': { type: 'text/plain', body: 'plain text\n' },
};

module.exports = function hostileSite(request, response, device) {
  const url = new URL(request.url, 'http://device');
  if (request.method === 'POST' && url.pathname === '/report') {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      let report;
      try {
        report = JSON.parse(body);
      } catch {
        report = body;
      }
      const origin = request.headers.origin ?? null;
      process.stdout.write(JSON.stringify({ event: 'report', device: device.id, origin, report }) + '\n');
      response.writeHead(204);
      response.end();
    });
    return true;
  }
  const file = FILES[url.pathname];
  if (file) {
    const headers = { 'Content-Type': file.type, 'Cache-Control': 'no-store' };
    if (file.disposition) headers['Content-Disposition'] = file.disposition;
    response.writeHead(200, headers);
    response.end(file.body);
    return true;
  }
  // /redirect?to=ADDRESS: a redirect to any address the page names.
  if (url.pathname === '/redirect' && url.searchParams.has('to')) {
    response.writeHead(302, { Location: url.searchParams.get('to'), 'Cache-Control': 'no-store' });
    response.end();
    return true;
  }
  return false;
};
