'use strict';
// The development backend's state file: one written for the demo world before its accounts' ids carried
// their join dates is set aside with its sections' own files, and the world starts fresh; a current one is
// taken back. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { createPersistence } = require('../lib/persist');
const { ANNA, beforeDatedIds } = require('../lib/demo_world');

function stateWith(userIds) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'talemo-state-'));
  const file = path.join(dir, 'devserver-state.json');
  const users = { $map: userIds.map((id) => [id, { id, username: `u${id}` }]) };
  fs.writeFileSync(file, JSON.stringify({ version: 1, sections: { accounts: { users, sessions: [], access: [] } } }));
  fs.writeFileSync(`${file}.messages.json`, JSON.stringify({ version: 1, section: 'messages', value: { old: true } }));
  return { dir, file };
}

test('a state of the demo world before dated ids is set aside and the world starts fresh', () => {
  const { dir, file } = stateWith(['100000000000000011', '100000000000000012']);
  const persist = createPersistence(file);
  assert.strictEqual(persist.read(beforeDatedIds), false);
  assert.ok(!fs.existsSync(file));
  assert.ok(fs.existsSync(`${file}.old`));
  assert.ok(!fs.existsSync(`${file}.messages.json`), 'the old messages are not read with the new world');
  assert.ok(fs.existsSync(`${file}.messages.json.old`));
  // No section gets the old values.
  let taken = null;
  persist.section('messages', () => ({}), (v) => { taken = v; }, { ownFile: true, version: () => 1 });
  assert.strictEqual(taken, null);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a state of the current demo world is taken back', () => {
  const { dir, file } = stateWith([ANNA]);
  const persist = createPersistence(file);
  assert.strictEqual(persist.read(beforeDatedIds), true);
  let taken = null;
  persist.section('accounts', () => ({}), (v) => { taken = v; });
  assert.ok(taken && taken.users.has(ANNA));
  fs.rmSync(dir, { recursive: true, force: true });
});
