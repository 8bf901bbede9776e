'use strict';
// The development backend as a process of its own for the backend's tests: the demo world (`--seed`) on a
// free loopback port, ending when the test's end of its stdin closes. `port` resolves to the port it
// listens on.

const path = require('node:path');
const { spawn } = require('node:child_process');
const assert = require('node:assert');

function startBackend(extra = [], env = {}) {
  const child = spawn(process.execPath, [path.join(__dirname, '..', 'server.js'), '--port', '0', '--host', '127.0.0.1',
    '--seed', '--watch-stdin', ...extra], {
    env: { ...process.env, TALEMO_MEDIA_NO_BOTS: '1', ...env },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const port = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^(\d+)\n/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`the backend exited (${code})`)));
  });
  return { child, port };
}

// A JSON POST to the backend (with a bearer token when given); a refusal fails the test.
async function post(base, p, body, token) {
  const res = await fetch(`${base}${p}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  const json = await res.json();
  assert.ok(res.ok, `${p}: ${JSON.stringify(json)}`);
  return json;
}

async function signIn(base, email, password) {
  return (await post(base, '/api/auth/login', { email, password })).accessToken;
}

// A gateway socket of a signed-in user, and one acknowledged request on it.
function connectGateway(base, token) {
  const { io } = require('socket.io-client');
  const socket = io(base, { auth: { token }, transports: ['websocket'], reconnection: false });
  const ready = new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  return { socket, ready };
}
const ask = (socket, event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));

// A backend of the test's own with Anna signed in on a gateway socket; both end with the test.
async function backendWithAnna(t) {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connectGateway(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  t.after(() => anna.socket.close());
  await anna.ready;
  return { base, anna };
}

// A gateway socket that records every event it is pushed, in order.
function connectRecording(base, token) {
  const { io } = require('socket.io-client');
  const socket = io(base, { auth: { token }, transports: ['websocket'], reconnection: false });
  const events = [];
  socket.onAny((event, data) => events.push([event, data]));
  const ready = new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  return { socket, events, ready };
}

// The answer's data, or { error } for a refusal.
const askData = (socket, event, payload) =>
  new Promise((resolve) =>
    socket.emit(event, payload, (reply) => resolve(reply && reply.ok === false ? { error: reply.error } : reply && reply.ok !== undefined ? reply.data : reply)));

// A backend of the test's own with Anna and Boris signed in on recording sockets; all closed when the test
// ends. `ready` is Anna's ready announcement.
async function annaAndBoris(t) {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connectRecording(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  const boris = connectRecording(base, await signIn(base, 'boris@demo.talemo.test', 'boris-demo-2026'));
  t.after(() => {
    anna.socket.close();
    boris.socket.close();
  });
  const [ready] = await Promise.all([anna.ready, boris.ready]);
  return { base, anna, boris, ready };
}

module.exports = { startBackend, post, signIn, connectGateway, ask, backendWithAnna, connectRecording, askData, annaAndBoris };
