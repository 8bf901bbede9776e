'use strict';
// The webhooks behind the editor's webhook tools: a control's list with the base of the addresses, the
// full address only for someone who may edit the control, and the demo receivers' test answers (an echo
// with 200, a 404). Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { startBackend, signIn, connectGateway: connect, ask, backendWithAnna } = require('./backend_process');

test('webhooks list, link and test calls', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connect(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  const alice = connect(base, await signIn(base, 'alice@example.test', 'correct horse'));
  t.after(() => {
    anna.socket.close();
    alice.socket.close();
  });
  await Promise.all([anna.ready, alice.ready]);

  const list = await ask(anna.socket, 'webhooks:list', { controlId: '239' });
  assert.strictEqual(list.ok, true);
  assert.ok(list.data.base.startsWith('http://127.0.0.1:'));
  assert.deepStrictEqual(list.data.webhooks.map((w) => w.id), ['wh-press', 'wh-gone', 'wh-slow']);
  assert.ok(list.data.webhooks.every((w) => !('secret' in w) && !('url' in w)));

  const link = await ask(anna.socket, 'webhook:link', { id: 'wh-press' });
  assert.strictEqual(link.ok, true);
  assert.match(link.data.url, /^http:\/\/127\.0\.0\.1:\d+\/hooks\/wh-press\/[0-9a-f]{24}$/);
  assert.strictEqual((await ask(alice.socket, 'webhook:link', { id: 'wh-press' })).ok, false);
  assert.strictEqual((await ask(anna.socket, 'webhook:link', { id: 'nope' })).ok, false);

  const echo = await ask(anna.socket, 'webhook:test', { id: 'wh-press', body: { a: 1 } });
  assert.deepStrictEqual(echo.data, { status: 200, body: { received: { a: 1 } }, ms: 123 });
  const gone = await ask(anna.socket, 'webhook:test', { id: 'wh-gone', body: {} });
  assert.strictEqual(gone.data.status, 404);
});

test('a call to a webhook link starts its scenario and counts toward the hour', async (t) => {
  const { base, anna } = await backendWithAnna(t);
  const hook = async (url, body) => {
    // The backend was asked for port 0: its links name that; the call goes to the port it took.
    const res = await fetch(`${base}${new URL(url).pathname}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
    return { status: res.status, json: await res.json() };
  };
  // The control record counts its cards.
  const cards = (await ask(anna.socket, 'control:card:list', { controlId: '239' })).data.cards;
  assert.ok(cards.length > 0);
  assert.strictEqual((await ask(anna.socket, 'control:get', { channelId: '239' })).data.cardCount, cards.length);
  const before = (await ask(anna.socket, 'webhooks:list', { controlId: '239' })).data.usage;
  assert.deepStrictEqual(before, { hour: 0, limit: 600 });
  const { url } = (await ask(anna.socket, 'webhook:link', { id: 'wh-press' })).data;
  const changed = new Promise((resolve) => anna.socket.once('webhooks:changed', resolve));
  const runs = [];
  anna.socket.on('control:run', (p) => runs.push(p.run));

  const called = await hook(url, { version: '1.2' });
  assert.strictEqual(called.status, 202);
  assert.match(called.json.runId, /^run-/);
  assert.deepStrictEqual(await changed, { controlId: '239' });
  const list = (await ask(anna.socket, 'webhooks:list', { controlId: '239' })).data;
  const press = list.webhooks.find((w) => w.id === 'wh-press');
  assert.strictEqual(press.lastStatus, 202);
  assert.ok(press.lastCallAt);
  assert.deepStrictEqual(list.usage, { hour: 1, limit: 600 });
  // The run is a webhook run of the bound scenario.
  for (let i = 0; i < 50 && !runs.some((r) => r.runId === called.json.runId); ++i) await new Promise((r) => setTimeout(r, 20));
  const run = runs.find((r) => r.runId === called.json.runId);
  assert.ok(run);
  assert.strictEqual(run.trigger, 'webhook');
  assert.strictEqual(run.scenarioId, '239-sc-hook');

  // A wrong secret, an old one after a reset, and a webhook bound to nothing.
  assert.strictEqual((await hook(url.replace(/[0-9a-f]{24}$/, '0'.repeat(24)), {})).status, 404);
  assert.strictEqual((await hook(`${url}x`, {})).status, 404);
  const fresh = (await ask(anna.socket, 'webhook:reset', { id: 'wh-press' })).data.url;
  assert.strictEqual((await hook(url, {})).status, 404);
  assert.strictEqual((await hook(fresh, {})).status, 202);
  const gone = (await ask(anna.socket, 'webhook:link', { id: 'wh-gone' })).data.url;
  const unbound = await hook(gone, {});
  assert.strictEqual(unbound.status, 404);
  assert.strictEqual(unbound.json.error, 'no_scenario');
  // Refused secrets count nothing; the two calls that reached a webhook do.
  assert.strictEqual((await ask(anna.socket, 'webhooks:list', { controlId: '239' })).data.usage.hour, 3);
});

test('a switched-off scenario refuses a call, a body that is not JSON is refused', async (t) => {
  const { base, anna } = await backendWithAnna(t);
  const list = (await ask(anna.socket, 'webhooks:list', { controlId: '250' })).data.webhooks;
  const linkOf = async (name) => `${base}${new URL((await ask(anna.socket, 'webhook:link', { id: list.find((w) => w.name === name).id })).data.url).pathname}`;
  const off = await fetch(await linkOf('Nightly import'), { method: 'POST' });
  assert.strictEqual(off.status, 409);
  assert.deepStrictEqual(await off.json(), { error: 'control_scenario_disabled' });
  const health = await fetch(await linkOf('Deploy done'), { method: 'POST' });
  assert.strictEqual(health.status, 202);
  const bad = await fetch(await linkOf('Deploy done'), { method: 'POST', body: '{not json' });
  assert.strictEqual(bad.status, 400);
});
