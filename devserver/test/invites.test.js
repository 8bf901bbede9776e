'use strict';
// Garden's invites as the backend keeps them: the full preview of an invite, edits that tell an absent key
// from a null one, pausing (the preview says paused and a join is refused), the vanity code's rules, the
// uses of an invite after a join and the events its manager is told. The backend runs as its own process on
// a free loopback port. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { askData: ask, annaAndBoris, connectRecording: connect, signIn } = require('./backend_process');
const { ANNA, BORIS } = require('../lib/demo_world');
const { GARDEN } = require('../lib/invites');

test("Garden's invites: preview, edit, pause, vanity, join and uses", async (t) => {
  const { anna, boris } = await annaAndBoris(t);

  const sprout = await ask(boris.socket, 'invite:resolve', { code: 'garden-sprout' });
  assert.strictEqual(sprout.server.name, 'Garden');
  assert.strictEqual(sprout.isMember, false);
  assert.strictEqual(sprout.paused, false);
  assert.deepStrictEqual(sprout.roles.map((r) => r.name), ['Gardener']);
  assert.ok(sprout.inviter && sprout.inviter.displayName, 'the inviter is named');
  assert.strictEqual((await ask(boris.socket, 'invite:resolve', { code: 'garden-temp' })).temporary, true);

  // An absent key keeps the setting, null takes it away.
  const limited = await ask(anna.socket, 'invite:update', { serverId: GARDEN, code: 'GardenGate', maxUses: 10 });
  assert.strictEqual(limited.maxUses, 10);
  const timed = await ask(anna.socket, 'invite:update', { serverId: GARDEN, code: 'GardenGate', expiresInHours: 24 });
  assert.strictEqual(timed.maxUses, 10);
  assert.strictEqual(timed.maxAgeSeconds, 86400);
  const open = await ask(anna.socket, 'invite:update', { serverId: GARDEN, code: 'GardenGate', maxUses: null, expiresInHours: null });
  assert.strictEqual(open.maxUses, undefined);
  assert.strictEqual(open.maxAgeSeconds, undefined);
  assert.ok(anna.events.some(([e, d]) => e === 'invite:created' && d.code === 'GardenGate'), 'the manager hears of the edit');
  assert.ok(!boris.events.some(([e]) => e === 'invite:created'), 'a stranger does not');

  // Paused: the preview says so and a join is refused.
  assert.strictEqual((await ask(anna.socket, 'server:invites-pause', { serverId: GARDEN, paused: true })).invitesPausedUntil, 'infinity');
  assert.strictEqual((await ask(boris.socket, 'invite:resolve', { code: 'GardenGate' })).paused, true);
  assert.deepStrictEqual(await ask(boris.socket, 'invite:join', { code: 'GardenGate' }), { error: 'invite_paused' });
  assert.strictEqual((await ask(anna.socket, 'server:invites-pause', { serverId: GARDEN, paused: false })).invitesPausedUntil, null);

  // The vanity code.
  assert.deepStrictEqual(await ask(anna.socket, 'server:vanity:set', { serverId: GARDEN, code: 'no' }), { error: 'vanity_invalid' });
  assert.deepStrictEqual(await ask(anna.socket, 'server:vanity:set', { serverId: GARDEN, code: 'GardenGate' }), { error: 'vanity_taken' });
  assert.strictEqual((await ask(anna.socket, 'server:vanity:set', { serverId: GARDEN, code: 'green-garden' })).vanityCode, 'green-garden');
  assert.strictEqual((await ask(boris.socket, 'invite:resolve', { code: 'green-garden' })).kind, 'vanity');
  assert.deepStrictEqual(await ask(boris.socket, 'invite:resolve', { code: 'garden' }), { error: 'invite_unknown' });
  assert.strictEqual((await ask(anna.socket, 'server:vanity:set', { serverId: GARDEN, code: null })).vanityCode, null);

  // The list names the channel an invite lands in.
  const listed = await ask(anna.socket, 'invite:list', { serverId: GARDEN });
  assert.strictEqual(listed.find((i) => i.code === 'GardenGate').channelName, 'general');
  assert.strictEqual(listed.find((i) => i.code === 'garden-guest').channelName, 'Lounge');
  assert.ok(listed.filter((i) => !i.channelId).every((i) => i.channelName === undefined));
  // A link works outside the client: it names the backend's address with its port.
  for (const i of listed) assert.match(i.url, /^http:\/\/127\.0\.0\.1:[1-9][0-9]*\/invite\//, i.url);

  // Boris joins; the invite lists him.
  const joined = await ask(boris.socket, 'invite:join', { code: 'GardenGate' });
  assert.strictEqual(joined.id, GARDEN);
  const uses = await ask(anna.socket, 'invite:uses', { serverId: GARDEN, code: 'GardenGate' });
  assert.deepStrictEqual(uses.map((u) => u.user.id), [BORIS]);
  assert.strictEqual(uses[0].source, 'invite');
  assert.strictEqual((await ask(boris.socket, 'invite:resolve', { code: 'GardenGate' })).isMember, true);

  // Revoked: gone for everyone, and the manager is told.
  await ask(anna.socket, 'invite:revoke', { code: 'garden-temp' });
  assert.ok(anna.events.some(([e, d]) => e === 'invite:deleted' && d.code === 'garden-temp'));
  assert.deepStrictEqual(await ask(boris.socket, 'invite:resolve', { code: 'garden-temp' }), { error: 'invite_unknown' });
});

test("Garden's audit log: seeded pages, filters and the entries of new invites", async (t) => {
  const { anna, boris } = await annaAndBoris(t);

  const first = await ask(anna.socket, 'audit:list', { serverId: GARDEN });
  assert.strictEqual(first.entries.length, 25);
  assert.ok(first.actors.length >= 2, 'the first page lists who acted');
  assert.ok(first.next, 'older pages follow');
  const second = await ask(anna.socket, 'audit:list', { serverId: GARDEN, before: first.next });
  assert.strictEqual(second.actors, undefined, 'a later page leaves the actors as they were');
  const third = await ask(anna.socket, 'audit:list', { serverId: GARDEN, before: second.next });
  assert.strictEqual(third.entries.length, 10);
  assert.strictEqual(third.next, undefined, 'sixty seeded entries end on the third page');
  const seen = [...first.entries, ...second.entries, ...third.entries];
  assert.strictEqual(new Set(seen.map((e) => e.id)).size, 60);
  const days = (Date.parse(seen[0].createdAt) - Date.parse(seen[59].createdAt)) / 86400000;
  assert.ok(days > 2 && days < 3.1, `three days of entries (${days})`);

  const invites = await ask(anna.socket, 'audit:list', { serverId: GARDEN, group: 'invites' });
  assert.ok(invites.entries.length > 0 && invites.entries.every((e) => e.action.startsWith('invite_')));
  const system = await ask(anna.socket, 'audit:list', { serverId: GARDEN, actorId: 'system' });
  assert.ok(system.entries.length > 0 && system.entries.every((e) => e.actorId === undefined));

  // A new invite and its revoke are written under Anna's name, newest first.
  const made = await ask(anna.socket, 'invite:create', { serverId: GARDEN });
  await ask(anna.socket, 'invite:revoke', { code: made.code });
  const now = await ask(anna.socket, 'audit:list', { serverId: GARDEN, group: 'invites' });
  assert.deepStrictEqual(now.entries.slice(0, 2).map((e) => [e.action, e.changes.code]), [['invite_delete', made.code], ['invite_create', made.code]]);
  assert.ok(now.entries.slice(0, 2).every((e) => e.actorId === ANNA));
  assert.ok(now.users.some((u) => u.id === ANNA), 'the page names its people');

  // Every new code has the invite code's shape the clients read (no "_", no "-" at an edge).
  for (let i = 0; i < 40; i += 1) {
    const invite = await ask(anna.socket, 'invite:create', { serverId: GARDEN, maxUses: i + 1 });
    assert.match(invite.code, /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,30}[A-Za-z0-9])?$/);
  }

  assert.ok((await ask(boris.socket, 'audit:list', { serverId: GARDEN })).error, 'a stranger reads nothing');
  assert.ok((await ask(anna.socket, 'audit:list', { serverId: GARDEN, before: 'nope' })).error, 'an unknown cursor is refused');
});

