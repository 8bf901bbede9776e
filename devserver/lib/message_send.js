'use strict';
// The sending operations of the development backend: "message:send", "gifs:send", "message:forward",
// "message:delete" and "messages:sync", on the shared message store (`state.messages`). A send is
// idempotent: a message is known by its author, conversation and the `clientId` its client gave it, and a
// resend is answered with the stored message without storing or pushing anything again; a forward is known
// by its user and `clientId`. Every send is written to a journal that tests read under
// "/__test/messages/journal"; limits (flood wait, length) are set under "/__test/messages/limits". How an
// operation is answered (delay, no answer, a dropped socket, a late answer, events before or after the
// answer) is scripted with "/__test/script" and `handle: true` (lib/control.js, lib/gateway.js).

const { readJson, sendJson } = require('./http_util');

const MAX_LENGTH = 4096;
const MAX_ATTACHMENTS = 10;
const COLORS = new Set(['red', 'orange', 'yellow', 'green', 'blue', 'purple', 'pink', 'gold', 'platinum']);
const TEST_SELF = '100'; // the author of a plain-token socket in a conversation no model knows
const SYNC_PAGE = 50;
const SYNC_MAX = 200;

const isText = (v) => typeof v === 'string';
const isDigits = (v) => isText(v) && /^\d+$/.test(v);

function freshLimits() {
  // Flood limit: at most `floodCount` sends per user within `floodWindowMs`; off when null.
  return { floodCount: null, floodWindowMs: 10000, maxLength: MAX_LENGTH };
}

