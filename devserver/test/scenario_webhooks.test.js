'use strict';
// The webhooks behind the editor's webhook tools: a control's list with the base of the addresses, the
// full address only for someone who may edit the control, and the demo receivers' test answers (an echo
// with 200, a 404). Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { startBackend, signIn, connect, ask } = require('./backend_process');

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
