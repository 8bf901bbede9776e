'use strict';
// Where each user has read up to in each conversation: the read cursor, the unread messages after it and
// how many of them mention the user. The one place the read states live; the servers and friends models say
// where a conversation is and who its members are.
//
// "read:list" lists the user's entries (channels of servers the user left are left out), "read:get" one,
// "read:ack" moves the cursor ("9223372036854775807" reads up to the newest message) and pushes
// "read:updated" with the new entry to the user's other sockets. Every message stored in the shared message
// store counts as unread for each other member, who gets "conversation:activity". The accounts of `--seed`
// start with a few unread channels, mentions and direct chats (lib/demo_world.js).

const { sendJson, readJson } = require('./http_util');
const { seededReadStates } = require('./demo_world');
const { testReadStates } = require('./servers_world');

const NEWEST = 9223372036854775807n;

const isId = (v) => typeof v === 'string' && /^\d+$/.test(v);

function registerReadState(router, state, gateway) {
  const fresh = () => {
    const all = new Map(); // user id -> Map conversation id -> entry
    const seeds = state.options.seed ? seededReadStates() : testReadStates();
    for (const [uid, list] of Object.entries(seeds)) {
      all.set(uid, new Map(list.map((e) => [e.conversationId, { ...e }])));
    }
    if (state.options.seed) fromSeededHistory(all);
    return all;
  };

  // A socket without an account sees the servers model's own user (the tests' plain token).
  const meOf = (socket) =>
    (state.accountOf && state.accountOf(socket)) || (state.serversSelf ? state.serversSelf() : '') || '';
  const entriesOf = (uid) => {
    if (!byUser.has(uid)) byUser.set(uid, new Map());
    return byUser.get(uid);
  };
  const placeOf = (conversationId) => (state.conversationPlace ? state.conversationPlace(conversationId) : null);
  const visible = (uid, e) => !e.serverId || !state.isServerMember || state.isServerMember(e.serverId, uid);
  const emptyEntry = (conversationId) => {
    const place = placeOf(conversationId) || {};
    return {
      conversationId,
      lastReadId: null,
      unreadCount: 0,
      mentionCount: 0,
      serverId: place.serverId || null,
      channelId: place.channelId || null,
      voice: !!place.voice,
    };
  };
  const mentions = (message, uid) => {
    const text = typeof message.content === 'string' ? message.content : '';
    if (text.includes(`<@${uid}>`)) return true;
    const users = message.mentions && Array.isArray(message.mentions.users) ? message.mentions.users : [];
    return users.some((u) => u === uid || (u && u.id === uid));
  };
  let byUser = fresh();
  if (state.persist) {
    state.persist.section('readStates', () => byUser, (saved) => {
      byUser = saved;
    });
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    byUser = fresh();
  };

  const toUser = (uid, event, data, exceptSocket) => {
    gateway.pushWhere((s) => s !== exceptSocket && meOf(s) === uid, event, data);
  };

  // Counts a stored message for every member but its author.
  const noteMessage = (message) => {
    const conversationId = message.conversationId;
    const members = state.messages.membersOf(conversationId) || [];
    const place = placeOf(conversationId) || {};
    for (const uid of members) {
      if (uid === message.authorId) continue;
      const list = entriesOf(uid);
      const e = list.get(conversationId) || emptyEntry(conversationId);
      const mention = mentions(message, uid);
      e.unreadCount += 1;
      if (mention) e.mentionCount += 1;
      list.set(conversationId, e);
      toUser(uid, 'conversation:activity', {
        conversationId,
        messageId: message.id,
        authorId: message.authorId || '',
        serverId: place.serverId || null,
        channelId: place.channelId || null,
        mention,
        voice: !!place.voice,
      });
    }
  };
  // The seeded history knows where each account has read up to (lib/message_seed.js): those
  // conversations start from that cursor, with the messages of others after it as unread, so the unread
  // counts, the mentions and the divider all point at the same message.
  function fromSeededHistory(all) {
    const store = state.messages;
    if (!store || !store.readCursors) return;
    for (const [uid, byConversation] of Object.entries(store.readCursors())) {
      if (!all.has(uid)) all.set(uid, new Map());
      const list = all.get(uid);
      for (const [conversationId, cursor] of Object.entries(byConversation)) {
        if (!isId(cursor)) continue;
        const messages = store.all(conversationId);
        const after = messages.slice(store.lowerBound(conversationId, cursor)).filter((m) => m.id !== cursor);
        const e = emptyEntry(conversationId);
        e.lastReadId = cursor;
        for (const m of after) {
          if (m.authorId === uid) continue;
          e.unreadCount += 1;
          if (mentions(m, uid)) e.mentionCount += 1;
        }
        list.set(conversationId, e);
      }
    }
  }

  if (state.messages) {
    const append = state.messages.append;
    state.messages.append = (conversationId, fields) => {
      const message = append(conversationId, fields);
      if (!fields || !fields.seeded) noteMessage(message);
      return message;
    };
  }

  const need = (p) => {
    if (!p || typeof p.conversationId !== 'string' || p.conversationId === '') {
      throw new Error('conversationId required');
    }
  };
  gateway.handle('read:list', (p, socket) => {
    const me = meOf(socket);
    return [...entriesOf(me).values()].filter((e) => visible(me, e));
  });
  gateway.handle('read:get', (p, socket) => {
    need(p);
    const me = meOf(socket);
    const e = entriesOf(me).get(p.conversationId);
    return e && visible(me, e) ? e : emptyEntry(p.conversationId);
  });
  gateway.handle('read:ack', (p, socket) => ackAs(meOf(socket), p, socket));
  // Moves a user's cursor as "read:ack" does, with its pushed events (`socket` is left out of them).
  function ackAs(me, p, socket) {
    need(p);
    if (!isId(p.lastReadId)) throw new Error('lastReadId is invalid');
    const list = entriesOf(me);
    const old = list.get(p.conversationId) || emptyEntry(p.conversationId);
    const messages = state.messages ? state.messages.all(p.conversationId) : [];
    const asked = BigInt(p.lastReadId);
    const newest = messages.length ? BigInt(messages[messages.length - 1].id) : null;
    // The cursor names a stored message: the newest one for the "everything" id, none when nothing is stored.
    let cursor = asked >= NEWEST || (newest !== null && asked > newest) ? newest : asked;
    if (cursor === null && old.lastReadId && isId(old.lastReadId)) cursor = BigInt(old.lastReadId);
    const after = messages.filter((m) => cursor === null || BigInt(m.id) > cursor).filter((m) => m.authorId !== me);
    const next = {
      ...old,
      lastReadId: cursor === null ? null : String(cursor),
      unreadCount: after.length,
      mentionCount: after.filter((m) => mentions(m, me)).length,
    };
    if (next.unreadCount === 0 && next.mentionCount === 0 && next.lastReadId === null) list.delete(p.conversationId);
    else list.set(p.conversationId, next);
    toUser(me, 'read:updated', next, socket);
    if (state.onDirectChatRead) state.onDirectChatRead(me, p.conversationId, next.lastReadId);
    return next;
  }
  // Test control: {userId, conversationId, lastReadId}: that user reads the conversation up to the message.
  router.add('POST', '/__test/read-states/ack', async (req, res) => {
    const b = await readJson(req);
    try {
      sendJson(res, 200, ackAs(String(b.userId || ''), b, null));
    } catch (e) {
      sendJson(res, 400, { message: String(e.message || e) });
    }
  });
  // Where a user has read a conversation up to (a direct chat's peer cursor), or null.
  state.readCursorOf = (uid, conversationId) => {
    const e = byUser.has(uid) ? byUser.get(uid).get(conversationId) : null;
    return (e && e.lastReadId) || null;
  };

  // Test control: the read states of one user ("" for the servers model's own user).
  router.add('GET', '/__test/read-states', (req, res) => {
    const uid = req.query.get('userId') || (state.serversSelf ? state.serversSelf() : '');
    sendJson(res, 200, [...entriesOf(uid).values()]);
  });
}

module.exports = { registerReadState };
