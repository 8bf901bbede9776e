'use strict';
// A simulated game server speaking Source RCON over TCP on loopback: password auth, answers split into
// packets of at most 4096 bytes. Commands: "players" (JSON: 25 players with name, team, score, ip and steam
// id), "who" (the same people as text lines), "status" (an ok-envelope), "dump" (100 lines), "bigdump" (an
// answer over 64 KiB),
// "#tl commands" (the commands it offers, one "name — description" per line), "say <text>", "echo <text>".
// Run as a child process: `node rcon_server.js <port> <password>`; prints "ready <port>" when listening.

const net = require('net');

const AUTH = 3;
const EXEC = 2;
const AUTH_RESPONSE = 2;
const RESPONSE = 0;
const CHUNK = 4096;

const port = Number(process.argv[2] || 0);
const password = process.argv[3] || 'secret';
let latencyMs = 0;

const COMMANDS = [
  ['players', 'Who is on the server (JSON)'],
  ['who', 'Who is on the server'],
  ['status', 'Server status as JSON'],
  ['dump', 'A long listing'],
  ['bigdump', 'A listing too long for one card'],
  ['say', 'Say something to everyone'],
  ['kick', 'Kick a player by name'],
  ['#tl commands', 'The commands of this server'],
  // The bridge's own commands ("#tl <word>"), listed while connected.
  ['#tl help', 'The bridge commands'],
  ['#tl players', 'Who is on the server'],
  ['#tl say', 'Say something to everyone'],
  ['#tl teleport', 'Move a player'],
  ['#tl kill', 'Kill a player'],
  ['#tl end', 'End the mission'],
];

function encode(type, id, body) {
  const bytes = Buffer.byteLength(body, 'utf8');
  const buf = Buffer.alloc(bytes + 14);
  buf.writeInt32LE(bytes + 10, 0);
  buf.writeInt32LE(id, 4);
  buf.writeInt32LE(type, 8);
  buf.write(body, 12, bytes, 'utf8');
  buf.writeInt16LE(0, bytes + 12);
  return buf;
}

// Pieces of at most CHUNK bytes, never inside a character.
function split(text) {
  const out = [];
  let piece = '';
  let size = 0;
  for (const ch of text) {
    const n = Buffer.byteLength(ch, 'utf8');
    if (size + n > CHUNK) {
      out.push(piece);
      piece = '';
      size = 0;
    }
    piece += ch;
    size += n;
  }
  out.push(piece);
  return out;
}

const PLAYERS = ['Mira', 'Oskar', 'İlker', 'Zed', 'Nadia'];
// The live world of the cards' demo (switched on by the backend): players come and go, a kick throws one
// off, PvP and the map can be changed.
const live = { on: false, map: 'de_press', pvp: false, started: new Date().toISOString(), bench: ['Rolf', 'Juno', 'Kai', 'Lena'] };
const teamOf = (name) => (name.length % 2 === 0 ? 'Red' : 'Blue');
setInterval(() => {
  if (!live.on) return;
  if (PLAYERS.length > 2 && (Math.random() < 0.5 || live.bench.length === 0)) live.bench.push(PLAYERS.splice(Math.floor(Math.random() * PLAYERS.length), 1)[0]);
  else if (live.bench.length > 0) PLAYERS.push(live.bench.shift());
}, 20000).unref();

// The bridge's "#tl <word> ..." commands.
function bridge(line) {
  const [word, ...rest] = line.split(/\s+/);
  const arg = rest.join(' ');
  switch (word) {
    case 'help':
      return COMMANDS.filter(([n]) => n.startsWith('#tl ')).map(([n, d]) => `${n} — ${d}`).join('\n');
    case 'players':
      // A text answer (a card reads it through a parse rule); the count moves as players come and go.
      return `Players: ${PLAYERS.length}/20. Map: forest (day 2.5)\r\n`;
    case 'roster':
      return JSON.stringify({ ok: true, data: { count: PLAYERS.length, max: 24, map: live.map, started: live.started, players: PLAYERS.map((name, i) => ({ name, ping: 20 + i * 7 + Math.floor(Math.random() * 5), team: teamOf(name) })) } });
    case 'say':
      return `[bridge] ${arg}`;
    case 'teleport':
      return arg ? `moved ${arg}` : 'usage: #tl teleport <player> <x> <y>';
    case 'kill':
      return PLAYERS.includes(arg) ? `killed ${arg}` : JSON.stringify({ ok: false, error: `no player ${arg}` });
    case 'end':
      return 'mission ended';
    default:
      return `unknown #tl command: ${line}`;
  }
}

