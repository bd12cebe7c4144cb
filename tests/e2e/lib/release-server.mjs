// A local HTTPS release server for the test program (ardenfell-control-center-test), which takes its update
// host from ARDENFELL_TEST_RELEASE_HOST and trusts ARDENFELL_TEST_CA_FILE. Needs openssl.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

// A self-signed certificate for localhost in `dir`: {key, cert, file}.
export function makeCertificate(dir) {
  const key = path.join(dir, 'server-key.pem');
  const file = path.join(dir, 'server-cert.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', key, '-out', file,
    '-days', '2', '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1',
  ], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(file), file };
}

// A release server whose answers `answer(req, res)` gives; it records every request.
export async function startReleaseServer(cert, answer) {
  const requests = [];
  const server = https.createServer({ key: cert.key, cert: cert.cert }, (req, res) => {
    requests.push({ url: req.url, headers: req.headers });
    answer(req, res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    requests,
    host: `localhost:${server.address().port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}
