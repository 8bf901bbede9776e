'use strict';
// The development backend's AI world beside the model: anna's seeded chats, the user's own providers (the
// key kept and never returned, only hasKey), their models in the model list, and the daily image limit.
// Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { registerAi } = require('../lib/ai');
const { ANNA } = require('../lib/demo_world');

function world() {
  const handlers = new Map();
  const pushed = [];
  const gateway = {
    handle: (name, fn) => handlers.set(name, fn),
    pushWhere: (where, event, data) => pushed.push({ event, data }),
  };
  const router = { add: () => {} };
  const socket = { id: 's1' };
  const state = { options: { seed: true }, accountOf: () => ANNA, reset: () => {} };
  registerAi(router, state, gateway);
  const ctx = { defer: (fn) => fn() };
  const call = (name, payload) => handlers.get(name)(payload || {}, socket, ctx);
  return { call, pushed };
}

test('an agent step charges the tokens of the day and tells the clients of the user the new use', async () => {
  const { call, pushed } = world();
  const before = call('ai:usage:get').dayTokensUsed;
  await call('ai:agent:step', { model: 'dev-agent', messages: [{ role: 'user', content: 'who is in voice' }] });
  const after = call('ai:usage:get').dayTokensUsed;
  assert.ok(after > before, `${before} -> ${after}`);
  const usage = pushed.filter((p) => p.event === 'ai:usage');
  assert.strictEqual(usage.length, 1);
  assert.strictEqual(usage[0].data.dayTokensUsed, after);
});

test('anna has twelve chats, the local lab provider and a morning of use', () => {
  const { call } = world();
  const chats = call('ai:chats');
  assert.strictEqual(chats.length, 12);
  assert.ok(chats.some((c) => c.title === ''), 'one untitled chat');
  const long = chats.find((c) => c.title === 'Long answer');
  const history = call('ai:history', { chatId: long.id });
  assert.ok(history[1].content.length >= 20 * 1024, 'a 20 KB answer');
  assert.deepStrictEqual(call('ai:usage:get').dayTokensUsed, 12500);
  const providers = call('ai:provider:list');
  assert.deepStrictEqual(providers.map((p) => [p.name, p.hasKey]), [['Local lab', true]]);
  assert.ok(!('key' in providers[0]) && !('apiKey' in providers[0]), 'the key never leaves');
});

test('providers are added, changed without losing the key, tried and deleted', () => {
  const { call } = world();
  const made = call('ai:provider:set', { name: 'Lab two', dialect: 'anthropic', baseUrl: 'https://lab.example/v1', apiKey: 'sk-1', models: ['a', ' ', 'b'] });
  assert.strictEqual(made.hasKey, true);
  assert.deepStrictEqual(made.models, ['a', 'b']);
  const kept = call('ai:provider:set', { id: made.id, name: 'Lab 2', dialect: 'anthropic', baseUrl: 'https://lab.example/v1', models: ['a'] });
  assert.strictEqual(kept.hasKey, true, 'an empty key keeps the stored one');
  assert.ok(call('ai:models').some((m) => m.id === `${made.id}:a` && m.byok));
  assert.ok(call('ai:provider:test', { id: made.id }).latencyMs >= 1);
  assert.throws(() => call('ai:provider:set', { name: 'x', baseUrl: 'file:///etc/passwd' }), /http or https/);
  call('ai:provider:delete', { id: made.id });
  assert.ok(!call('ai:provider:list').some((p) => p.id === made.id));
  assert.throws(() => call('ai:provider:test', { id: made.id }), /not found/);
});

test('after five images a day the answer is the daily image limit', () => {
  const { call } = world();
  const chat = call('ai:chats')[0];
  for (let i = 0; i < 5; i += 1) {
    const answer = call('ai:image', { chatId: chat.id, prompt: `sunset ${i}` });
    assert.ok(answer.assistantMessageId);
  }
  assert.throws(() => call('ai:image', { chatId: chat.id, prompt: 'one more' }), /Daily image limit reached/);
});
