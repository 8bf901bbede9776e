'use strict';
// The workshop of the development backend: the demo catalogue, paging and filters (a control's fitting
// items), an item page with its reviews, a review that changes the average and is heard by every socket,
// visibility for owners only, a staff hide, and reports of unknown items refused. The backend runs as its
// own process on a free loopback port.

const test = require('node:test');
const assert = require('node:assert');
const { io } = require('socket.io-client');
const { startBackend } = require('./backend_process');

async function signIn(base, who) {
  const res = await fetch(`${base}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: `${who}@demo.talemo.test`, password: `${who}-demo-2026` }),
  });
  return (await res.json()).accessToken;
}

function connect(base, token) {
  const socket = io(base, { auth: { token }, transports: ['websocket'], reconnection: false });
  const heard = [];
  socket.on('workshop:item:updated', (p) => heard.push(p));
  const ready = new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  return { socket, heard, ready };
}

const ask = (socket, event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));
const until = async (check) => {
  for (let i = 0; i < 100 && !check(); i++) await new Promise((r) => setTimeout(r, 20));
  return check();
};

test('the workshop catalogue, items, reviews and visibility', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connect(base, await signIn(base, 'anna'));
  const boris = connect(base, await signIn(base, 'boris'));
  t.after(() => {
    anna.socket.close();
    boris.socket.close();
  });
  const ready = await anna.ready;
  await boris.ready;
  assert.ok(ready.features.includes('controlWorkshop'));
  const a = (event, payload) => ask(anna.socket, event, payload);

  // Pages of 8 by installs, each id once across pages; "limit" gives what was loaded in one request.
  const first = await a('workshop:list', { sort: 'popular' });
  assert.ok(first.ok);
  assert.strictEqual(first.data.items.length, 8);
  assert.strictEqual(first.data.next, '8');
  const installs = first.data.items.map((i) => i.installs);
  assert.deepStrictEqual(installs, [...installs].sort((x, y) => y - x));
  assert.ok(first.data.games.includes('Rust') && first.data.games.includes('DayZ'));
  const second = await a('workshop:list', { sort: 'popular', cursor: first.data.next });
  const ids = [...first.data.items, ...second.data.items].map((i) => i.id);
  assert.strictEqual(new Set(ids).size, ids.length);
  const both = await a('workshop:list', { sort: 'popular', limit: 16 });
  assert.deepStrictEqual(both.data.items.map((i) => i.id), ids);
  // Neither the unpublished nor the hidden item is listed for others; the owner's list has her draft.
  const all = await a('workshop:list', { sort: 'new', limit: 100 });
  assert.ok(!all.data.items.some((i) => i.name === 'Free admin rights' || i.name === 'Anna draft tools'));
  const mine = await a('workshop:list', { sort: 'new', mine: true });
  assert.ok(mine.data.items.some((i) => i.name === 'Anna draft tools' && i.status === 'unpublished'));

  // Filters: the press line (RCON over Source) fits Source and slot-less items only.
  const press = await a('workshop:list', { sort: 'popular', forChannelId: '239', limit: 100 });
  const names = press.data.items.map((i) => i.name);
  assert.ok(names.includes('Rust wipe day') && names.includes('Daily summary') && names.includes('Event night'));
  assert.ok(!names.includes('Scheduled restart') && !names.includes('Whitelist sync'));
  const rust = await a('workshop:list', { sort: 'rating', games: ['Rust'], q: '  wipe ', limit: 100 });
  assert.deepStrictEqual(rust.data.items.map((i) => i.name), ['Rust wipe day']);
  const sets = await a('workshop:list', { kind: 'set', connections: ['ws'], limit: 100 });
  assert.deepStrictEqual(sets.data.items.map((i) => i.name), ['Whitelist sync']);

  // The item with 27 reviews: 10 on its page, the rest by cursor, each reviewer once.
  const event = all.data.items.find((i) => i.name === 'Event night');
  const page = await a('workshop:get', { itemId: event.id });
  assert.strictEqual(page.data.ratings, 27);
  assert.strictEqual(page.data.reviews.length, 10);
  assert.strictEqual(page.data.reviewsNext, '10');
  assert.strictEqual(page.data.myReview, null);
  assert.strictEqual(page.data.mine, false);
  assert.strictEqual(page.data.current.payload.scenarios.length, 3);
  const does = page.data.current.whatItDoes;
  for (const key of ['events', 'commands', 'messages', 'actions', 'settings']) assert.ok(does[key].length > 0, key);
  assert.ok(does.webhooks >= 1 && does.commands.some((c) => c.destructive));
  const rest = await a('workshop:reviews', { itemId: event.id, cursor: '10' });
  const rest2 = await a('workshop:reviews', { itemId: event.id, cursor: rest.data.next });
  const reviewers = [...page.data.reviews, ...rest.data.reviews, ...rest2.data.reviews].map((r) => r.user.id);
  assert.strictEqual(new Set(reviewers).size, 27);
  assert.strictEqual(rest2.data.next, null);

  // A review changes the average; every socket hears of the item.
  const before = page.data.rating;
  const set = await a('workshop:review:set', { itemId: event.id, rating: 5, text: ' great ' });
  assert.ok(set.ok);
  assert.strictEqual(set.data.ratings, 28);
  assert.notStrictEqual(set.data.rating, before);
  assert.strictEqual(set.data.review.text, 'great');
  assert.ok(await until(() => boris.heard.some((p) => p.itemId === event.id)));
  const again = await a('workshop:get', { itemId: event.id });
  assert.deepStrictEqual(again.data.myReview, { rating: 5, text: 'great' });
  for (const bad of [{ rating: 0 }, { rating: 6 }, { rating: 2.5 }, { rating: 3, text: 'x'.repeat(2001) }]) {
    const refused = await a('workshop:review:set', { itemId: event.id, text: '', ...bad });
    assert.strictEqual(refused.error, 'workshop_review_invalid');
  }
  const gone = await a('workshop:review:delete', { itemId: event.id });
  assert.strictEqual(gone.data.ratings, 27);

  // Owners only change visibility; an unpublished item is seen by its owner only.
  const own = mine.data.items.find((i) => i.name === 'Donation alerts');
  assert.strictEqual((await a('workshop:review:set', { itemId: own.id, rating: 5, text: '' })).error, 'workshop_own_item');
  assert.strictEqual((await ask(boris.socket, 'workshop:visibility', { itemId: own.id, published: false })).error, 'workshop_forbidden');
  const off = await a('workshop:visibility', { itemId: own.id, published: false });
  assert.strictEqual(off.data.item.status, 'unpublished');
  assert.strictEqual((await ask(boris.socket, 'workshop:get', { itemId: own.id })).error, 'workshop_not_found');
  assert.strictEqual((await a('workshop:get', { itemId: own.id })).data.mine, true);
  await a('workshop:visibility', { itemId: own.id, published: true });
  assert.ok((await ask(boris.socket, 'workshop:get', { itemId: own.id })).ok);

  // Staff hide with a reason: gone from the catalogue, the owner sees why.
  const hide = await fetch(`${base}/__test/workshop/hide`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ itemId: own.id, reason: 'Spam' }) });
  assert.strictEqual(hide.status, 200);
  assert.strictEqual((await a('workshop:get', { itemId: own.id })).data.hiddenReason, 'Spam');
  assert.strictEqual((await ask(boris.socket, 'workshop:get', { itemId: own.id })).error, 'workshop_not_found');

  // Reports of items go through the reports model; an unknown item is refused.
  const report = await ask(boris.socket, 'report:create', { kind: 'workshop_item', itemId: event.id, reason: 'spam' });
  assert.strictEqual(report.data.duplicate, false);
  const unknown = await ask(boris.socket, 'report:create', { kind: 'workshop_item', itemId: 'wi-none', reason: 'spam' });
  assert.strictEqual(unknown.error, 'workshop_not_found');

  // A reset brings the demo back.
  await fetch(`${base}/__test/reset`, { method: 'POST' });
  const fresh = await a('workshop:get', { itemId: own.id });
  assert.strictEqual(fresh.data.hiddenReason, null);
});