test('Joining by a temporary, a guest and a role-giving invite', async (t) => {
  const { base, anna, boris } = await annaAndBoris(t);
  const membersOfGarden = async () => (await ask(anna.socket, 'server:get', { serverId: GARDEN })).members;
  const lastAudit = async () => (await ask(anna.socket, 'audit:list', { serverId: GARDEN })).entries[0];

  // Temporary: a member while connected, gone with the last connection.
  const again = connect(base, await signIn(base, 'boris@demo.talemo.test', 'boris-demo-2026'));
  await again.ready;
  assert.strictEqual((await ask(boris.socket, 'invite:join', { code: 'garden-temp' })).id, GARDEN);
  boris.socket.close();
  await new Promise((r) => setTimeout(r, 150));
  assert.ok((await membersOfGarden()).some((m) => m.id === BORIS), 'a second connection keeps the membership');
  again.socket.close();
  await new Promise((r) => setTimeout(r, 150));
  assert.ok(!(await membersOfGarden()).some((m) => m.id === BORIS), 'the last one ends it');
  const kick = await lastAudit();
  assert.deepStrictEqual([kick.action, kick.targetId, kick.actorId], ['temporary_kick', BORIS, undefined]);
  assert.ok(anna.events.some(([e, d]) => e === 'server:member-left' && d.userId === BORIS), 'the members are told');

  // Guest: the voice channel opens, no roles; leaving it ends the visit.
  const guest = connect(base, await signIn(base, 'boris@demo.talemo.test', 'boris-demo-2026'));
  t.after(() => guest.socket.close());
  await guest.ready;
  const joined = await ask(guest.socket, 'invite:join', { code: 'garden-guest' });
  assert.strictEqual(joined.guestChannelId, `${GARDEN}-3`);
  const asGuest = (await membersOfGarden()).find((m) => m.id === BORIS);
  assert.strictEqual(asGuest.guest, true);
  await ask(guest.socket, 'voice:join', { serverId: GARDEN, channelId: `${GARDEN}-3` });
  await ask(guest.socket, 'voice:leave', { channelId: `${GARDEN}-3` });
  assert.ok(!(await membersOfGarden()).some((m) => m.id === BORIS));
  assert.strictEqual((await lastAudit()).action, 'guest_remove');

  // Roles: given on joining, and a plain member stays after disconnecting.
  assert.strictEqual((await ask(guest.socket, 'invite:join', { code: 'garden-sprout' })).guestChannelId, null);
  const member = (await membersOfGarden()).find((m) => m.id === BORIS);
  assert.ok(member.roleIds.includes('370-gardener'), 'the invite gives its role');
  guest.socket.close();
  await new Promise((r) => setTimeout(r, 150));
  assert.ok((await membersOfGarden()).some((m) => m.id === BORIS));

  // Made with roles by someone who may not give them: refused.
  const made = await ask(anna.socket, 'invite:create', { serverId: GARDEN, roleIds: ['370-gardener', '370-everyone'], temporary: true });
  assert.deepStrictEqual(made.roleIds, ['370-gardener'], 'the default role is never given by an invite');
  assert.strictEqual(made.temporary, true);
  const last = connect(base, await signIn(base, 'boris@demo.talemo.test', 'boris-demo-2026'));
  t.after(() => last.socket.close());
  await last.ready;
  assert.ok((await ask(last.socket, 'invite:create', { serverId: GARDEN, roleIds: ['370-gardener'] })).error, 'a member without the right makes none');
});

