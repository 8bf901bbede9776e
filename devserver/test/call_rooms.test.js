'use strict';
// Call rooms as the backend keeps them: 8-character codes, a room of one's own, knocking and the host's
// answer, the host's steps and the events each person is told. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { askData: ask, annaAndBoris } = require('./backend_process');
const { ANNA, BORIS } = require('../lib/demo_world');

// The first event of that name from now on.
const next = (client, name) => new Promise((resolve) => client.socket.once(name, resolve));

test('a room of my own: knock, answer, host steps, removal and closing', async (t) => {
  const { base, anna, boris, ready } = await annaAndBoris(t);
  assert.ok(ready.features.includes('callRooms'), 'the seeded world offers call rooms');

  const room = await ask(anna.socket, 'call-room:create', {});
  assert.match(room.code, /^[A-Za-z0-9]{8}$/);
  // The link names this backend, which the client takes as its own site.
  assert.strictEqual(room.url, `${base}/c/${room.code}`);
  assert.strictEqual(room.hostId, ANNA);
  assert.strictEqual(room.creatorId, ANNA);
  assert.strictEqual(room.askWithLink, true);
  assert.deepStrictEqual((await ask(anna.socket, 'call-room:create', {})), { error: 'call_room_exists' });
  const mine = await ask(anna.socket, 'call-room:mine', {});
  assert.deepStrictEqual(mine.rooms.map((r) => r.id), [room.id]);

  // Boris comes by the link and waits; Anna hears the knock and lets him in.
  const knocked = next(anna, 'call-room:knock');
  const waiting = await ask(boris.socket, 'call-room:join', { code: room.code });
  assert.deepStrictEqual(waiting, { waiting: true, roomId: room.id });
  assert.strictEqual((await knocked).user.id, BORIS);
  assert.strictEqual((await ask(anna.socket, 'call-room:mine', {})).knocks.length, 1);
  const answered = next(boris, 'call-room:answered');
  const gone = next(anna, 'call-room:knock-gone');
  await ask(anna.socket, 'call-room:answer', { roomId: room.id, userId: BORIS, admit: true });
  const answer = await answered;
  assert.strictEqual(answer.admitted, true);
  assert.strictEqual(answer.room.id, room.id);
  assert.deepStrictEqual(await gone, { roomId: room.id, userId: BORIS });

  // The host's changes reach him.
  const updated = next(boris, 'call-room:updated');
  await ask(anna.socket, 'call-room:update', { roomId: room.id, name: 'Planning' });
  assert.strictEqual((await updated).name, 'Planning');
  assert.deepStrictEqual(await ask(boris.socket, 'call-room:update', { roomId: room.id, name: 'Mine' }), { error: 'call_room_not_host' });
  const renewed = await ask(anna.socket, 'call-room:new-link', { roomId: room.id });
  assert.match(renewed.code, /^[A-Za-z0-9]{8}$/);
  assert.notStrictEqual(renewed.code, room.code);
  assert.strictEqual(renewed.url, `${base}/c/${renewed.code}`);
  assert.deepStrictEqual(await ask(boris.socket, 'call-room:resolve', { code: room.code }), { error: 'call_room_link_dead' });
  const turnOff = next(boris, 'call-room:turn-off');
  await ask(anna.socket, 'call-room:turn-off', { roomId: room.id, userId: BORIS, what: 'mic' });
  assert.strictEqual((await turnOff).what, 'mic');

  // Removed, he is told and cannot come back by the link.
  const removed = next(boris, 'call-room:removed');
  await ask(anna.socket, 'call-room:remove', { roomId: room.id, userId: BORIS });
  assert.deepStrictEqual(await removed, { roomId: room.id, name: 'Planning' });
  assert.deepStrictEqual(await ask(boris.socket, 'call-room:join', { code: renewed.code }), { error: 'call_room_removed' });

  const closed = next(anna, 'call-room:closed');
  await ask(anna.socket, 'call-room:close', { roomId: room.id });
  assert.deepStrictEqual(await closed, { roomId: room.id, name: 'Planning', reason: 'host' });
  assert.strictEqual((await ask(boris.socket, 'call-room:resolve', { code: renewed.code })).open, false);
  assert.deepStrictEqual((await ask(anna.socket, 'call-room:mine', {})).rooms, []);
});

test("Boris's stand-up: a declined knock says when to ask again; codes are 8 letters or digits", async (t) => {
  const { anna, boris } = await annaAndBoris(t);
  for (const code of ['standup-room', 'StandUp', 'StandUp77', 'Stand_p7']) {
    assert.deepStrictEqual(await ask(anna.socket, 'call-room:join', { code }), { error: 'call_room_link_dead' }, code);
  }
  const card = await ask(anna.socket, 'call-room:resolve', { code: 'StandUp7' });
  assert.strictEqual(card.name, 'Morning stand-up');
  assert.strictEqual(card.open, true);
  assert.strictEqual((await ask(anna.socket, 'call-room:resolve', { code: 'RetroRm2' })).open, false);

  assert.deepStrictEqual(await ask(anna.socket, 'call-room:join', { code: 'StandUp7' }), { waiting: true, roomId: 'cr-1' });
  const answered = next(anna, 'call-room:answered');
  await ask(boris.socket, 'call-room:answer', { roomId: 'cr-1', userId: ANNA, admit: false });
  const answer = await answered;
  assert.strictEqual(answer.admitted, false);
  assert.strictEqual(answer.reason, 'declined');
  // Two minutes from now, as the declined page says.
  const wait = Date.parse(answer.retryAt) - Date.now();
  assert.ok(wait > 110000 && wait <= 120000, `retry in ${wait} ms`);
  assert.deepStrictEqual(await ask(anna.socket, 'call-room:join', { code: 'StandUp7' }), { error: 'call_room_too_often' });

  // Its channel takes only its people.
  assert.deepStrictEqual(await ask(anna.socket, 'voice:join', { serverId: '200', channelId: '244' }), { error: 'call_room_knock' });
});

test('a new room in place of the old one closes the old one as replaced', async (t) => {
  const { anna, boris } = await annaAndBoris(t);
  const room = await ask(anna.socket, 'call-room:create', { askWithLink: false });
  const entered = await ask(boris.socket, 'call-room:join', { code: room.code });
  assert.ok(entered.room || entered.waiting, 'Boris comes in or knocks');
  if (entered.waiting) await ask(anna.socket, 'call-room:answer', { roomId: room.id, userId: BORIS, admit: true });
  const closed = next(boris, 'call-room:closed');
  const fresh = await ask(anna.socket, 'call-room:create', { replace: true });
  assert.notStrictEqual(fresh.id, room.id);
  assert.deepStrictEqual(await closed, { roomId: room.id, name: room.name, reason: 'replaced' });
});
