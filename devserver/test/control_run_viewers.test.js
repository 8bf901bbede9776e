'use strict';
// The live "control:run" updates of a scenario run reach only the sockets of users who may view the
// control: a member of the control's server gets them, a user of no part in it gets none. The backend runs
// as its own process on a free loopback port. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { io } = require('socket.io-client');
const { startBackend, post, signIn } = require('./backend_process');

// A socket signed in with `token` that keeps every "control:run" it is sent.
function connect(base, token) {
  const socket = io(base, { auth: { token }, transports: ['websocket'], reconnection: false });
  const runs = [];
  socket.on('control:run', (p) => runs.push(p));
  const ready = new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  return { socket, runs, ready };
}

const ask = (socket, event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));

test('a run reaches the members of the control, not the others', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;

  // Anna owns the server of "Press line"; Alice is no member of it.
  const member = connect(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  const stranger = connect(base, await signIn(base, 'alice@example.test', 'correct horse'));
  t.after(() => {
    member.socket.close();
    stranger.socket.close();
  });
  await Promise.all([member.ready, stranger.ready]);
  const strangerSees = await ask(stranger.socket, 'control:scenario:list', { channelId: '239' });
  assert.strictEqual(strangerSees.ok, false);

  const ended = new Promise((resolve) => member.socket.on('control:run', (p) => p.channelId === '239' && p.run.status !== 'running' && resolve(p.run)));
  const { runId } = await post(base, '/__test/control/run', { channelId: '239', outcome: 'failed' });
  const run = await ended;
  assert.strictEqual(run.runId, runId);
  assert.strictEqual(run.status, 'failed');
  // The updates were sent to every socket before the member saw the last one; an answer asked for after that
  // comes to the stranger behind anything it was sent.
  await ask(stranger.socket, 'control:catalog', {});
  assert.deepStrictEqual(stranger.runs, []);
});