test('A reused link is one made with the same settings', async (t) => {
  const { anna } = await annaAndBoris(t);
  const channelId = `${GARDEN}-1`;
  // A week's link: not the endless GardenGate, nor the guest, temporary, role or targeted invites.
  const week = await ask(anna.socket, 'invite:create', { serverId: GARDEN, channelId, expiresInHours: 168, reuse: true });
  assert.ok(!['GardenGate', 'garden-temp', 'garden-guest', 'garden-sprout', 'garden-boris', 'garden'].includes(week.code));
  assert.ok(week.expiresAt, 'it expires');
  const again = await ask(anna.socket, 'invite:create', { serverId: GARDEN, channelId, expiresInHours: 168, reuse: true });
  assert.strictEqual(again.code, week.code, 'the same settings hand out the same link');
  const endless = await ask(anna.socket, 'invite:create', { serverId: GARDEN, channelId, reuse: true });
  assert.strictEqual(endless.code, 'GardenGate');
  const limited = await ask(anna.socket, 'invite:create', { serverId: GARDEN, channelId, maxUses: 10, reuse: true });
  assert.ok(![week.code, 'GardenGate'].includes(limited.code));
});

test("An invite's member count is the one the server list shows", async (t) => {
  const { anna, boris } = await annaAndBoris(t);
  // Workshop holds a guest: neither count takes it.
  const made = await ask(anna.socket, 'invite:create', { serverId: '200' });
  const listed = (await ask(anna.socket, 'server:list', {})).find((s) => s.id === '200');
  const preview = await ask(boris.socket, 'invite:resolve', { code: made.code });
  assert.strictEqual(preview.memberCount, listed.memberCount);
  const detail = await ask(anna.socket, 'server:get', { serverId: '200' });
  assert.strictEqual(detail.memberCount, listed.memberCount);
});
