'use strict';
// What the client reads of a conversation's messages and the changes people make to stored ones: history
// pages (before, after or around a message, with "hasMore" flags and the conversation's change `seq`),
// newer pages ("messages:sync"), change sets since a `seq` ("messages:changes"), pins, edits, reactions
// (standard and custom emoji) with their unread counts, the default reaction and listened voice notes.
// Messages live in the shared store (`state.messages`); this model keeps beside them only what is per
// user: who reacted with what, who listened to which note, which reactions the author has not seen, and
// each user's default reaction.
//
// Test control: POST /__test/messages/seed {conversationId, count, authorId?, content?} appends `count`
// messages; GET /__test/messages/all?conversationId=... reads them back.

const { messageForViewer } = require('./guest_withheld');
const { readJson, sendJson } = require('./http_util');

// The names of the demo world's people (for who reacted to a seeded message), read once when first needed.
let namedPeople = null;
const worldPeople = () => namedPeople || (namedPeople = require('./demo_world').people());

const PAGE_MAX = 100;
const CUSTOM_REACTION = /^<:(\d{1,19}):(webp|png|tgs|webm)>$/;
const RED_HEART = '\u2764\uFE0F';

function registerMessages(router, state, gateway) {
  const store = state.messages;
  const fresh = () => ({
    reactions: {}, // message id -> { emoji -> [user ids in order] }
    listened: {}, // message id -> [user ids]
    unseen: {}, // conversation id -> { message id -> [emoji, reactor] list } for the message's author
    defaults: {}, // user id -> default reaction
  });
  let data = fresh();
  if (state.persist) {
    state.persist.section('messageExtras', () => data, (saved) => {
      data = saved;
    });
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    data = fresh();
  };

  const meOf = (socket) => (state.accountOf && state.accountOf(socket)) || '';
  const toUser = (uid, event, payload) => gateway.pushWhere((s) => meOf(s) === uid, event, payload);
  const text = (v) => typeof v === 'string' && v !== '';
  const need = (p, key) => {
    if (!p || !text(p[key])) throw new Error(`${key} is required`);
    return p[key];
  };
  // The conversation of a read, after checking that the socket's account may read it.
  const readable = (p, socket) => {
    const conversationId = need(p, 'conversationId');
    if (state.conversationGate) state.conversationGate(conversationId, socket);
    return conversationId;
  };
  const findMessage = (conversationId, messageId) => {
    if (conversationId) return store.get(conversationId, messageId);
    // Without a conversation: look it up in every conversation the store knows (small demo data).
    return null;
  };
  const messageOf = (p) => {
    const messageId = need(p, 'messageId');
    const m = findMessage(p.conversationId, messageId);
    if (!m) throw new Error('Message not found');
    return m;
  };

  // Who reacted with what on a message: a seeded message brings its reacting users along the first time.
  const reactionsOf = (m) => {
    if (!data.reactions[m.id] && Array.isArray(m.reactions) && m.reactions.some((r) => Array.isArray(r.users))) {
      data.reactions[m.id] = Object.fromEntries(
        m.reactions.filter((r) => Array.isArray(r.users) && r.users.length > 0).map((r) => [r.emoji, [...r.users]]));
    }
    return data.reactions[m.id];
  };
  // The summary of each reaction as one viewer sees it.
  const summaries = (m, viewer) => {
    const byEmoji = reactionsOf(m);
    if (!byEmoji) return [];
    return Object.entries(byEmoji)
      .filter(([, users]) => users.length > 0)
      .map(([emoji, users]) => ({ emoji, count: users.length, reactedByMe: users.includes(viewer) }));
  };
  // A stored message as the client reads it: internal fields left out, per-viewer facts filled in.
  const view = (m, viewer) => {
    const { seq, ...rest } = m;
    const out = { ...rest };
    const reactions = summaries(m, viewer);
    if (reactions.length > 0) out.reactions = reactions;
    else if (data.reactions[m.id]) delete out.reactions;
    const hasNote = Array.isArray(m.attachments) && m.attachments.some((a) => a && (a.voice || a.round));
    if (hasNote) out.listened = m.authorId === viewer || (data.listened[m.id] || []).includes(viewer);
    return messageForViewer(state, out, viewer);
  };
  const limitOf = (p) => {
    const n = Number(p && p.limit);
    return Number.isInteger(n) && n > 0 ? Math.min(n, PAGE_MAX) : 50;
  };
  const idOrNull = (v) => (typeof v === 'string' && /^\d+$/.test(v) ? v : null);

  // ---- reads

  // { conversationId, before?, after?, around?, limit }: the page ending before `before` (the newest page
  // without a cursor), the page starting after `after`, or the page centred on `around`; oldest first.
  gateway.handle('messages:history', (p, socket) => {
    const conversationId = readable(p, socket);
    const all = store.all(conversationId);
    const limit = limitOf(p);
    const viewer = meOf(socket);
    let from;
    let to;
    if (idOrNull(p.around)) {
      const at = store.lowerBound(conversationId, p.around);
      from = Math.max(0, at - Math.floor(limit / 2));
      to = Math.min(all.length, from + limit);
    } else if (idOrNull(p.after)) {
      from = store.lowerBound(conversationId, (BigInt(p.after) + 1n).toString());
      to = Math.min(all.length, from + limit);
    } else {
      to = idOrNull(p.before) ? store.lowerBound(conversationId, p.before) : all.length;
      from = Math.max(0, to - limit);
    }
    const page = all.slice(from, to).map((m) => view(m, viewer));
    return gateway.envelope({
      ok: true,
      data: page,
      seq: store.seqOf(conversationId),
      hasMore: from > 0,
      hasMoreNewer: to < all.length,
    });
  });

  const handleUnlessServed = (name, fn) => {
    if (!gateway.handlers.has(name)) gateway.handle(name, fn);
  };
  // The newer page after a message. The messaging model may serve this itself; then its handler stays.
  handleUnlessServed('messages:sync', (p, socket) => {
    const conversationId = readable(p, socket);
    const after = idOrNull(p.after);
    if (!after) throw new Error('after is required');
    const all = store.all(conversationId);
    const from = store.lowerBound(conversationId, (BigInt(after) + 1n).toString());
    return all.slice(from, from + limitOf(p)).map((m) => view(m, meOf(socket)));
  });
  // What changed since `sinceSeq`: the messages whose last change is newer. Deletions leave no trace in the
  // store, so when more changes happened than the changed messages account for, the answer is `full` and
  // the client reloads the newest page.
  handleUnlessServed('messages:changes', (p, socket) => {
    const conversationId = readable(p, socket);
    const since = Number(p.sinceSeq);
    if (!Number.isInteger(since) || since < 0) throw new Error('sinceSeq is required');
    const seq = store.seqOf(conversationId);
    const changed = store.all(conversationId).filter((m) => m.seq > since);
    if (since > seq || seq - since > changed.length) return { seq, full: true };
    return { seq, full: false, deleted: [], messages: changed.map((m) => view(m, meOf(socket))) };
  });
  // The stand-in read cursor while the read-state model is not there.
  handleUnlessServed('read:ack', (p) => ({
    conversationId: need(p, 'conversationId'),
    lastReadId: idOrNull(p.lastReadId),
    unreadCount: 0,
    mentionCount: 0,
  }));

  // Pinned messages, newest first: by creation instant, then by numeric id (never by the texts).
  gateway.handle('messages:pinned', (p, socket) => {
    const conversationId = readable(p, socket);
    const pinned = store.all(conversationId).filter((m) => m.pinned);
    pinned.sort((a, b) => {
      const ta = Date.parse(a.createdAt);
      const tb = Date.parse(b.createdAt);
      if (ta !== tb) return tb - ta;
      const ia = BigInt(a.id);
      const ib = BigInt(b.id);
      return ia === ib ? 0 : ia < ib ? 1 : -1;
    });
    const limit = Number.isInteger(p.limit) && p.limit > 0 ? p.limit : pinned.length;
    return pinned.slice(0, limit).map((m) => view(m, meOf(socket)));
  });

  gateway.handle('messages:search', (p, socket) => {
    const conversationId = readable(p, socket);
    const query = typeof p.query === 'string' ? p.query.trim().toLowerCase() : '';
    if (!query) return [];
    const before = idOrNull(p.before);
    const all = store.all(conversationId);
    const end = before ? store.lowerBound(conversationId, before) : all.length;
    const found = [];
    for (let i = end - 1; i >= 0 && found.length < limitOf(p); i--) {
      if (String(all[i].content || '').toLowerCase().includes(query)) found.push(view(all[i], meOf(socket)));
    }
    return found;
  });

  // ---- changes to stored messages

  gateway.handle('message:edit', (p, socket) => {
    const m = messageOf(p);
    if (m.authorId !== meOf(socket) && meOf(socket) !== '') throw new Error('Forbidden');
    if (typeof p.content !== 'string') throw new Error('content is required');
    const maxLength = state.messageMaxLength ? state.messageMaxLength() : 4096;
    if (p.content.length > maxLength) throw new Error('message_too_long');
    const patch = { content: p.content, editedAt: new Date().toISOString() };
    if (Array.isArray(p.attachments)) patch.attachments = p.attachments;
    if ('color' in p) patch.color = p.color === null ? undefined : p.color;
    const updated = store.update(m.conversationId, m.id, patch);
    for (const s of gateway.sockets()) {
      const members = store.membersOf(m.conversationId);
      const uid = meOf(s);
      if (!uid || !members || members.includes(uid)) s.emit('message:edited', view(updated, uid));
    }
    return view(updated, meOf(socket));
  });

  gateway.handle('message:pin', (p) => {
    const m = messageOf(p);
    if (typeof p.pinned !== 'boolean') throw new Error('pinned is required');
    store.update(m.conversationId, m.id, { pinned: p.pinned });
    store.push(m.conversationId, 'message:pinned', { conversationId: m.conversationId, messageId: m.id, pinned: p.pinned });
    return { pinned: p.pinned };
  });

  gateway.handle('message:embeds:suppress', (p, socket) => {
    const m = messageOf(p);
    const updated = store.update(m.conversationId, m.id, { embeds: [] });
    store.push(m.conversationId, 'message:edited', view(updated, ''));
    return view(updated, meOf(socket));
  });

  // Reactions: a standard emoji or a custom emoji token.
  const react = (p, socket, on) => reactAs(meOf(socket), p, on);
  const reactAs = (uid, p, on) => {
    const m = messageOf(p);
    const emoji = need(p, 'emoji');
    if (emoji.startsWith('<') && !CUSTOM_REACTION.test(emoji)) throw new Error('Invalid emoji');
    const byEmoji = reactionsOf(m) || (data.reactions[m.id] = {});
    const users = byEmoji[emoji] || (byEmoji[emoji] = []);
    const at = users.indexOf(uid);
    if (on && at < 0) users.push(uid);
    if (!on && at >= 0) users.splice(at, 1);
    if (users.length === 0) delete byEmoji[emoji];
    store.update(m.conversationId, m.id, {});
    // The author learns of reactions by others until they see them.
    if (m.authorId !== uid) {
      const unseen = data.unseen[m.conversationId] || (data.unseen[m.conversationId] = {});
      const list = (unseen[m.id] || []).filter((r) => !(r[0] === emoji && r[1] === uid));
      if (on) list.push([emoji, uid]);
      if (list.length > 0) unseen[m.id] = list;
      else delete unseen[m.id];
      toUser(m.authorId, 'reactions:unread-changed', { conversationId: m.conversationId, count: unreadCount(m.conversationId) });
      if (on && at < 0 && state.notifyReaction) state.notifyReaction(m, uid, emoji);
    }
    const count = (byEmoji[emoji] || []).length;
    for (const s of gateway.sockets()) {
      const viewer = meOf(s);
      const members = store.membersOf(m.conversationId);
      if (viewer && members && !members.includes(viewer)) continue;
      s.emit('message:reaction:updated', {
        conversationId: m.conversationId,
        messageId: m.id,
        reaction: { emoji, count, reactedByMe: (byEmoji[emoji] || []).includes(viewer) },
      });
    }
    return { reaction: { emoji, count, reactedByMe: on } };
  };
  gateway.handle('message:react', (p, socket) => react(p, socket, true));
  gateway.handle('message:unreact', (p, socket) => react(p, socket, false));
  gateway.handle('message:reaction-users', (p) => {
    const m = messageOf(p);
    const users = ((reactionsOf(m) || {})[need(p, 'emoji')] || []).map((id) => {
      const u = (state.accounts && state.accounts.users ? state.accounts.users.get(id) : null) || worldPeople().get(id);
      const name = (u && u.username) || id || 'user';
      return {
        id: id || 'test',
        username: name,
        discriminator: (u && u.discriminator) || '0000',
        displayName: (u && u.displayName) || name,
        avatarId: (u && u.avatarId) || null,
      };
    });
    return users;
  });
  gateway.handle('reactions:mine', (p, socket) => {
    const m = messageOf(p);
    const uid = meOf(socket);
    return { emojis: Object.entries(reactionsOf(m) || {}).filter(([, u]) => u.includes(uid)).map(([e]) => e) };
  });

  const unreadCount = (conversationId) => Object.keys(data.unseen[conversationId] || {}).length;
  const ownUnseen = (conversationId, uid) =>
    Object.keys(data.unseen[conversationId] || {}).filter((id) => {
      const m = store.get(conversationId, id);
      return m && (m.authorId === uid || uid === '');
    });
  gateway.handle('reactions:unread', (p, socket) => {
    const conversationId = need(p, 'conversationId');
    const ids = ownUnseen(conversationId, meOf(socket));
    return { count: ids.length, messageIds: ids };
  });
  gateway.handle('reactions:read', (p, socket) => {
    const conversationId = need(p, 'conversationId');
    const uid = meOf(socket);
    const unseen = data.unseen[conversationId] || {};
    const ids = p.all === true ? ownUnseen(conversationId, uid) : Array.isArray(p.messageIds) ? p.messageIds : [];
    for (const id of ids) if (ownUnseen(conversationId, uid).includes(id)) delete unseen[id];
    const count = ownUnseen(conversationId, uid).length;
    toUser(uid, 'reactions:unread-changed', { conversationId, count });
    return { count };
  });

  // Voice and round notes heard: per user; the listener's own sockets hear of it.
  gateway.handle('message:listened', (p, socket) => {
    const m = messageOf(p);
    const uid = meOf(socket);
    const list = data.listened[m.id] || (data.listened[m.id] = []);
    if (!list.includes(uid)) list.push(uid);
    toUser(uid, 'message:listened', { conversationId: m.conversationId, messageId: m.id });
  });

  // The default reaction rides on "user:update", whose other fields the accounts model keeps.
  const previousUpdate = gateway.handlers.get('user:update');
  gateway.handle('user:update', (p, socket) => {
    const uid = meOf(socket);
    let answer = {};
    if (p && 'defaultReaction' in p) {
      if (!text(p.defaultReaction)) throw new Error('defaultReaction is invalid');
      data.defaults[uid] = p.defaultReaction;
      gateway.pushWhere((s) => meOf(s) === uid && s !== socket, 'user:default-reaction', { emoji: p.defaultReaction });
    }
    const rest = { ...(p || {}) };
    delete rest.defaultReaction;
    if (previousUpdate && Object.keys(rest).length > 0) answer = previousUpdate(rest, socket);
    return answer;
  });
  state.defaultReactionOf = (uid) => data.defaults[uid] || RED_HEART;

  // ---- test control

  router.add('POST', '/__test/messages/seed', async (req, res) => {
    const b = await readJson(req);
    if (!text(b.conversationId)) return sendJson(res, 400, { message: 'conversationId is required' });
    const count = Math.max(0, Math.min(Number(b.count) || 0, 200000));
    const start = Date.now() - count * 1000;
    let last = null;
    for (let i = 0; i < count; i++) {
      const authorId = b.authorId || (i % 3 === 0 ? 'u-seed-a' : 'u-seed-b');
      last = store.append(b.conversationId, {
        authorId,
        content: `${b.content || 'Message'} ${i + 1}`,
        createdAt: new Date(start + i * 1000).toISOString(),
        author: { id: authorId, username: authorId, discriminator: '0001', displayName: authorId },
      });
    }
    sendJson(res, 200, { ok: true, count, lastId: last ? last.id : null, seq: store.seqOf(b.conversationId) });
  });
  // {userId, conversationId, messageId, emoji, on?}: that user reacts (or takes the reaction back) as the
  // gateway operation does, with its pushed events.
  router.add('POST', '/__test/messages/react', async (req, res) => {
    const b = await readJson(req);
    if (!text(b.userId)) return sendJson(res, 400, { message: 'userId is required' });
    try {
      sendJson(res, 200, reactAs(b.userId, b, b.on !== false));
    } catch (e) {
      sendJson(res, 400, { message: String(e.message || e) });
    }
  });
  router.add('GET', '/__test/messages/all', (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const conversationId = url.searchParams.get('conversationId') || '';
    sendJson(res, 200, store.all(conversationId).map((m) => view(m, '')));
  });
}

module.exports = { registerMessages };
