'use strict';
// The simulated game server's "players" answer, the sample a card of the roster is built from: it holds 25
// players however many of the live ones are benched or kicked. The server runs as its own process on loopback.
// Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const net = require('net');
const { fork } = require('child_process');

const AUTH = 3;
const EXEC = 2;

function packet(type, id, body) {
  const bytes = Buffer.byteLength(body, 'utf8');
  const buf = Buffer.alloc(bytes + 14);
  buf.writeInt32LE(bytes + 10, 0);
  buf.writeInt32LE(id, 4);
  buf.writeInt32LE(type, 8);
  buf.write(body, 12, bytes, 'utf8');
  return buf;
}

function startServer() {
  const child = fork(path.join(__dirname, '..', 'lib', 'control_games', 'rcon_server.js'), ['0', 'pw'], {
    stdio: ['ignore', 'pipe', 'inherit', 'ipc'],
  });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      const m = /ready (\d+)/.exec(String(d));
      if (m) resolve({ child, port: Number(m[1]) });
    });
    child.on('exit', () => reject(new Error('the game server stopped')));
  });
}

// A client that sends one command at a time and reads its single-packet answer.
function connect(port) {
  const socket = net.connect(port, '127.0.0.1');
  let buffer = Buffer.alloc(0);
  const waiting = [];
  socket.on('data', (data) => {
    buffer = Buffer.concat([buffer, data]);
    while (buffer.length >= 4 && buffer.length >= buffer.readInt32LE(0) + 4) {
      const size = buffer.readInt32LE(0);
      const body = buffer.toString('utf8', 12, size + 2);
      buffer = buffer.subarray(size + 4);
      const next = waiting.shift();
      if (next) next(body);
    }
  });
  let id = 1;
  const send = (type, body) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      socket.write(packet(type, id++, body));
    });
  return { auth: () => send(AUTH, 'pw'), run: (command) => send(EXEC, command), close: () => socket.destroy() };
}

test('the players answer holds 25 players while live players are kicked off', async () => {
  const { child, port } = await startServer();
  try {
    child.send({ live: true });
    const rcon = connect(port);
    await rcon.auth();
    const before = JSON.parse(await rcon.run('players'));
    assert.strictEqual(before.players.length, 25);
    assert.match(await rcon.run('kick Mira'), /kicked Mira/);
    assert.match(await rcon.run('kick Zed'), /kicked Zed/);
    assert.match(await rcon.run('kick Nadia'), /kicked Nadia/);
    const after = JSON.parse(await rcon.run('players'));
    assert.strictEqual(after.players.length, 25);
    assert.strictEqual(new Set(after.players.map((p) => p.name)).size, 25);
    assert.ok(!after.players.some((p) => p.name === 'Mira'));
    assert.deepStrictEqual(after.players.slice(0, 2).map((p) => p.name), ['Oskar', 'İlker']);
    rcon.close();
  } finally {
    child.kill();
  }
});

test('the bridge answers "#tl players" as a line of text that a card parses, and serves the elements', async () => {
  const { child, port } = await startServer();
  try {
    const rcon = connect(port);
    await rcon.auth();
    const line = await rcon.run('#tl players');
    assert.match(line, /^Players: \d+\/20\. Map: forest \(day 2\.5\)\r\n$/);
    assert.strictEqual(await rcon.run('say hello forest'), '[server] hello forest');
    assert.strictEqual(await rcon.run('rain on'), 'rain on');
    rcon.close();
  } finally {
    child.kill();
  }
});
