'use strict';
// `--bot`: Boris and Vera write to Anna in their direct chats, one of them every ~2 minutes, taking turns,
// so that a run of `scripts/run` brings Anna direct messages (and their notifications) from other people
// without a second client. `send` is the message backend's { compose, publish } (lib/message_send.js):
// each message is stored, pushed and notified like one sent from a client.

const { BORIS, VERA } = require('./demo_world');

const WRITERS = [
  {
    id: BORIS,
    conversationId: 'dm-anna-boris',
    lines: [
      'Are you around? I pushed the fix for the login screen 🙂',
      'Lunch at one?',
      'Could you look at my review when you have a minute?',
      'The build is green again 🎉',
    ],
  },
  {
    id: VERA,
    conversationId: 'dm-anna-vera',
    lines: [
      'I sent you the new mock-ups 🎨',
      'Do you have the notes from this morning?',
      'Coffee? ☕',
      'The demo went well, thanks for your help!',
    ],
  },
];

// Starts the writers; `intervalMs` (about two minutes unless given) is the time between two messages, with
// up to a tenth more or less. A writer whom `signedIn` (user id) finds signed in on a client lets its turn
// pass: a person at that client writes their own lines. Answers a stop function.
function startDmBot(send, { intervalMs = 120000, rand = Math.random, signedIn = () => false } = {}) {
  let n = 0;
  let timer = null;
  let stopped = false;
  const next = () => {
    const jitter = Math.floor((rand() - 0.5) * 0.2 * intervalMs);
    timer = setTimeout(post, Math.max(1, intervalMs + jitter));
    if (timer.unref) timer.unref();
  };
  const post = () => {
    if (stopped) return;
    const writer = WRITERS[n % WRITERS.length];
    const content = writer.lines[Math.floor(n / WRITERS.length) % writer.lines.length];
    n += 1;
    try {
      if (!signedIn(writer.id)) send.publish(send.compose(writer.conversationId, writer.id, { content }), null);
    } catch (e) {
      console.error(`dm bot: ${e.message}`);
    }
    next();
  };
  next();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

module.exports = { startDmBot, WRITERS };
