'use strict';
// A simulated HTTP service on loopback: JSON answers, an ok:false answer and a 500 with no body.
// Run as a child process: `node http_server.js <port>`; prints "ready <port>".

const http = require('http');

const port = Number(process.argv[2] || 0);
let latencyMs = 0;
const server = http.createServer((req, res) => {
  setTimeout(() => {
    const path = req.url || '/';
    if (path.startsWith('/fail')) {
      res.writeHead(500);
      res.end();
      return;
    }
    let body;
    if (path.startsWith('/locked')) body = { ok: false, error: 'relay is locked' };
    else if (path.startsWith('/relays')) body = { ok: true, data: { rows: [{ relay: 1, on: true }, { relay: 2, on: false }] } };
    else body = { ok: true, data: { service: 'lab', path, at: new Date().toISOString() } };
    const text = JSON.stringify(body);
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
    res.end(text);
  }, latencyMs);
});
// The backend that started this server went away (even killed): so does the server.
process.on('disconnect', () => process.exit(0));
process.on('message', (m) => {
  if (m && typeof m.latencyMs === 'number') latencyMs = m.latencyMs;
});
server.listen(port, '127.0.0.1', () => process.stdout.write(`ready ${server.address().port}\n`));
