'use strict';
// Answers the test-control API keeps back until the test releases them: a scripted acknowledgement, the real
// handler's acknowledgement (the handler has already run), a scripted REST answer and the real route's REST
// answer (the route has already run). The backend runs as its own process on a free loopback port.

const test = require('node:test');
const assert = require('node:assert');
const { startBackend, post, signIn, connectRecording } = require('./backend_process');

const getJson = async (base, p) => (await fetch(`${base}${p}`)).json();

// Resolves once the backend keeps `count` answers under `hold`.
async function heldCount(base, hold, count) {
  for (let i = 0; i < 500; i++) {
    const held = await getJson(base, '/__test/held');
    if ((held[hold] || 0) === count) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.fail(`${hold} never held ${count} answers`);
}

// An acknowledged request whose answer is recorded once it comes.
function pending(socket, event, payload) {
  const out = { reply: undefined };
  out.done = new Promise((resolve) =>
    socket.emit(event, payload, (reply) => {
      out.reply = reply;
      resolve(reply);
    }),
  );
  return out;
}

async function backend(t) {
  const b = startBackend();
  t.after(() => b.child.kill());
  const base = `http://127.0.0.1:${await b.port}`;
  const token = await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026');
  const a = connectRecording(base, token);
  const other = connectRecording(base, token);
  t.after(() => {
    a.socket.close();
    other.socket.close();
  });
  await Promise.all([a.ready, other.ready]);
  return { base, token, a, other };
}

test('gateway answers kept back until released', async (t) => {
  const { base, a, other } = await backend(t);

  // A scripted answer.
  await post(base, '/__test/script', { event: 'control:catalog', hold: 'catalog', data: { scripted: true }, times: 1 });
  const catalog = pending(a.socket, 'control:catalog', {});
  await heldCount(base, 'catalog', 1);
  assert.strictEqual(catalog.reply, undefined);
  assert.deepStrictEqual(await post(base, '/__test/release', { hold: 'catalog' }), { released: 1 });
  assert.deepStrictEqual(await catalog.done, { ok: true, data: { scripted: true } });

  // The real handler: the pins are saved (the other socket reads them) while the sender still waits.
  await post(base, '/__test/script', { event: 'control:pins:set', handle: true, hold: 'pins', times: 1 });
  const items = [{ scenarioId: '239-sc-inputs' }];
  const set = pending(a.socket, 'control:pins:set', { items });
  await heldCount(base, 'pins', 1);
  const seen = await new Promise((resolve) => other.socket.emit('control:pins:get', {}, resolve));
  assert.deepStrictEqual(seen.data.items, items);
  // Later operations on the same socket are answered meanwhile.
  const meanwhile = await new Promise((resolve) => a.socket.emit('control:pins:get', {}, resolve));
  assert.strictEqual(meanwhile.ok, true);
  assert.strictEqual(set.reply, undefined);
  assert.deepStrictEqual(await post(base, '/__test/release', { hold: 'pins' }), { released: 1 });
  const reply = await set.done;
  assert.strictEqual(reply.ok, true);
  assert.deepStrictEqual(reply.data.items, items);
  // The script was for one answer: the next save is answered at once.
  const again = await new Promise((resolve) => a.socket.emit('control:pins:set', { items: [] }, resolve));
  assert.strictEqual(again.ok, true);
  // Nothing is left to release.
  assert.deepStrictEqual(await post(base, '/__test/release', { hold: 'pins' }), { released: 0 });
  assert.deepStrictEqual(await getJson(base, '/__test/held'), {});
});

test('REST answers kept back until released', async (t) => {
  const { base, token } = await backend(t);
  const me = () => fetch(`${base}/api/auth/me`, { headers: { authorization: `Bearer ${token}` } });

  // A scripted answer.
  await post(base, '/__test/rest/script', { method: 'GET', path: '/api/auth/me', status: 503, body: { error: 'later' }, hold: 'me' });
  let answered = false;
  const scripted = me().then((res) => {
    answered = true;
    return res;
  });
  await heldCount(base, 'me', 1);
  assert.strictEqual(answered, false);
  await post(base, '/__test/release', { hold: 'me' });
  const res = await scripted;
  assert.strictEqual(res.status, 503);
  assert.deepStrictEqual(await res.json(), { error: 'later' });

  // The real route: the sign-in makes its session at once; its answer comes on release.
  const before = (await getJson(base, '/__test/rest/sessions')).length;
  await post(base, '/__test/rest/script', { method: 'POST', path: '/api/auth/login', handle: true, hold: 'login' });
  answered = false;
  const login = fetch(`${base}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'boris@demo.talemo.test', password: 'boris-demo-2026' }),
  }).then((r) => {
    answered = true;
    return r;
  });
  await heldCount(base, 'login', 1);
  assert.strictEqual((await getJson(base, '/__test/rest/sessions')).length, before + 1);
  assert.strictEqual(answered, false);
  assert.deepStrictEqual(await post(base, '/__test/release', { hold: 'login' }), { released: 1 });
  const signedIn = await login;
  assert.strictEqual(signedIn.status, 200);
  const borisToken = (await signedIn.json()).accessToken;
  const borisMe = await fetch(`${base}/api/auth/me`, { headers: { authorization: `Bearer ${borisToken}` } });
  assert.strictEqual((await borisMe.json()).username, 'demo.boris');

  // Once used, the route answers at once again.
  assert.strictEqual((await me()).status, 200);
});

test('held answers of a client that went away are dropped on release', async (t) => {
  const { base, token, a } = await backend(t);

  await post(base, '/__test/script', { event: 'control:pins:set', handle: true, hold: 'gone', times: 1 });
  a.socket.emit('control:pins:set', { items: [] }, () => {});
  await post(base, '/__test/rest/script', { method: 'GET', path: '/api/auth/me', handle: true, hold: 'gone' });
  const aborted = new AbortController();
  const me = fetch(`${base}/api/auth/me`, { headers: { authorization: `Bearer ${token}` }, signal: aborted.signal }).catch((e) => e);
  await heldCount(base, 'gone', 2);
  a.socket.close();
  aborted.abort();
  assert.strictEqual((await me).name, 'AbortError');
  assert.deepStrictEqual(await post(base, '/__test/release', { hold: 'gone' }), { released: 2 });
  assert.deepStrictEqual(await getJson(base, '/api/health'), { ok: true, name: 'talemo-devserver' });
});
