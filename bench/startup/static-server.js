#!/usr/bin/env node
// A plain static file server on the loopback host for the floor program: serves one folder, prints its port.
//   static-server.js FOLDER
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const root = path.resolve(process.argv[2] || '.');
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.woff': 'font/woff', '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
};

const server = http.createServer((request, response) => {
  let file = decodeURIComponent(request.url.split('?')[0]);
  if (file.endsWith('/')) file += 'index.html';
  const full = path.join(root, path.normalize(file));
  if (!full.startsWith(root + path.sep)) {
    response.writeHead(403);
    return response.end();
  }
  fs.readFile(full, (error, data) => {
    if (error) {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(full)] || 'application/octet-stream' });
    response.end(data);
  });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
