'use strict';
// The "online" level of the privacy record decides who sees a user's presence: Anna shows herself online to
// her friends only, so a friend sees her online and anyone else sees her offline, in every answer that
// carries a presence and in a presence change as it is pushed. The backend runs as its own process on a free
// loopback port. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { io } = require('socket.io-client');
const { startBackend, post, signIn } = require('./backend_process');
const { ANNA, BORIS } = require('../lib/demo_world');

function connect(base, token) {
  const socket = io(base, { auth: { token }, transports: ['websocket'], reconnection: false });
  const presence = [];
  socket.on('presence:update', (p) => presence.push(p));
  const ready = new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  return { socket, presence, ready };
}

const ask = (socket, event, payload) =>
  new Promise((resolve) => socket.emit(event, payload, (reply) => resolve(reply && reply.ok !== undefined ? reply.data : reply)));

test("Anna's presence shows to her friends only", async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const friend = connect(base, await signIn(base, 'boris@demo.talemo.test', 'boris-demo-2026'));
  const stranger = connect(base, await signIn(base, 'alice@example.test', 'correct horse'));
  t.after(() => {
    friend.socket.close();
    stranger.socket.close();
  });
  await Promise.all([friend.ready, stranger.ready]);

  const annaIn = (list) => list.find((u) => u.id === ANNA);
  const borisFriends = await ask(friend.socket, 'friends:list', {});
  assert.ok(annaIn(borisFriends), 'Boris and Anna are friends');
  assert.notStrictEqual(annaIn(borisFriends).status, 'offline');

  const asked = { userIds: [ANNA] };
  const seenByFriend = await ask(friend.socket, 'presence:query', asked);
  const seenByStranger = await ask(stranger.socket, 'presence:query', asked);
  assert.notStrictEqual(seenByFriend.statuses[ANNA], 'offline');
  assert.strictEqual(seenByStranger.statuses[ANNA], 'offline');

  // Her level widened to everyone, the stranger sees her too.
  await post(base, '/__test/privacy/set', { userId: ANNA, online: 'everyone' });
  assert.notStrictEqual((await ask(stranger.socket, 'presence:query', asked)).statuses[ANNA], 'offline');
  await post(base, '/__test/privacy/set', { userId: ANNA, online: 'friends' });

  // A pushed change: the friend hears "dnd", the stranger only ever "offline".
  await post(base, '/__test/friends/presence', { userId: ANNA, status: 'dnd' });
  await ask(friend.socket, 'presence:query', asked);
  await ask(stranger.socket, 'presence:query', asked);
  assert.deepStrictEqual(friend.presence.map((p) => p.status), ['dnd']);
  assert.deepStrictEqual(stranger.presence.map((p) => p.status), ['offline']);

  // Boris keeps the default level, so the stranger sees his presence.
  assert.notStrictEqual((await ask(stranger.socket, 'presence:query', { userIds: [BORIS] })).statuses[BORIS], 'offline');
});