function registerMessageSend(router, state, gateway) {
  const store = state.messages;
  let journal = [];
  let journalSeq = 0;
  let limits = freshLimits();
  // The edit handler checks the length of an edit as a send checks its content.
  state.messageMaxLength = () => limits.maxLength;
  let sendTimes = new Map(); // user id -> times of recent sends (flood limit)
  let forwards = new Map(); // `${user}|${clientId}` -> the answer of that forward
  // Per conversation: `${author}|${clientId}` -> message id, built from the store on first use.
  let byClient = new Map();

  const seed = () => {
    if (!state.options.seed) return;
    require('./message_seed').seedMessages(store, { port: state.options.port });
  };
  const reset = state.reset;
  state.reset = () => {
    reset();
    seed();
    journal = [];
    journalSeq = 0;
    limits = freshLimits();
    sendTimes = new Map();
    forwards = new Map();
    byClient = new Map();
  };
  store.onReset = () => {
    byClient = new Map();
  };

  const record = (entry) => {
    journalSeq += 1;
    journal.push({ seq: journalSeq, at: Date.now(), ...entry });
    if (journal.length > 5000) journal.splice(0, journal.length - 5000);
  };

  // ---- who and where

  const userOf = (uid) => {
    const p = (state.people && state.people.get(uid)) || null;
    const a = (state.accounts && state.accounts.users.get(uid)) || null;
    const u = p || a;
    if (!u) return { id: uid, username: `user${uid}`, discriminator: '0000', displayName: `User ${uid}`, avatarId: null };
    return {
      id: uid,
      username: u.username,
      discriminator: u.discriminator || '0000',
      displayName: u.displayName || u.username,
      avatarId: u.avatarId || null,
    };
  };

  // The socket's place in a conversation: { userId, kind, rights? } or a refusal thrown with the texts the
  // client knows. `writing` checks what sending needs beyond reading.
  const gate = (conversationId, socket, { writing = false, attaching = false } = {}) => {
    if (!isText(conversationId) || conversationId === '') throw new Error('Invalid conversationId');
    const channel = state.channelGate ? state.channelGate(conversationId, socket) : null;
    if (channel) {
      if (!channel.member) throw new Error('Not a member of this conversation');
      if (writing && !channel.rights.has('send_messages')) throw new Error('Missing permission');
      if (attaching && !channel.rights.has('attach_files')) throw new Error('Missing permission to attach files');
      return { userId: channel.userId, kind: 'channel', rights: channel.rights, serverId: channel.serverId, roles: channel.roles };
    }
    const dm = state.directChatGate ? state.directChatGate(conversationId, socket) : null;
    if (dm) {
      if (writing) {
        if (dm.service) throw new Error('service_chat');
        if (dm.peerDeleted) throw new Error('recipient_deleted');
        if (dm.blocked) throw new Error('Cannot message this user');
        if (dm.restricted) throw new Error('This user restricts who can message them');
      }
      return { userId: dm.userId, kind: 'dm', rights: new Set() };
    }
    // A plain-token socket (the tests) may use a conversation that no model knows.
    const account = state.accountOf ? state.accountOf(socket) : null;
    if (!account && !store.membersOf(conversationId)) return { userId: TEST_SELF, kind: 'open', rights: new Set() };
    throw new Error('Not a member of this conversation');
  };
  // The same gate for reads: history, search, pins and change sets refuse people outside the conversation.
  state.conversationGate = (conversationId, socket) => gate(conversationId, socket);

  const floodCheck = (uid) => {
    if (!limits.floodCount) return;
    const now = Date.now();
    const times = (sendTimes.get(uid) || []).filter((t) => t > now - limits.floodWindowMs);
    if (times.length >= limits.floodCount) {
      sendTimes.set(uid, times);
      throw new Error(`flood_wait:${Math.max(1, Math.ceil((times[0] + limits.floodWindowMs - now) / 1000))}`);
    }
    times.push(now);
    sendTimes.set(uid, times);
  };

  const indexOf = (conversationId) => {
    let index = byClient.get(conversationId);
    if (!index) {
      index = new Map();
      for (const m of store.all(conversationId)) if (m.clientId) index.set(`${m.authorId}|${m.clientId}`, m.id);
      byClient.set(conversationId, index);
    }
    return index;
  };
  const storedTwin = (conversationId, authorId, clientId) => {
    if (!clientId) return null;
    const id = indexOf(conversationId).get(`${authorId}|${clientId}`);
    return id ? store.get(conversationId, id) : null;
  };

  // ---- building messages

  const replyPreviewOf = (conversationId, replyTo) => {
    if (replyTo === undefined || replyTo === null) return null;
    if (!isDigits(replyTo)) throw new Error('Invalid replyTo');
    const target = store.get(conversationId, replyTo);
    if (!target) throw new Error('Invalid replyTo');
    return {
      id: target.id,
      authorId: target.authorId,
      authorDisplayName: (target.author && target.author.displayName) || null,
      content: target.content,
      attachmentCount: (target.attachments || []).length,
      hasSticker: !!target.sticker,
      round: (target.attachments || []).some((a) => a.round),
    };
  };
  const mentionsOf = (content) => {
    const users = [...new Set([...content.matchAll(/<@(\d+)>/g)].map((m) => m[1]))];
    const roles = [...new Set([...content.matchAll(/<@&(\d+)>/g)].map((m) => m[1]))];
    return users.length || roles.length ? { users, roles } : null;
  };
  const attachmentOf = (a) => {
    if (!a || typeof a !== 'object' || Array.isArray(a) || !isText(a.url) || a.url === '') throw new Error('Invalid attachment');
    return {
      id: isText(a.id) ? a.id : null,
      url: a.url,
      filename: isText(a.filename) ? a.filename : 'file',
      type: isText(a.type) ? a.type : 'application/octet-stream',
      size: Number.isFinite(a.size) ? a.size : 0,
      width: Number.isFinite(a.width) ? a.width : null,
      height: Number.isFinite(a.height) ? a.height : null,
      thumbUrl: isText(a.thumbUrl) ? a.thumbUrl : null,
      voice: !!a.voice,
      durationMs: Number.isFinite(a.durationMs) ? a.durationMs : null,
      waveform: isText(a.waveform) ? a.waveform : null,
      sealed: !!a.sealed,
      round: !!a.round,
      withheld: false,
      gif: !!a.gif,
      videoUrl: isText(a.videoUrl) ? a.videoUrl : null,
    };
  };
  // A stored message with every field the client reads; `fields` gives the ones of this message.
  const compose = (conversationId, authorId, fields, ms = Date.now()) => ({
    id: store.nextId(ms),
    conversationId,
    authorId,
    author: userOf(authorId),
    content: '',
    kind: 0,
    attachments: [],
    sticker: null,
    color: null,
    reactions: [],
    mentions: null,
    createdAt: new Date(ms).toISOString(),
    editedAt: null,
    pinned: false,
    replyTo: null,
    forwardedFrom: null,
    embeds: [],
    aiSource: null,
    clientId: null,
    ...fields,
  });

  // Stores a new message and pushes it to every member (after the acknowledgement unless scripted).
  const publish = (message, ctx) => {
    const stored = store.append(message.conversationId, message);
    if (stored.clientId) indexOf(stored.conversationId).set(`${stored.authorId}|${stored.clientId}`, stored.id);
    const push = () => store.push(stored.conversationId, 'message:new', stored);
    if (ctx && ctx.defer) ctx.defer(push);
    else push();
    // Link embeds follow as "message:edited" once the links are read (lib/link_unfurl.js).
    if (state.linkPreviews) state.linkPreviews.attach(stored);
    // The people it concerns get their notifications (lib/notifications.js).
    if (state.notifyMessage) state.notifyMessage(stored);
    return stored;
  };

  // The common path of the two send operations: refusals, dedupe, store.
  const send = (op, p, socket, ctx, build) => {
    const entry = { op, socketId: socket.id, conversationId: p && p.conversationId, clientId: p ? p.clientId : undefined };
    try {
      if (!p || typeof p !== 'object') throw new Error('Invalid conversationId');
      if (p.clientId !== undefined && p.clientId !== null && (!isText(p.clientId) || p.clientId === '' || p.clientId.length > 64)) {
        throw new Error('Invalid clientId');
      }
      const attaching = Array.isArray(p.attachments) && p.attachments.length > 0;
      const place = gate(p.conversationId, socket, { writing: true, attaching });
      entry.userId = place.userId;
      const twin = storedTwin(p.conversationId, place.userId, p.clientId);
      if (twin) {
        record({ ...entry, result: 'duplicate', messageId: twin.id });
        return twin;
      }
      floodCheck(place.userId);
      const message = build(p, place);
      message.clientId = isText(p.clientId) ? p.clientId : null;
      const stored = publish(message, ctx);
      record({ ...entry, result: 'stored', messageId: stored.id });
      return stored;
    } catch (e) {
      record({ ...entry, result: 'refused', error: e.message });
      throw e;
    }
  };

  const h = (name, fn) => gateway.handle(name, fn);

  h('message:send', (p, socket, ctx) =>
    send('message:send', p, socket, ctx, (q, place) => {
      const content = q.content === undefined || q.content === null ? '' : q.content;
      if (!isText(content)) throw new Error('content or attachment is required');
      if (content.length > limits.maxLength) throw new Error('message_too_long');
      if (q.attachments !== undefined && q.attachments !== null && !Array.isArray(q.attachments)) throw new Error('Invalid attachment');
      const attachments = (q.attachments || []).map(attachmentOf);
      if (attachments.length > MAX_ATTACHMENTS) throw new Error('Invalid attachment');
      if (q.stickerId !== undefined && q.stickerId !== null) {
        if (!isText(q.stickerId) || q.stickerId === '') throw new Error('Invalid stickerId');
        if (content.trim() !== '' || attachments.length > 0) throw new Error('A sticker message carries no content or attachments');
        if (q.color !== undefined && q.color !== null) throw new Error('A sticker message carries no color');
        // The stickers of the expressions model (lib/expressions.js), when it is registered.
        const sticker = state.stickerById ? state.stickerById(q.stickerId) : null;
        if (!sticker) throw new Error('Sticker not found');
        return compose(q.conversationId, place.userId, { sticker, replyTo: replyPreviewOf(q.conversationId, q.replyTo) });
      }
      if (content.trim() === '' && attachments.length === 0) throw new Error('content or attachment is required');
      if (q.color !== undefined && q.color !== null && !COLORS.has(q.color)) throw new Error('Unknown message color');
      if (q.aiSource !== undefined && q.aiSource !== null && q.aiSource !== 'chat' && q.aiSource !== 'agent') {
        throw new Error('Invalid aiSource');
      }
      return compose(q.conversationId, place.userId, {
        content,
        attachments,
        color: q.color || null,
        mentions: mentionsOf(content),
        replyTo: replyPreviewOf(q.conversationId, q.replyTo),
        aiSource: q.aiSource || null,
      });
    }),
  );

  h('gifs:send', (p, socket, ctx) =>
    send('gifs:send', p, socket, ctx, (q, place) => {
      const item = isText(q.gifItemId) && q.gifItemId !== '' ? q.gifItemId : null;
      const saved = isText(q.savedId) && q.savedId !== '' ? q.savedId : null;
      if (!item && !saved) throw new Error('gifItemId or savedId is required');
      const key = item || `saved-${saved}`;
      const url = `/api/media/objects/gifs/${encodeURIComponent(key)}.gif`;
      return compose(q.conversationId, place.userId, {
        attachments: [
          attachmentOf({ id: key, url, filename: `${key}.gif`, type: 'image/gif', size: 262144, width: 320, height: 240, thumbUrl: url, gif: true }),
        ],
        replyTo: replyPreviewOf(q.conversationId, q.replyTo),
      });
    }),
  );

  // { fromConversationId, messageIds, toConversationIds, hideSender?, comment?, clientId }: copies the
  // messages (and the comment first) into each target; a repeated clientId of the same user answers the
  // first result again.
  h('message:forward', (p, socket, ctx) => {
    const entry = { op: 'message:forward', socketId: socket.id, conversationId: p && p.fromConversationId, clientId: p && p.clientId };
    try {
      if (!p || !Array.isArray(p.messageIds) || !Array.isArray(p.toConversationIds)) throw new Error('messageIds and toConversationIds are required');
      if (p.clientId !== undefined && p.clientId !== null && (!isText(p.clientId) || p.clientId === '' || p.clientId.length > 64)) {
        throw new Error('Invalid clientId');
      }
      const from = gate(p.fromConversationId, socket);
      entry.userId = from.userId;
      const key = p.clientId ? `${from.userId}|${p.clientId}` : null;
      if (key && forwards.has(key)) {
        record({ ...entry, result: 'duplicate' });
        return forwards.get(key);
      }
      const originals = p.messageIds.map((id) => store.get(p.fromConversationId, id)).filter(Boolean);
      if (originals.length === 0) throw new Error('Message not found');
      originals.sort((a, b) => (BigInt(a.id) < BigInt(b.id) ? -1 : 1));
      const comment = isText(p.comment) ? p.comment.trim() : '';
      if (comment.length > limits.maxLength) throw new Error('message_too_long');
      const out = { forwarded: [], failed: [] };
      for (const target of p.toConversationIds) {
        try {
          const place = gate(target, socket, { writing: true, attaching: originals.some((m) => (m.attachments || []).length > 0) });
          const ids = [];
          if (comment) ids.push(publish(compose(target, place.userId, { content: comment, mentions: mentionsOf(comment) }), ctx).id);
          for (const m of originals) {
            const origin = m.forwardedFrom || { userId: m.authorId, name: (m.author && m.author.displayName) || 'Unknown' };
            const copy = compose(target, place.userId, {
              content: m.content,
              attachments: m.attachments || [],
              sticker: m.sticker || null,
              color: m.color || null,
              mentions: m.mentions || null,
              forwardedFrom: p.hideSender ? null : origin,
            });
            ids.push(publish(copy, ctx).id);
          }
          out.forwarded.push({ conversationId: target, messageIds: ids });
        } catch (e) {
          out.failed.push({ conversationId: target, reason: e.message });
        }
      }
      if (key) forwards.set(key, out);
      record({ ...entry, result: 'stored', forwarded: out.forwarded.length, failed: out.failed.length });
      return out;
    } catch (e) {
      record({ ...entry, result: 'refused', error: e.message });
      throw e;
    }
  });

  // { messageId, conversationId }: the author deletes their own message; in a server, so does a holder of
  // "manage_messages". Pushes "message:deleted" with both "id" and "messageId".
  h('message:delete', (p, socket, ctx) => {
    if (!p || !isText(p.messageId)) throw new Error('Message not found');
    let conversationId = isText(p.conversationId) && p.conversationId !== '' ? p.conversationId : null;
    if (!conversationId) conversationId = store.conversationOf ? store.conversationOf(p.messageId) : null;
    if (!conversationId) throw new Error('Message not found');
    const place = gate(conversationId, socket);
    const m = store.get(conversationId, p.messageId);
    if (!m) throw new Error('Message not found');
    if (m.authorId !== place.userId && !(place.kind === 'channel' && place.rights.has('manage_messages'))) {
      throw new Error('Cannot delete this message');
    }
    store.remove(conversationId, m.id);
    if (m.clientId) indexOf(conversationId).delete(`${m.authorId}|${m.clientId}`);
    record({ op: 'message:delete', socketId: socket.id, userId: place.userId, conversationId, clientId: m.clientId, result: 'deleted', messageId: m.id });
    const push = () => store.push(conversationId, 'message:deleted', { id: m.id, messageId: m.id, conversationId });
    if (ctx && ctx.defer) ctx.defer(push);
    else push();
    return { conversationId, id: m.id };
  });

  // { conversationId, after, limit }: the stored messages after the id `after`, oldest first.
  h('messages:sync', (p, socket) => {
    if (!p) throw new Error('Invalid conversationId');
    gate(p.conversationId, socket);
    const limit = Math.max(1, Math.min(SYNC_MAX, Number.isInteger(p.limit) ? p.limit : SYNC_PAGE));
    const list = store.all(p.conversationId);
    let start = 0;
    if (p.after !== undefined && p.after !== null) {
      if (!isDigits(String(p.after))) throw new Error('Invalid after');
      start = store.lowerBound(p.conversationId, (BigInt(p.after) + 1n).toString());
    }
    return list.slice(start, start + limit);
  });

  // Sends answered by a script instead of the handler are journaled too.
  const scripted = gateway.scripted;
  gateway.scripted = (event, payload, socket, script) => {
    scripted(event, payload, socket, script);
    if (!['message:send', 'gifs:send', 'message:forward', 'message:delete'].includes(event)) return;
    const p = payload || {};
    record({
      op: event,
      socketId: socket.id,
      userId: state.accountOf ? state.accountOf(socket) : null,
      conversationId: p.conversationId || p.fromConversationId,
      clientId: p.clientId,
      result: 'scripted',
      error: script.reply && script.reply.ok === false ? script.reply.error : undefined,
      noReply: script.noReply || undefined,
      disconnect: script.disconnect || undefined,
    });
  };

  // ---- test control
  const post = (path, fn) =>
    router.add('POST', `/__test/messages${path}`, async (req, res) => {
      const out = await fn(await readJson(req));
      sendJson(res, 200, out === undefined ? { ok: true } : out);
    });
  const get = (path, fn) => router.add('GET', `/__test/messages${path}`, (req, res) => sendJson(res, 200, fn(req)));

  // ?since=seq, ?op=name, ?clientId=id filter.
  get('/journal', (req) => {
    const since = Number(req.query.get('since') || 0);
    const op = req.query.get('op');
    const clientId = req.query.get('clientId');
    return journal.filter((e) => e.seq > since && (!op || e.op === op) && (!clientId || e.clientId === clientId));
  });
  // { floodCount?, floodWindowMs?, maxLength? }; floodCount null turns the flood limit off.
  post('/limits', (b) => {
    if (b.floodCount !== undefined) limits.floodCount = b.floodCount === null ? null : Number(b.floodCount);
    if (b.floodWindowMs !== undefined) limits.floodWindowMs = Number(b.floodWindowMs);
    if (b.maxLength !== undefined) limits.maxLength = Number(b.maxLength);
    sendTimes = new Map();
    return { ...limits };
  });
  // ?conversationId=: the stored messages of a conversation, oldest first.
  get('/conversation', (req) => store.all(req.query.get('conversationId') || ''));
  // { conversationId, authorId, content?, attachments?, replyTo?, clientId?, kind?, notice?, silent? }: a
  // message by someone else, stored and pushed as if they had sent it; `silent` stores it without the push
  // (a message the connected clients missed, for the repair after their reconnect).
  post('/post', (b) => {
    if (!isText(b.conversationId) || !isText(b.authorId)) throw new Error('conversationId and authorId are required');
    const message = compose(b.conversationId, b.authorId, {
      content: isText(b.content) ? b.content : '',
      attachments: (b.attachments || []).map(attachmentOf),
      mentions: mentionsOf(isText(b.content) ? b.content : ''),
      replyTo: replyPreviewOf(b.conversationId, b.replyTo),
      clientId: isText(b.clientId) ? b.clientId : null,
      // A call entry (1, its text "missed" or "duration:" and the seconds) or a service notice (2).
      ...(b.kind === 1 || b.kind === 2 ? { kind: b.kind } : {}),
      ...(b.kind === 2 && b.notice && typeof b.notice === 'object' ? { notice: b.notice } : {}),
    });
    if (b.silent) {
      const stored = store.append(message.conversationId, message);
      if (stored.clientId) indexOf(stored.conversationId).set(`${stored.authorId}|${stored.clientId}`, stored.id);
      return stored;
    }
    return publish(message, null);
  });
  // { conversationId, messageId, content }: the author edits a stored message elsewhere ("message:edited").
  post('/edit', (b) => {
    if (!isText(b.conversationId) || !isDigits(b.messageId) || !isText(b.content)) {
      throw new Error('conversationId, messageId and content are required');
    }
    if (!store.get(b.conversationId, b.messageId)) throw new Error('Message not found');
    const updated = store.update(b.conversationId, b.messageId, { content: b.content, editedAt: new Date().toISOString() });
    store.push(b.conversationId, 'message:edited', updated);
    return updated;
  });
  // { conversationId, messageId }: a stored message deleted elsewhere ("message:deleted", "id" and "messageId").
  post('/delete', (b) => {
    if (!isText(b.conversationId) || !isDigits(b.messageId)) throw new Error('conversationId and messageId are required');
    const m = store.get(b.conversationId, b.messageId);
    if (!m) throw new Error('Message not found');
    store.remove(b.conversationId, m.id);
    if (m.clientId) indexOf(b.conversationId).delete(`${m.authorId}|${m.clientId}`);
    store.push(b.conversationId, 'message:deleted', { id: m.id, messageId: m.id, conversationId: b.conversationId });
    return { conversationId: b.conversationId, id: m.id };
  });

  // The demo world's conversations, unless a state file brought them back. The demo safes' messages are
  // stored before (their chats are the friends model's), so they alone do not stand for a world.
  const safeIds = new Set(((state.safeSeed && state.safeSeed.safes) || []).map((s) => s.conversationId));
  if (!store.holdsAnyBut((id) => safeIds.has(id))) seed();
  const api = { compose, publish, userOf, attachmentOf, mentionsOf, record };
  // For the other parts of the backend that post messages of their own (lib/voice.js: a call's record).
  state.messageSend = api;
  if (state.options.bot) {
    require('./message_seed').startBot(state, api);
    const signedIn = (userId) => Boolean(state.accountOf) && gateway.sockets().some((s) => state.accountOf(s) === userId);
    require('./dm_bot').startDmBot(api, { signedIn });
  }
  return api;
}

module.exports = { registerMessageSend, MAX_LENGTH };
