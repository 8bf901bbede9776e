'use strict';
// The seeded chat lines use only the markup the client draws: no line shows its marks raw.
// Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { LINES } = require('../lib/message_seed');

test('no seeded line carries markup the client does not draw', () => {
  for (const line of LINES) assert.ok(!/\|\|/.test(line), `spoiler bars in ${JSON.stringify(line)}`);
});
