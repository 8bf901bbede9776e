'use strict';
// Guests of call rooms on the backend: the offer, a room of a guest's own with its creator token, a guest who
// knocks by a code and is let in, the refusals, and the claim of a full account. Run with `node --test`.

const test = require('node:test');
const assert = require('node:assert');
const { startBackend, signIn, connectRecording, askData: ask } = require('./backend_process');

async function backend(t) {
  const b = startBackend();
  t.after(() => b.child.kill());
  return `http://127.0.0.1:${await b.port}`;
}
async function call(base, method, p, body, token) {
  const res = await fetch(`${base}${p}`, {
    method,
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    ...(body ? { body: JSON.stringify(body) } : {}),
  });
  return { status: res.status, body: await res.json() };
}
const next = (client, name) => new Promise((resolve) => client.socket.once(name, resolve));

test('a guest opens a room, another guest knocks by its code and is let in', async (t) => {
  const base = await backend(t);
  assert.deepStrictEqual((await call(base, 'GET', '/api/auth/guest/call-room')).body, { guests: true });

  const made = await call(base, 'POST', '/api/auth/guest/call-room', { name: 'Host  Guest', title: 'Planning' });
  assert.strictEqual(made.status, 200);
  assert.match(made.body.code, /^[A-Za-z0-9]{8}$/);
  assert.ok(made.body.oneTimeCode && made.body.creatorToken);
  const again = await call(base, 'POST', '/api/auth/guest/call-room', { name: 'Host', creatorToken: made.body.creatorToken });
  assert.strictEqual(again.status, 409);
  assert.strictEqual(again.body.message, 'call_room_exists');
  assert.deepStrictEqual(again.body.room, { code: made.body.code, name: 'Planning', count: 0 });

  const redeemed = await call(base, 'POST', '/api/auth/guest/redeem', { code: made.body.oneTimeCode });
  assert.strictEqual(redeemed.body.user.guestAccount, true);
  assert.strictEqual(redeemed.body.user.username, 'Host Guest');
  assert.deepStrictEqual(redeemed.body.guest, { inviteCode: '', serverId: '', channelName: 'Planning', callCode: made.body.code });
  assert.strictEqual((await call(base, 'POST', '/api/auth/guest/redeem', { code: made.body.oneTimeCode })).status, 404);
  const host = connectRecording(base, redeemed.body.accessToken);
  t.after(() => host.socket.close());
  await host.ready;
  const inside = await ask(host.socket, 'call-room:join', { code: made.body.code });
  assert.strictEqual(inside.waiting, false);

  const ticket = (await call(base, 'POST', '/api/auth/guest/call-room/join', { code: made.body.code, name: 'Visitor' })).body;
  assert.strictEqual(ticket.creatorToken, undefined);
  const visitorAuth = (await call(base, 'POST', '/api/auth/guest/redeem', { code: ticket.oneTimeCode })).body;
  const visitor = connectRecording(base, visitorAuth.accessToken);
  t.after(() => visitor.socket.close());
  await visitor.ready;
  const knocked = next(host, 'call-room:knock');
  const waiting = await ask(visitor.socket, 'call-room:join', { code: made.body.code });
  assert.strictEqual(waiting.waiting, true);
  assert.strictEqual(waiting.roomId, inside.room.id);
  const knock = await knocked;
  assert.strictEqual(knock.guest, true);
  assert.strictEqual(knock.user.id, visitorAuth.user.id);
  const answered = next(visitor, 'call-room:answered');
  await ask(host.socket, 'call-room:answer', { roomId: inside.room.id, userId: visitorAuth.user.id, admit: true });
  assert.strictEqual((await answered).admitted, true);
});

