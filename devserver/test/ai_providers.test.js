'use strict';
// The development backend's AI world beside the model: anna's seeded chats, the user's own providers (the
// key kept and never returned, only hasKey), their models in the model list, a provider called at its base
// URL (never answered by the development model), and the daily image limit.
// Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const http = require('node:http');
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

// A provider of the OpenAI dialect on 127.0.0.1 that answers every question with `answer` and keeps what
// it was asked.
async function localProvider(answer) {
  const asked = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      asked.push({ path: req.url, auth: req.headers.authorization, body: JSON.parse(body || '{}') });
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: answer } }] }));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { asked, baseUrl: `http://127.0.0.1:${server.address().port}/v1`, close: () => new Promise((r) => server.close(r)) };
}

// A port on this machine where nobody listens.
async function deadPort() {
  const server = http.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  await new Promise((r) => server.close(r));
  return port;
}

const waitFor = async (ok) => {
  for (let i = 0; i < 200 && !ok(); i += 1) await new Promise((r) => setTimeout(r, 20));
  return ok();
};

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

test('providers are added, changed without losing the key, tried and deleted', async () => {
  const { call } = world();
  const made = call('ai:provider:set', { name: 'Lab two', dialect: 'anthropic', baseUrl: 'https://lab.example/v1', apiKey: 'sk-1', models: ['a', ' ', 'b'] });
  assert.strictEqual(made.hasKey, true);
  assert.deepStrictEqual(made.models, ['a', 'b']);
  const kept = call('ai:provider:set', { id: made.id, name: 'Lab 2', dialect: 'anthropic', baseUrl: 'https://lab.example/v1', models: ['a'] });
  assert.strictEqual(kept.hasKey, true, 'an empty key keeps the stored one');
  assert.ok(call('ai:models').some((m) => m.id === `${made.id}:a` && m.byok && m.providerName === 'Lab 2'));
  assert.ok(call('ai:models').filter((m) => !m.byok).every((m) => m.providerName === 'Development model'));
  assert.throws(() => call('ai:provider:set', { name: 'x', baseUrl: 'file:///etc/passwd' }), /http or https/);
  call('ai:provider:delete', { id: made.id });
  assert.ok(!call('ai:provider:list').some((p) => p.id === made.id));
  await assert.rejects(() => call('ai:provider:test', { id: made.id }), /not found/);
});

test('a provider on this machine is called at its base URL, for its test and for answers', async () => {
  const provider = await localProvider('Hello from the lab model.');
  try {
    const { call, pushed } = world();
    const made = call('ai:provider:set', { name: 'Lab', dialect: 'openai', baseUrl: provider.baseUrl, apiKey: 'sk-lab', models: ['m1'] });
    const tried = await call('ai:provider:test', { id: made.id });
    assert.strictEqual(tried.reply, 'Hello from the lab model.');
    assert.strictEqual(provider.asked[0].path, '/v1/chat/completions');
    assert.strictEqual(provider.asked[0].auth, 'Bearer sk-lab');
    assert.strictEqual(provider.asked[0].body.model, 'm1');

    const chat = call('ai:chat:create', { model: `${made.id}:m1` });
    assert.strictEqual(chat.model, `${made.id}:m1`, 'a chat keeps the provider model');
    call('ai:send', { chatId: chat.id, content: 'Say hello', model: `${made.id}:m1` });
    assert.ok(await waitFor(() => pushed.some((e) => e.event === 'ai:message')), JSON.stringify(pushed));
    const message = pushed.find((e) => e.event === 'ai:message').data;
    assert.strictEqual(message.content, 'Hello from the lab model.');
    assert.strictEqual(message.model, `${made.id}:m1`);
    assert.deepStrictEqual(provider.asked[1].body.messages.at(-1), { role: 'user', content: 'Say hello' });
  } finally {
    await provider.close();
  }
});

test('a provider that does not answer is an error that says so, never the development model', async () => {
  const port = await deadPort();
  const { call, pushed } = world();
  const made = call('ai:provider:set', { name: 'Gone lab', dialect: 'openai', baseUrl: `http://127.0.0.1:${port}/v1`, models: ['m1'] });
  await assert.rejects(() => call('ai:provider:test', { id: made.id }), /provider: Gone lab at 127\.0\.0\.1:\d+/);
  const chat = call('ai:chats')[0];
  const sent = call('ai:send', { chatId: chat.id, content: 'hello', model: `${made.id}:m1` });
  assert.ok(await waitFor(() => pushed.some((e) => e.event === 'ai:error')), JSON.stringify(pushed));
  const error = pushed.find((e) => e.event === 'ai:error').data;
  assert.strictEqual(error.code, 'provider');
  assert.strictEqual(error.messageId, sent.assistantMessageId);
  assert.match(error.message, /Gone lab/);
  assert.ok(!pushed.some((e) => e.event === 'ai:delta' || e.event === 'ai:message'), 'no answer of the development model');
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
