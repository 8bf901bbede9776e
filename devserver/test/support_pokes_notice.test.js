'use strict';
// Pokes reach the poked user's sockets and honour "pokesEnabled"; the platform notice is answered and
// pushed; support tickets are listed, opened, answered and refused, and the staff's reply is pushed. The
// backend runs as its own process on a free loopback port. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { startBackend, post, signIn, connectGateway } = require('./backend_process');
const { ANNA, BORIS } = require('../lib/demo_world');

// The acknowledgement of one request: { ok, data } or { ok: false, error }.
const request = (socket, event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));
const dataOf = async (socket, event, payload) => {
  const reply = await request(socket, event, payload);
  assert.ok(reply && reply.ok, `${event}: ${JSON.stringify(reply)}`);
  return reply.data;
};
const errorOf = async (socket, event, payload) => {
  const reply = await request(socket, event, payload);
  assert.ok(reply && reply.ok === false, `${event} should be refused: ${JSON.stringify(reply)}`);
  return String(reply.error && (reply.error.message || reply.error));
};
const next = (socket, event) => new Promise((resolve) => socket.once(event, resolve));

async function twoUsers(t) {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connectGateway(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  const boris = connectGateway(base, await signIn(base, 'boris@demo.talemo.test', 'boris-demo-2026'));
  t.after(() => {
    anna.socket.close();
    boris.socket.close();
  });
  await Promise.all([anna.ready, boris.ready]);
  return { base, anna: anna.socket, boris: boris.socket };
}

test('a poke reaches the poked user and "pokesEnabled" switches pokes off', async (t) => {
  const { anna, boris } = await twoUsers(t);
  const heard = next(anna, 'poke:received');
  const sent = await dataOf(boris, 'poke:send', { userId: ANNA });
  assert.strictEqual(typeof sent.remaining, 'number');
  const poke = await heard;
  assert.strictEqual(poke.from.id, BORIS);
  assert.ok(poke.from.username);

  await dataOf(anna, 'user:update', { pokesEnabled: false });
  assert.match(await errorOf(boris, 'poke:send', { userId: ANNA }), /pokes_disabled_target/);
  assert.match(await errorOf(anna, 'poke:send', { userId: BORIS }), /pokes_disabled_self/);
});

test('the platform notice is answered and a published one is pushed', async (t) => {
  const { base, anna } = await twoUsers(t);
  const seeded = await dataOf(anna, 'platform:notice:get', {});
  assert.strictEqual(seeded.announcement.kind, 'maintenance');
  assert.ok(Date.parse(seeded.announcement.until) > Date.now());
  assert.strictEqual(seeded.minVersion.force, false);
  assert.ok(seeded.reconnect.phrases.en.length > 0 && seeded.reconnect.phrases.ru.length > 0);
  assert.strictEqual(seeded.reconnect.delaySeconds, 3);

  const pushed = next(anna, 'platform:notice');
  const notice = { minVersion: { linux: '99.0.0', force: true } };
  await post(base, '/__test/notice', notice);
  assert.deepStrictEqual(await pushed, notice);
  assert.deepStrictEqual(await dataOf(anna, 'platform:notice:get', {}), notice);
});

test('support tickets: list, create, reply, refusals and the pushed staff reply', async (t) => {
  const { base, anna, boris } = await twoUsers(t);
  const listed = await dataOf(anna, 'support:list', {});
  assert.strictEqual(listed.length, 3);
  const open = listed.find((x) => x.status === 'open' && x.unreadCount > 0);
  assert.ok(open && open.lastMessage.fromStaff, 'the seeded ticket has an unseen staff reply');
  assert.ok(listed.some((x) => x.report && x.report.createdAt), 'one ticket comes from a report');
  const closed = listed.find((x) => x.status === 'closed');

  assert.match(await errorOf(anna, 'support:reply', { id: closed.id, body: 'Again?' }), /Ticket is closed/);
  assert.match(await errorOf(boris, 'support:get', { id: open.id }), /Ticket not found/);

  const created = await dataOf(anna, 'support:create', { category: 'technical', subject: 'Echo', body: 'I hear myself.' });
  assert.strictEqual(created.thread.length, 1);
  const replied = await dataOf(anna, 'support:reply', { id: created.id, body: 'Still there.' });
  assert.strictEqual(replied.thread.length, 2);

  const updated = next(anna, 'support:updated');
  await post(base, '/__test/support/staff-reply', { ticketId: created.id, text: 'Try headphones.' });
  assert.deepStrictEqual(await updated, { ticketId: created.id, status: 'open', reason: 'staff_reply' });
  const after = (await dataOf(anna, 'support:list', {}))[0];
  assert.strictEqual(after.id, created.id);
  assert.strictEqual(after.unreadCount, 1);

  // More than the open limit is refused.
  for (let i = 0; i < 5; i += 1) await request(anna, 'support:create', { subject: `More ${i}`, body: 'x' });
  assert.match(await errorOf(anna, 'support:create', { subject: 'One too many', body: 'x' }), /Support limit reached/);
});