test("a guest host who answers \"Go to the room\" comes back in as its host; another guest still knocks", async (t) => {
  const base = await backend(t);
  const made = (await call(base, 'POST', '/api/auth/guest/call-room', { name: 'Visitor' })).body;
  const first = (await call(base, 'POST', '/api/auth/guest/redeem', { code: made.oneTimeCode })).body;
  const again = await call(base, 'POST', '/api/auth/guest/call-room', { name: 'Visitor', creatorToken: made.creatorToken }, first.accessToken);
  assert.strictEqual(again.body.message, 'call_room_exists');

  // Someone else's guest account joining does not take the room over.
  const other = (await call(base, 'POST', '/api/auth/guest/call-room/join', { code: 'StandUp7', name: 'Other' })).body;
  const otherAuth = (await call(base, 'POST', '/api/auth/guest/redeem', { code: other.oneTimeCode })).body;
  const stranger = (await call(base, 'POST', '/api/auth/guest/call-room/join', { code: made.code, name: 'Stranger' }, otherAuth.accessToken)).body;
  const strangerAuth = (await call(base, 'POST', '/api/auth/guest/redeem', { code: stranger.oneTimeCode })).body;

  const back = (await call(base, 'POST', '/api/auth/guest/call-room/join', { code: made.code, name: 'Visitor' }, first.accessToken)).body;
  const backAuth = (await call(base, 'POST', '/api/auth/guest/redeem', { code: back.oneTimeCode })).body;
  assert.notStrictEqual(backAuth.user.id, first.user.id);
  const host = connectRecording(base, backAuth.accessToken);
  t.after(() => host.socket.close());
  await host.ready;
  const inside = await ask(host.socket, 'call-room:join', { code: made.code });
  assert.strictEqual(inside.waiting, false);
  assert.strictEqual(inside.room.hostId, backAuth.user.id);

  const knocker = connectRecording(base, strangerAuth.accessToken);
  t.after(() => knocker.socket.close());
  await knocker.ready;
  const knocked = next(host, 'call-room:knock');
  assert.strictEqual((await ask(knocker.socket, 'call-room:join', { code: made.code })).waiting, true);
  assert.strictEqual((await knocked).user.id, strangerAuth.user.id);
});

test('refusals: names, dead codes, the switch and too many rooms', async (t) => {
  const base = await backend(t);
  const refusal = async (p, body) => (await call(base, 'POST', p, body)).body.message;
  for (const name of ['a', ' ', 'x'.repeat(33), undefined]) {
    assert.strictEqual(await refusal('/api/auth/guest/call-room', { name }), 'call_room_guest_name', String(name));
  }
  assert.strictEqual(await refusal('/api/auth/guest/call-room/join', { code: 'standup-room', name: 'Visitor' }), 'call_room_link_dead');
  assert.strictEqual(await refusal('/api/auth/guest/call-room/join', { code: 'RetroRm2', name: 'Visitor' }), 'call_room_closed');
  let token = null;
  for (let i = 0; i < 6; i++) {
    const made = await call(base, 'POST', '/api/auth/guest/call-room', { name: 'Often', replace: i > 0, ...(token ? { creatorToken: token } : {}) });
    assert.strictEqual(made.status, 200, JSON.stringify(made.body));
    token = made.body.creatorToken;
  }
  const often = await call(base, 'POST', '/api/auth/guest/call-room', { name: 'Often', replace: true, creatorToken: token });
  assert.strictEqual(often.body.message, 'call_room_too_often');
  assert.ok(often.body.minutes >= 1 && often.body.minutes <= 60);
  await call(base, 'POST', '/__test/guest-call-rooms', { on: false });
  assert.deepStrictEqual((await call(base, 'GET', '/api/auth/guest/call-room')).body, { guests: false });
  assert.strictEqual(await refusal('/api/auth/guest/call-room/join', { code: 'StandUp7', name: 'Visitor' }), 'call_room_guests_off');
});

test("a guest's claim turns the guest account into a registered one once confirmed", async (t) => {
  const base = await backend(t);
  const ticket = (await call(base, 'POST', '/api/auth/guest/call-room/join', { code: 'StandUp7', name: 'Visitor' })).body;
  const guest = (await call(base, 'POST', '/api/auth/guest/redeem', { code: ticket.oneTimeCode })).body;
  const anna = await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026');
  assert.strictEqual((await call(base, 'POST', '/api/auth/guest/claim', { username: 'x', email: 'x@y.test', password: 'long enough' }, anna)).status, 403);
  const claim = { username: 'visitor', email: 'visitor@example.test', password: 'visitor-pass-1' };
  const pending = (await call(base, 'POST', '/api/auth/guest/claim', claim, guest.accessToken)).body;
  assert.ok(pending.pollToken && pending.expiresAt);
  assert.deepStrictEqual((await call(base, 'POST', '/api/auth/registration-status', { pollToken: pending.pollToken })).body, { status: 'pending' });
  assert.deepStrictEqual((await call(base, 'POST', '/__test/accounts/verify-guest', { userId: guest.user.id })).body, { ok: true });
  const verified = (await call(base, 'POST', '/api/auth/registration-status', { pollToken: pending.pollToken })).body;
  assert.strictEqual(verified.status, 'verified');
  assert.strictEqual(verified.user.id, guest.user.id);
  assert.strictEqual(verified.user.guestAccount, false);
  assert.strictEqual(verified.user.email, 'visitor@example.test');
  assert.ok(await signIn(base, 'visitor@example.test', 'visitor-pass-1'));
});

