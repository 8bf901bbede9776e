'use strict';
// What a guest receives of other people's files: withheld stubs without any address; its own files and
// everybody else's view stay as they are. Run with `node --test`.

const test = require('node:test');
const assert = require('node:assert');
const { messageForViewer } = require('../lib/guest_withheld');

const state = {
  accounts: { users: new Map([['g1', { id: 'g1', guestAccount: true }], ['u1', { id: 'u1' }]]) },
};
const file = { id: 'a1', url: '/api/media/attachments/a1/plan.pdf?ex=1&hm=2', thumbUrl: '/t/a1', filename: 'plan.pdf', type: 'application/pdf', size: 5, withheld: false };
const message = (authorId) => ({ id: 'm1', authorId, content: 'see', attachments: [file] });

test('a guest gets other people\'s files withheld, without their addresses', () => {
  const cases = [
    { name: 'guest, someone else\'s file', viewer: 'g1', author: 'u1', withheld: true },
    { name: 'guest, own file', viewer: 'g1', author: 'g1', withheld: false },
    { name: 'member', viewer: 'u1', author: 'g1', withheld: false },
    { name: 'nobody signed in', viewer: '', author: 'u1', withheld: false },
  ];
  for (const c of cases) {
    const m = message(c.author);
    const out = messageForViewer(state, m, c.viewer);
    assert.strictEqual(out.attachments[0].withheld, c.withheld, c.name);
    if (c.withheld) {
      assert.strictEqual(out.attachments[0].url, '', c.name);
      assert.strictEqual(out.attachments[0].thumbUrl, null, c.name);
      assert.strictEqual(out.attachments[0].filename, 'plan.pdf', c.name);
      assert.strictEqual(m.attachments[0].url, file.url, `${c.name}: the stored message is untouched`);
    } else {
      assert.strictEqual(out, m, c.name);
    }
  }
  assert.deepStrictEqual(messageForViewer(state, { id: 'm2', authorId: 'u1', attachments: [] }, 'g1').attachments, []);
});
