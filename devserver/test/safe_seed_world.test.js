'use strict';
// A demo world started with its demo safes (`--safe-seed`) still has the world's own messages: the safes'
// messages, stored first, do not stand for a world brought back from a state file. Run with
// `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { io } = require('socket.io-client');
const { startBackend, signIn } = require('./backend_process');

test('the demo safes leave the world its messages', async (t) => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'safe-seed-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  fs.writeFileSync(path.join(folder, 'safe_seed.json'), JSON.stringify({
    safes: [{
      owner: 'anna@demo.talemo.test', conversationId: 'safe-anna-test', title: 'Test safe',
      createdAt: '2026-12-30T10:00:00.000Z', safe: { v: 1 },
      messages: [{ createdAt: '2026-12-30T10:01:00.000Z', content: 'sv1.sealed' }],
    }],
    files: [],
  }));
  const backend = startBackend(['--safe-seed', folder]);
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const token = await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026');
  const socket = io(base, { auth: { token }, transports: ['websocket'], reconnection: false });
  t.after(() => socket.close());
  await new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  const ask = (event, payload) =>
    new Promise((resolve) => socket.emit(event, payload, (reply) => resolve(reply && reply.ok !== undefined ? reply.data : reply)));
  const world = await ask('messages:history', { conversationId: 'dm-anna-vera', limit: 5 });
  const safe = await ask('messages:history', { conversationId: 'safe-anna-test', limit: 5 });
  const count = (page) => (Array.isArray(page) ? page : (page && (page.messages || page.items)) || []).length;
  assert.ok(count(world) > 0, `the world's direct chat has no messages: ${JSON.stringify(world).slice(0, 200)}`);
  assert.strictEqual(count(safe), 1, `the safe's messages: ${JSON.stringify(safe).slice(0, 200)}`);
});