test("a guest invite's page hands out a one-time code that makes a guest member of the invite's voice channel", async (t) => {
  const base = await backend(t);
  const anna = connectRecording(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  t.after(() => anna.socket.close());
  await anna.ready;
  const garden = '370';
  const members = async () => (await ask(anna.socket, 'server:get', { serverId: garden })).members;

  // Only a live guest invite hands out codes, and only to a valid name.
  assert.strictEqual((await call(base, 'POST', '/api/auth/guest/invite', { code: 'GardenGate', name: 'Walker' })).status, 404);
  assert.strictEqual((await call(base, 'POST', '/api/auth/guest/invite', { code: 'no-such', name: 'Walker' })).status, 404);
  assert.strictEqual((await call(base, 'POST', '/api/auth/guest/invite', { code: 'garden-guest', name: 'W' })).status, 400);

  const ticket = await call(base, 'POST', '/api/auth/guest/invite', { code: 'garden-guest', name: ' Walker   Guest ' });
  assert.strictEqual(ticket.status, 200);
  assert.strictEqual(ticket.body.code, 'garden-guest');
  assert.ok(ticket.body.oneTimeCode);
  const redeemed = await call(base, 'POST', '/api/auth/guest/redeem', { code: ticket.body.oneTimeCode });
  assert.strictEqual(redeemed.status, 200);
  assert.strictEqual(redeemed.body.user.guestAccount, true);
  assert.strictEqual(redeemed.body.user.username, 'Walker Guest');
  assert.deepStrictEqual(redeemed.body.guest, {
    inviteCode: 'garden-guest', serverId: garden, channelId: `${garden}-3`, serverName: 'Garden', channelName: 'Lounge',
  });
  assert.strictEqual((await call(base, 'POST', '/api/auth/guest/redeem', { code: ticket.body.oneTimeCode })).status, 404);
  const guestId = redeemed.body.user.id;
  assert.strictEqual((await members()).find((m) => m.id === guestId).guest, true);

  // The guest's own client sees the server and may sit in its voice channel; leaving it ends the visit, and
  // the invite takes the guest back.
  const guest = connectRecording(base, redeemed.body.accessToken);
  t.after(() => guest.socket.close());
  await guest.ready;
  assert.ok((await ask(guest.socket, 'server:list', {})).some((s) => s.id === garden));
  await ask(guest.socket, 'voice:join', { serverId: garden, channelId: `${garden}-3` });
  await ask(guest.socket, 'voice:leave', { channelId: `${garden}-3` });
  assert.ok(!(await members()).some((m) => m.id === guestId));
  assert.strictEqual((await ask(guest.socket, 'invite:join', { code: 'garden-guest' })).guestChannelId, `${garden}-3`);
  assert.strictEqual((await members()).find((m) => m.id === guestId).guest, true);

  // Paused invites hand out no codes, and a code handed out before the pause no longer makes a member.
  const early = await call(base, 'POST', '/api/auth/guest/invite', { code: 'garden-guest', name: 'Late Guest' });
  await ask(anna.socket, 'server:invites-pause', { serverId: garden, paused: true });
  const paused = await call(base, 'POST', '/api/auth/guest/invite', { code: 'garden-guest', name: 'Walker' });
  assert.deepStrictEqual([paused.status, paused.body.message], [403, 'invite_paused']);
  const late = await call(base, 'POST', '/api/auth/guest/redeem', { code: early.body.oneTimeCode });
  assert.deepStrictEqual([late.status, late.body.message], [410, 'invite_paused']);
});
