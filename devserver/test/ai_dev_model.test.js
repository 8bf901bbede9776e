'use strict';
// The development model: the same question always streams the same deltas (1 to 6 characters, the thought
// in split tags first), a long question gives about 20 KB, and the agent grammar plans discover, act, then a
// final text that cites the results. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { deltasFor, planStep } = require('../lib/ai_dev_model');

test('a question streams the same small deltas every time, the thought first', () => {
  const a = deltasFor('what is up');
  const b = deltasFor('what is up');
  assert.deepStrictEqual(a.deltas, b.deltas);
  assert.ok(a.deltas.every((d) => d.length >= 1 && d.length <= 6));
  assert.ok(a.text.startsWith('<think>'));
  assert.ok(!a.deltas[0].includes('<think>'), 'the opening tag is split across deltas');
  const long = deltasFor('write a long answer').text.length;
  assert.ok(long > 18000 && long < 24000, `about 20 KB, got ${long}`);
});

test('"send … to …" discovers, sends, then cites the result', () => {
  const turns = [{ role: 'user', content: 'send hello to boris' }];
  const first = planStep(turns);
  assert.deepStrictEqual(first.toolCalls.map((c) => c.name), ['list_dms', 'list_servers']);
  turns.push({ role: 'assistant', content: '', toolCalls: first.toolCalls });
  turns.push({ role: 'tool', toolCallId: first.toolCalls[0].id, content: JSON.stringify([{ conversationId: 'dm-anna-boris', userId: 'b', name: 'Boris' }]) });
  turns.push({ role: 'tool', toolCallId: first.toolCalls[1].id, content: '[]' });
  const second = planStep(turns);
  assert.strictEqual(second.toolCalls[0].name, 'send_message');
  assert.deepStrictEqual(JSON.parse(second.toolCalls[0].argsJson), { conversationId: 'dm-anna-boris', content: 'hello' });
  turns.push({ role: 'assistant', content: '', toolCalls: second.toolCalls });
  turns.push({ role: 'tool', toolCallId: second.toolCalls[0].id, content: '{"ok":true,"messageId":"m9"}' });
  const last = planStep(turns);
  assert.deepStrictEqual(last.toolCalls, []);
  assert.match(last.text, /^Done: I sent "hello" to boris/);
  assert.doesNotMatch(last.text, /m9/, 'no message id for the user');
});

test('"send … to …" finds the peer by the user name and by the nickname too', () => {
  const dms = [{ conversationId: 'dm-anna-boris', userId: 'b', name: 'Boris', username: 'demo.boris' },
    { conversationId: 'dm-anna-vera', userId: 'v', name: 'Vera', username: 'demo.vera', nickname: 'Verochka' }];
  for (const [who, conversationId] of [['demo.boris', 'dm-anna-boris'], ['Verochka', 'dm-anna-vera'], ['boris', 'dm-anna-boris']]) {
    const turns = [{ role: 'user', content: `send hi to ${who}` }];
    const first = planStep(turns);
    turns.push({ role: 'assistant', content: '', toolCalls: first.toolCalls });
    turns.push({ role: 'tool', toolCallId: first.toolCalls[0].id, content: JSON.stringify(dms) });
    turns.push({ role: 'tool', toolCallId: first.toolCalls[1].id, content: '[]' });
    const second = planStep(turns);
    assert.strictEqual(second.toolCalls.length, 1, who);
    assert.strictEqual(JSON.parse(second.toolCalls[0].argsJson).conversationId, conversationId, who);
  }
});

test('a denial is answered in words, and unknown requests get no tools', () => {
  const turns = [{ role: 'user', content: 'mute' }];
  const first = planStep(turns);
  assert.strictEqual(first.toolCalls[0].name, 'set_mic');
  turns.push({ role: 'assistant', content: '', toolCalls: first.toolCalls });
  turns.push({ role: 'tool', toolCallId: first.toolCalls[0].id, content: '{"denied":true,"note":"the user declined this action"}' });
  assert.deepStrictEqual(planStep(turns).toolCalls, []);
  assert.deepStrictEqual(planStep([{ role: 'user', content: 'tell me a joke' }]).toolCalls, []);
});

test('a scripted plan is followed step by step', () => {
  const plan = { steps: [{ toolCalls: [{ name: 'list_servers' }] }, { text: 'done' }] };
  assert.strictEqual(planStep([{ role: 'user', content: 'x' }], plan).toolCalls[0].name, 'list_servers');
  const turns = [{ role: 'user', content: 'x' }, { role: 'assistant', content: '', toolCalls: [{ id: 'c', name: 'list_servers' }] }];
  assert.strictEqual(planStep(turns, plan).text, 'done');
});

test('a use counts its tokens times the model multiplier: the free chat model none, the agent twice', () => {
  const { chargedTokens } = require('../lib/ai');
  assert.strictEqual(chargedTokens('dev-chat', 120), 0);
  assert.strictEqual(chargedTokens('dev-agent', 120), 240);
  assert.strictEqual(chargedTokens('dev-image', 120), 120);
  assert.strictEqual(chargedTokens('unknown', 120), 120);
});
