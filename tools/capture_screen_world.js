#!/usr/bin/env node
// Writes tests/support/screen_world.json: the development backend's friends world as its gateway answers
// the first loads of a signed-in client, as the demo account: each listed operation called once with an
// empty payload; the detail, the room and the voice seats of every listed server; the profile and the shared
// servers of every person the lists name, and the media of every listed chat. Each entry holds the operation, the payload members
// a call must carry to get that answer ("when", null: any call) and the answer's data (or, for the reads
// of one person or chat, the refusal's text as "error"). The in-process screen fixture answers the same operations from that file, so the screen
// suites run without Node. Run again after the friends world or one of these operations changes:
//
//   node devserver/server.js --port 8791 --host 127.0.0.1 &
//   NODE_PATH=devserver/node_modules node tools/capture_screen_world.js 8791
'use strict';

const fs = require('fs');
const path = require('path');
const { io } = require('socket.io-client');

const port = Number(process.argv[2] || 8791);
const base = `http://127.0.0.1:${port}`;
const operations = [
  'dms:list', 'dms:folders:list', 'friends:list', 'friends:pending', 'blocks:list', 'privacy:get', 'server:list',
  'servers:layout:get', 'mutes:list', 'notifications:list', 'read:list', 'voice:affinity', 'poke:status',
];

async function post(route) {
  const answer = await fetch(base + route, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
  if (!answer.ok) throw new Error(`${route}: ${answer.status}`);
}

(async () => {
  await post('/__test/reset');
  await post('/__test/friends/seed');
  const socket = io(base, { auth: { token: 'dev-token' }, transports: ['websocket'] });
  await new Promise((resolve, reject) => {
    socket.on('connect', resolve);
    socket.on('connect_error', reject);
  });
  const world = [];
  // `refusals`: a refused call is kept as its refusal ("error"), to be refused the same way in process.
  const call = async (operation, when, refusals = false) => {
    const reply = await socket.timeout(5000).emitWithAck(operation, when || {})
      .catch((e) => ({ ok: false, error: String(e) }));
    if (reply && reply.ok === true) {
      world.push({ operation, when: when || null, data: reply.data === undefined ? null : reply.data });
      return reply.data;
    }
    if (refusals && reply && typeof reply.error === 'string') {
      world.push({ operation, when: when || null, error: reply.error });
      return null;
    }
    console.error(`skipped ${operation}: ${JSON.stringify(reply).slice(0, 200)}`);
    return null;
  };
  for (const operation of operations) await call(operation, null);
  const servers = world.find((e) => e.operation === 'server:list');
  for (const server of (servers && servers.data) || []) {
    for (const operation of ['server:get', 'server:join', 'voice:snapshot']) await call(operation, { serverId: server.id });
  }
  // The people of the chats, the roster, the requests and the block list, and the chats themselves.
  const answered = (operation) => (world.find((e) => e.operation === operation) || {}).data || [];
  const people = new Set();
  for (const chat of answered('dms:list')) people.add(chat.user.id);
  for (const user of [...answered('friends:list'), ...answered('blocks:list')]) people.add(user.id);
  for (const request of answered('friends:pending')) {
    people.add(request.from.id);
    people.add(request.to.id);
  }
  for (const userId of people) {
    for (const operation of ['user:profile', 'users:mutual-servers']) await call(operation, { userId }, true);
  }
  for (const chat of answered('dms:list')) await call('conversation:media', { conversationId: chat.conversationId }, true);
  socket.close();
  const file = path.join(__dirname, '..', 'tests', 'support', 'screen_world.json');
  fs.writeFileSync(file, JSON.stringify(world, null, 1) + '\n');
  console.log(`wrote ${world.length} answers to ${file}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