// As many regulars as the roster holds: it stays at 25 however many live players are benched or kicked.
const EXTRA = ['Arlo', 'Bea', 'Cato', 'Dana', 'Egon', 'Fay', 'Gus', 'Hana', 'Ivo', 'Jett', 'Kira', 'Lior', 'Milo', 'Nell', 'Odin', 'Pia', 'Quin', 'Rhea', 'Sven', 'Tove', 'Ursa', 'Vito', 'Wren', 'Xeni', 'Yuri'];
// The live players first, then regulars up to 25.
function roster25() {
  const names = [...PLAYERS, ...EXTRA.filter((n) => !PLAYERS.includes(n))].slice(0, 25);
  return names.map((name, i) => ({ name, team: teamOf(name), score: (i * 37) % 101, ip: `10.0.${i % 4}.${20 + i}`, steam: String(76561198000000000n + BigInt(1000 + i * 17)) }));
}

function answer(command) {
  const [word, ...rest] = command.trim().split(/\s+/);
  const arg = rest.join(' ');
  switch (word) {
    case 'players':
      return JSON.stringify({ players: roster25(), map: live.map, max: 32 });
    case 'who':
      return `${PLAYERS.length} players online:\n` + PLAYERS.map((p, i) => `#${i + 1} ${p} ping ${20 + i * 7}`).join('\n');
    case 'bigdump':
      return JSON.stringify({ rows: Array.from({ length: 1400 }, (_, i) => ({ id: i, line: `entity ${String(i).padStart(4, '0')} state=idle owner=world` })) });
    case 'status':
      return JSON.stringify({ ok: true, data: { map: live.map, players: PLAYERS.length, max: 24, uptimeSec: Math.floor(process.uptime()), tick: 64, pvp: live.pvp, ok: true } });
    case 'dump':
      return Array.from({ length: 100 }, (_, i) => `entity ${String(i).padStart(3, '0')} pos=(${i * 3}, ${i * 7 % 50}, 0) state=idle owner=world flags=[persist,visible]`).join('\n');
    case '#tl':
      if (arg === 'commands') return COMMANDS.map(([n, d]) => `${n} — ${d}`).join('\n');
      return bridge(arg);
    case 'say':
      return `[server] ${arg}`;
    case 'rain':
      return `rain ${arg || 'off'}`;
    case 'kick':
      if (!PLAYERS.includes(arg)) return JSON.stringify({ ok: false, error: `no player ${arg}` });
      if (live.on) {
        PLAYERS.splice(PLAYERS.indexOf(arg), 1);
        live.bench.push(arg);
      }
      return `kicked ${arg}`;
    case 'pvp':
      live.pvp = arg === 'on';
      return `pvp ${live.pvp ? 'on' : 'off'}`;
    case 'changelevel':
      if (!arg) return JSON.stringify({ ok: false, error: 'usage: changelevel <map>' });
      live.map = arg;
      return `changing level to ${arg}`;
    case 'echo':
      return arg;
    default:
      return `Unknown command "${word}"`;
  }
}

const server = net.createServer((socket) => {
  let authed = false;
  let buffer = Buffer.alloc(0);
  // The pieces of an answer still to send: the next goes after the client's term packet.
  let pending = null;
  socket.on('error', () => {});
  socket.on('data', (data) => {
    buffer = Buffer.concat([buffer, data]);
    while (buffer.length >= 4) {
      const size = buffer.readInt32LE(0);
      if (buffer.length < size + 4) break;
      const id = buffer.readInt32LE(4);
      const type = buffer.readInt32LE(8);
      const body = buffer.toString('utf8', 12, size + 2);
      buffer = buffer.subarray(size + 4);
      handle(id, type, body);
    }
  });
  function sendNext() {
    if (!pending) return;
    const { id, pieces } = pending;
    const piece = pieces.shift();
    const packet = encode(RESPONSE, id, piece);
    if (pieces.length === 0) {
      // A full last piece would keep the client waiting: an empty packet ends the answer.
      pending = Buffer.byteLength(piece, 'utf8') + 10 > 3700 ? { id, pieces: [''] } : null;
    }
    socket.write(packet);
  }
  function handle(id, type, body) {
    if (type === AUTH) {
      authed = body === password;
      socket.write(encode(AUTH_RESPONSE, authed ? id : -1, ''));
      return;
    }
    if (type === RESPONSE) {
      // The client's term packet after a full piece: the next piece follows.
      sendNext();
      return;
    }
    if (type !== EXEC || !authed) return;
    const text = answer(body);
    setTimeout(() => {
      pending = { id, pieces: split(text) };
      sendNext();
    }, latencyMs);
  }
});

// The backend that started this server went away (even killed): so does the server.
process.on('disconnect', () => process.exit(0));
process.on('message', (m) => {
  if (m && typeof m.latencyMs === 'number') latencyMs = m.latencyMs;
  if (m && m.live) live.on = true;
});
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`ready ${server.address().port}\n`);
});
