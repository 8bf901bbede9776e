'use strict';
// Prints the demo world's message texts (the development backend's `--seed` conversations) as one JSON
// array on standard output, for markdown_bench's comparison on the texts users of the demo read.
const { seedMessages } = require('../devserver/lib/message_seed');

const byConversation = new Map();
const store = {
  appendSeeded(conversationId, message) {
    if (!byConversation.has(conversationId)) byConversation.set(conversationId, []);
    byConversation.get(conversationId).push(message);
  },
  all(conversationId) {
    return byConversation.get(conversationId) || [];
  },
  setReadCursor() {},
};
seedMessages(store, { port: 0 });
const texts = [];
for (const list of byConversation.values()) for (const m of list) if (typeof m.content === 'string' && m.content) texts.push(m.content);
process.stdout.write(JSON.stringify(texts));
