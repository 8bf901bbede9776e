'use strict';
// `--bot`'s writers: Boris and Vera take turns writing to Anna in their direct chats, one message per
// interval, until stopped. The interval is the test's own and the clock is node's mock timers.
// Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { startDmBot } = require('../lib/dm_bot');
const { BORIS, VERA } = require('../lib/demo_world');

// Moves the mock clock on in steps, so each message's next timer is set before the clock passes it.
function advance(t, ms, step = 10) {
  for (let done = 0; done < ms; done += step) t.mock.timers.tick(Math.min(step, ms - done));
}

function fakeSend() {
  const published = [];
  return {
    published,
    compose: (conversationId, authorId, fields) => ({ conversationId, authorId, ...fields }),
    publish: (message, ctx) => {
      published.push({ message, ctx });
      return message;
    },
  };
}

test('Boris and Vera write to Anna in turn, one message per interval', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const send = fakeSend();
  const stop = startDmBot(send, { intervalMs: 1000, rand: () => 0.5 });
  t.mock.timers.tick(999);
  assert.strictEqual(send.published.length, 0, 'nothing before the first interval');
  t.mock.timers.tick(1);
  assert.strictEqual(send.published.length, 1);
  advance(t, 3000);
  const sent = send.published.map((p) => p.message);
  assert.deepStrictEqual(
    sent.map((m) => [m.authorId, m.conversationId]),
    [[BORIS, 'dm-anna-boris'], [VERA, 'dm-anna-vera'], [BORIS, 'dm-anna-boris'], [VERA, 'dm-anna-vera']],
  );
  for (const m of sent) assert.ok(typeof m.content === 'string' && m.content.length > 0);
  assert.notStrictEqual(sent[0].content, sent[2].content, 'Boris says something new each time');
  // Published like a message from a client with no socket: stored, pushed and notified at once.
  for (const p of send.published) assert.strictEqual(p.ctx, null);
  stop();
  advance(t, 10000);
  assert.strictEqual(send.published.length, 4, 'nothing after stop');
});

test('the interval varies by at most a tenth either way', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const early = fakeSend();
  const stopEarly = startDmBot(early, { intervalMs: 1000, rand: () => 0 });
  t.mock.timers.tick(899);
  assert.strictEqual(early.published.length, 0);
  t.mock.timers.tick(1);
  assert.strictEqual(early.published.length, 1);
  stopEarly();
  const late = fakeSend();
  const stopLate = startDmBot(late, { intervalMs: 1000, rand: () => 0.9999 });
  t.mock.timers.tick(1098);
  assert.strictEqual(late.published.length, 0);
  t.mock.timers.tick(2);
  assert.strictEqual(late.published.length, 1);
  stopLate();
});

test('a refused message does not stop the writers', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const send = fakeSend();
  let refusals = 1;
  const publish = send.publish;
  send.publish = (m, ctx) => {
    if (refusals-- > 0) throw new Error('Missing Access');
    return publish(m, ctx);
  };
  const errors = t.mock.method(console, 'error', () => {});
  const stop = startDmBot(send, { intervalMs: 100, rand: () => 0.5 });
  advance(t, 200);
  assert.strictEqual(send.published.length, 1);
  assert.strictEqual(send.published[0].message.authorId, VERA);
  assert.strictEqual(errors.mock.callCount(), 1);
  stop();
});

test('a writer signed in on a client lets its turn pass', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const send = fakeSend();
  const stop = startDmBot(send, { intervalMs: 1000, rand: () => 0.5, signedIn: (id) => id === BORIS });
  advance(t, 4000);
  const sent = send.published.map((p) => p.message);
  assert.deepStrictEqual(sent.map((m) => m.authorId), [VERA, VERA], 'only Vera writes while Boris is signed in');
  stop();
});
