'use strict';
// The connections of the development backend's controls: header lines that would break a request are refused
// as the client refuses them (no HTTP token, a name twice in any case, CR, LF or NUL in a value), and a test
// of a host off loopback answers "нет ответа — …" without connecting out. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { ask, backendWithAnna, post } = require('./backend_process');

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

// A password saved while the link to the game server is still being made with the one before: the test that
// follows answers for the new password (the link made with the old one is not kept), and the right password
// then answers again.
test('a check after a new password speaks for that password', async (t) => {
  const { base, anna } = await backendWithAnna(t);
  const game = (body) => post(base, '/__test/control/game', { name: 'press-rcon', ...body });
  const rconOf = async () => (await ask(anna.socket, 'control:get', { channelId: '239' })).data.connections.find((c) => c.kind === 'rcon');
  const until = async (what) => {
    for (let i = 0; i < 300; i++) {
      if (await what()) return;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.fail('never came');
  };
  await until(async () => (await rconOf()).state === 'connected');
  const port = (await rconOf()).port;
  // Each answer of the game server now takes a while: a link in the making stays in the making.
  await game({ action: 'latency', ms: 1500 });
  await game({ action: 'stop' });
  await game({ action: 'start' });
  const set = (password) => ask(anna.socket, 'control:connection:set', { channelId: '239', kind: 'rcon', port, password, config: { protocol: 'source' } });
  const check = async () => (await ask(anna.socket, 'control:connection:test', { channelId: '239', kind: 'rcon' })).data;
  assert.strictEqual((await set('not-the-password')).ok, true);
  const wrong = await check();
  assert.strictEqual(wrong.ok, false);
  assert.match(wrong.error, /^неверный пароль/);
  // Well after the link begun with the old password would have been made.
  await new Promise((r) => setTimeout(r, 2000));
  const still = await check();
  assert.strictEqual(still.ok, false);
  assert.match(still.error, /^неверный пароль/);
  await game({ action: 'latency', ms: 0 });
  assert.strictEqual((await set('press-demo')).ok, true);
  const right = await check();
  assert.strictEqual(right.ok, true, JSON.stringify(right));
});

// A wrong password saved over a standing link, and the check sent right behind the save (not waiting for
// its answer), again and again: the check never answers ok; the right password saved the same way always
// does. A check answers only through a link made with the settings saved when it answers.
test('a check right behind a wrong password never answers ok', async (t) => {
  const { anna } = await backendWithAnna(t);
  const rconOf = async () => (await ask(anna.socket, 'control:get', { channelId: '239' })).data.connections.find((c) => c.kind === 'rcon');
  for (let i = 0; i < 300 && (await rconOf()).state !== 'connected'; i++) await new Promise((r) => setTimeout(r, 50));
  const port = (await rconOf()).port;
  const setThenCheck = (password) => {
    const set = ask(anna.socket, 'control:connection:set', { channelId: '239', kind: 'rcon', port, password, config: { protocol: 'source' } });
    const check = ask(anna.socket, 'control:connection:test', { channelId: '239', kind: 'rcon' });
    return Promise.all([set, check]).then(([s, c]) => {
      assert.strictEqual(s.ok, true);
      return c.data;
    });
  };
  for (let round = 0; round < 5; round++) {
    const wrong = await setThenCheck('not-the-password');
    assert.strictEqual(wrong.ok, false, `round ${round}: ${JSON.stringify(wrong)}`);
    assert.match(wrong.error, /^неверный пароль/);
    const right = await setThenCheck('press-demo');
    assert.strictEqual(right.ok, true, `round ${round}: ${JSON.stringify(right)}`);
  }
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
