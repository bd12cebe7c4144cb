// Serves a built interface for screenshots: /fake.html is index.html with the stand-in bridge in front.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(process.argv[2] ?? path.join(here, '../../../build/dist/spa'));
const port = Number(process.argv[3] ?? 4173);
const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

http
  .createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/fake.html') {
      const page = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
      const fake = fs.readFileSync(path.join(here, 'fake-bridge.js'), 'utf8');
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(page.replace('<head>', `<head><script>${fake}</script>`));
      return;
    }
    const file = path.join(dist, path.normalize(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  })
  .listen(port, '127.0.0.1');
