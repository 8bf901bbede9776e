'use strict';
// The connections of the development backend's controls: header lines that would break a request are refused
// as the client refuses them (no HTTP token, a name twice in any case, CR, LF or NUL in a value), and a test
// of a host off loopback answers "нет ответа — …" without connecting out. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { ask, backendWithAnna } = require('./backend_process');

test('header checks and hosts off loopback', async (t) => {
  const { anna } = await backendWithAnna(t);

  const set = (headers, extra = {}) => ask(anna.socket, 'control:connection:set', { channelId: '251', kind: 'ws', port: 9000, config: { tls: false }, headers, ...extra });
  const refusals = [
    [[{ name: 'X Key', value: 'v' }], 'control_header_invalid:X Key'],
    [[{ name: 'X-Key', value: 'a' }, { name: 'x-key', value: 'b' }], 'control_header_twice:x-key'],
    [[{ name: 'X-Key', value: 'a\r\nHost: evil' }], 'control_header_value_invalid:X-Key'],
    [[{ name: 'X-Key', value: 'a\u0000' }], 'control_header_value_invalid:X-Key'],
  ];
  for (const [headers, code] of refusals) {
    const r = await set(headers);
    assert.strictEqual(r.ok, false, code);
    assert.match(String(r.error), new RegExp(code.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
  }
  const before = (await ask(anna.socket, 'control:get', { channelId: '251' })).data;
  assert.ok(!before.connections.some((c) => c.kind === 'ws'), 'nothing was kept');

  const good = await set([{ name: 'X-Key', value: 'v' }], { host: 'game.example.org' });
  assert.strictEqual(good.ok, true);
  assert.deepStrictEqual(good.data.config.headers, ['X-Key']);
  const t0 = Date.now();
  const tested = await ask(anna.socket, 'control:connection:test', { channelId: '251', kind: 'ws' });
  assert.strictEqual(tested.ok, true);
  assert.strictEqual(tested.data.ok, false);
  assert.match(tested.data.error, /^нет ответа — /);
  assert.ok(Date.now() - t0 < 2000, 'answered at once');
});

test('the lab relay HTTP service is started and answers its test', async (t) => {
  const { anna } = await backendWithAnna(t);
  // The service starts with the world; its connection takes the port the service listens on.
  let http = null;
  for (let i = 0; i < 100 && !(http && http.port > 0 && http.state === 'connected'); i++) {
    if (i) await new Promise((r) => setTimeout(r, 100));
    const got = (await ask(anna.socket, 'control:get', { channelId: '250' })).data;
    http = got.connections.find((c) => c.kind === 'http');
  }
  assert.ok(http && http.port > 0, `port ${http && http.port}`);
  assert.strictEqual(http.state, 'connected');
  const tested = await ask(anna.socket, 'control:connection:test', { channelId: '250', kind: 'http' });
  assert.strictEqual(tested.ok, true);
  assert.strictEqual(tested.data.ok, true, JSON.stringify(tested.data));
  assert.strictEqual(tested.data.status, 200);
});
