'use strict';
// A simulated service speaking WebSocket on loopback: answers each text message and pushes a status line
// every few seconds. Run as a child process: `node ws_server.js <port>`; prints "ready <port>".

const http = require('http');
const { WebSocketServer } = require('ws');

const port = Number(process.argv[2] || 0);
let latencyMs = 0;
const server = http.createServer((req, res) => {
  res.writeHead(404);
  res.end();
});
const wss = new WebSocketServer({ server, path: '/relay' });
let tick = 0;

function answer(text) {
  const t = text.trim();
  if (t === 'ping') return 'pong';
  if (t === 'status') return JSON.stringify({ ok: true, data: { relays: 4, open: 3, queue: 12, 'temp.c': 41.5 } });
  if (t === 'relays') return JSON.stringify({ ok: true, data: [1, 2, 3, 4].map((n) => ({ relay: n, on: n !== 2, load: n * 11 })) });
  if (t.startsWith('open ')) return JSON.stringify({ ok: false, error: `relay ${t.slice(5)} is locked` });
  return `echo: ${t}`;
}

wss.on('connection', (ws) => {
  ws.on('error', () => {});
  ws.on('message', (data) => {
    const text = data.toString('utf8');
    setTimeout(() => {
      if (ws.readyState === ws.OPEN) ws.send(answer(text));
    }, latencyMs);
  });
});
setInterval(() => {
  tick += 1;
  for (const ws of wss.clients) if (ws.readyState === ws.OPEN) ws.send(`relay heartbeat #${tick}: all relays nominal`);
}, 20000).unref();

// The backend that started this server went away (even killed): so does the server.
process.on('disconnect', () => process.exit(0));
process.on('message', (m) => {
  if (m && typeof m.latencyMs === 'number') latencyMs = m.latencyMs;
});
server.listen(port, '127.0.0.1', () => process.stdout.write(`ready ${server.address().port}\n`));
