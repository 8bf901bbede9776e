#!/usr/bin/env node
// Writes tests/support/members_world.json: the development backend's servers world (no seed) as its gateway
// answers the member screens and the server sidebar of the test user ("100"): the first loads of a signed-in
// client (with the read states and the rail layout), each called once with an empty payload; the detail and
// the voice seats of every listed server; the first member page of the big server ("Workshop", "200") and its
// search the suites type; the presence of every member of the listed servers. Entries hold the operation, the
// payload members a call must carry to get that answer ("when", null: any call; the more particular first)
// and the answer's data, or the refusal's text as "error". The in-process members and server sidebar fixtures
// answer the same operations from that file, so the member screen and sidebar suites run without Node. Run
// again after the servers world or one of these operations changes:
//
//   node devserver/server.js --port 8791 --host 127.0.0.1 &
//   NODE_PATH=devserver/node_modules node tools/capture_members_world.js 8791
'use strict';

const fs = require('fs');
const path = require('path');
const { io } = require('socket.io-client');

const port = Number(process.argv[2] || 8791);
const base = `http://127.0.0.1:${port}`;
const operations = [
  'server:list', 'dms:list', 'dms:folders:list', 'friends:list', 'friends:pending', 'blocks:list', 'mutes:list',
  'privacy:get', 'read:list', 'servers:layout:get',
];
// The searches of the big server's member list the suites type.
const searches = ['ada1'];

(async () => {
  const reset = await fetch(`${base}/__test/reset`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
  if (!reset.ok) throw new Error(`/__test/reset: ${reset.status}`);
  const socket = io(base, { auth: { token: 'dev-token' }, transports: ['websocket'] });
  await new Promise((resolve, reject) => {
    socket.on('connect', resolve);
    socket.on('connect_error', reject);
  });
  const world = [];
  const call = async (operation, when) => {
    const reply = await socket.timeout(5000).emitWithAck(operation, when || {})
      .catch((e) => ({ ok: false, error: String(e) }));
    if (reply && reply.ok === true) {
      world.push({ operation, when: when || null, data: reply.data === undefined ? null : reply.data });
      return reply.data;
    }
    if (reply && typeof reply.error === 'string') {
      world.push({ operation, when: when || null, error: reply.error });
      return null;
    }
    console.error(`skipped ${operation}: ${JSON.stringify(reply).slice(0, 200)}`);
    return null;
  };
  const servers = [];
  for (const operation of operations) {
    const data = await call(operation, null);
    if (operation === 'server:list') servers.push(...(data || []));
  }
  const people = new Set();
  for (const server of servers) {
    const detail = await call('server:get', { serverId: server.id });
    for (const member of (detail && detail.members) || []) people.add(member.id);
    await call('voice:snapshot', { serverId: server.id });
  }
  for (const query of searches) await call('server:members', { serverId: '200', query });
  await call('server:members', { serverId: '200' });
  await call('presence:query', { userIds: [...people] });
  // Every presence query is answered with the statuses of all of them.
  world[world.length - 1].when = null;
  socket.close();
  const file = path.join(__dirname, '..', 'tests', 'support', 'members_world.json');
  fs.writeFileSync(file, JSON.stringify(world, null, 1) + '\n');
  console.log(`wrote ${world.length} answers to ${file}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
