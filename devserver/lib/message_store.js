'use strict';
// The messages of every conversation of the development backend, shared by the models that read and write
// them. A message id is a decimal string that grows with time (compare ids as numbers, never as text), and
// each conversation numbers its changes with `seq` so a client can ask what changed since a point.
//
// Who sees a conversation is answered by the models that own it: each registers a resolver with
// `addMembersResolver(fn)`, `fn(conversationId)` giving the user ids of its members or null when the
// conversation is not its own. `push` sends an event to every socket of every member, the sender's too.
// Sockets without a signed-in account (the tests' plain token) see every conversation.
//
// The store is written to the state file only when its version changed: change messages through
// `append`, `update`, `remove` (or call `touch()` after changing a stored message in place).

const { isGuest, messageForViewer } = require('./guest_withheld');

// Ids are snowflakes: milliseconds since 2024-01-01T00:00:00Z shifted left by 12 bits, plus a counter, so
// that a client can tell a message's time from its id and search history from a moment on.

const ID_EPOCH_MS = 1704067200000;
const snowflakeFloor = (ms) => BigInt(Math.max(0, Math.floor(ms) - ID_EPOCH_MS)) << 12n;
const timeOfId = (id) => Number(BigInt(id) >> 12n) + ID_EPOCH_MS;

function createMessageStore(state, gateway) {
  let data = { lastId: '0', conversations: {} };
  let version = 0;
  if (state.persist) {
    state.persist.section('messages', () => data, (saved) => {
      data = saved;
      version += 1;
      // A file written before ids were snowflakes: new ids continue above the newest kept one.
      if (!data.lastId) {
        let last = 0n;
        for (const c of Object.values(data.conversations || {})) {
          const m = c.messages[c.messages.length - 1];
          if (m && BigInt(m.id) > last) last = BigInt(m.id);
        }
        data.lastId = String(last);
      }
    }, { version: () => version, ownFile: true });
  }
  const resolvers = [];

  const conv = (conversationId) => {
    version += 1;
    let c = data.conversations[conversationId];
    if (!c) {
      c = { seq: 0, messages: [] };
      data.conversations[conversationId] = c;
    }
    return c;
  };
  // The id of a message made at `ms` (now by default), above every id given so far.
  const nextId = (ms = Date.now()) => {
    const floor = snowflakeFloor(ms);
    const last = BigInt(data.lastId || '0');
    const id = floor > last ? floor : last + 1n;
    data.lastId = String(id);
    return String(id);
  };
  const noteId = (id) => {
    if (/^\d+$/.test(String(id)) && BigInt(id) > BigInt(data.lastId || '0')) data.lastId = String(id);
  };
  const indexOf = (c, id) => {
    // Messages are kept in id order; a binary search by numeric id.
    const key = BigInt(id);
    let lo = 0;
    let hi = c.messages.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (BigInt(c.messages[mid].id) < key) lo = mid + 1;
      else hi = mid;
    }
    return lo < c.messages.length && c.messages[lo].id === String(id) ? lo : -1;
  };

  const appendMessage = (conversationId, fields) => {
    const c = conv(conversationId);
    c.seq += 1;
    const message = { conversationId, createdAt: new Date().toISOString(), ...fields, seq: c.seq };
    if (!message.id) message.id = nextId();
    noteId(message.id);
    c.messages.push(message);
    return message;
  };

  const store = {
    // A new message id without storing anything (seeding, uploads).
    nextId,
    // Stores a message at the end of its conversation; `fields` may carry its own `id` and `createdAt`
    // (seeding), which must not be older than the newest stored one.
    append(conversationId, fields) {
      return appendMessage(conversationId, fields);
    },
    // Stores a message of the demo world's history: as `append`, but no news for the models that watch
    // `append` (unread counts, activity).
    appendSeeded(conversationId, fields) {
      return appendMessage(conversationId, fields);
    },
    get(conversationId, id) {
      const c = data.conversations[conversationId];
      if (!c || !/^\d+$/.test(String(id))) return null;
      const i = indexOf(c, id);
      return i < 0 ? null : c.messages[i];
    },
    // The conversation that holds a message id, or null.
    conversationOf(id) {
      if (!/^\d+$/.test(String(id))) return null;
      for (const [cid, c] of Object.entries(data.conversations)) if (indexOf(c, id) >= 0) return cid;
      return null;
    },
    // Changes a stored message; the change takes the conversation's next `seq`.
    update(conversationId, id, patch) {
      const m = store.get(conversationId, id);
      if (!m) return null;
      const c = conv(conversationId);
      c.seq += 1;
      Object.assign(m, patch, { seq: c.seq });
      return m;
    },
    // Removes a stored message and gives it back, or null.
    remove(conversationId, id) {
      const c = data.conversations[conversationId];
      if (!c || !/^\d+$/.test(String(id))) return null;
      const i = indexOf(c, id);
      if (i < 0) return null;
      version += 1;
      c.seq += 1;
      const [m] = c.messages.splice(i, 1);
      return m;
    },
    // Every stored message of a conversation in id order (do not change the array).
    all(conversationId) {
      const c = data.conversations[conversationId];
      return c ? c.messages : [];
    },
    seqOf(conversationId) {
      const c = data.conversations[conversationId];
      return c ? c.seq : 0;
    },
    // Index of the first message with an id at least `id` (numeric compare).
    lowerBound(conversationId, id) {
      const list = store.all(conversationId);
      const key = BigInt(id);
      let lo = 0;
      let hi = list.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (BigInt(list[mid].id) < key) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    },
    // Marks the store changed (a stored message was changed in place).
    touch() {
      version += 1;
    },
    isEmpty() {
      return Object.keys(data.conversations).length === 0;
    },
    // Whether any conversation holds messages but those `except` names (the demo safes, seeded before the
    // world's messages).
    holdsAnyBut(except) {
      return Object.keys(data.conversations).some((id) => !except(id));
    },
    // The demo world's read cursors: the id of the newest message a user had read in a conversation when
    // the world was seeded (null where the seed set none), for the read states to start from.
    readCursor(userId, conversationId) {
      const reads = data.reads && data.reads[userId];
      return (reads && reads[conversationId]) || null;
    },
    // Every seeded read cursor: user id -> conversation id -> message id (do not change it).
    readCursors() {
      return data.reads || {};
    },
    setReadCursor(userId, conversationId, id) {
      version += 1;
      if (!data.reads) data.reads = {};
      if (!data.reads[userId]) data.reads[userId] = {};
      data.reads[userId][conversationId] = id;
    },
    addMembersResolver(fn) {
      resolvers.push(fn);
    },
    // The user ids of a conversation's members, or null when no model knows it.
    membersOf(conversationId) {
      for (const fn of resolvers) {
        const ids = fn(conversationId);
        if (ids) return ids;
      }
      return null;
    },
    // Sends an event to every socket of every member of the conversation; a message with files reaches each
    // guest member in the form it may receive (lib/guest_withheld.js).
    push(conversationId, event, payload) {
      const members = new Set(store.membersOf(conversationId) || []);
      const uidOf = (sock) => (state.accountOf ? state.accountOf(sock) : null);
      const files = !!(payload && Array.isArray(payload.attachments) && payload.attachments.length > 0);
      const guests = files ? [...members].filter((uid) => isGuest(state, uid)) : [];
      gateway.pushWhere((sock) => {
        const uid = uidOf(sock);
        return !uid || (members.has(uid) && !guests.includes(uid));
      }, event, payload);
      for (const uid of guests) {
        gateway.pushWhere((sock) => uidOf(sock) === uid, event, messageForViewer(state, payload, uid));
      }
    },
    reset() {
      data = { lastId: '0', conversations: {} };
      version += 1;
      if (store.onReset) store.onReset();
    },
  };
  const reset = state.reset;
  state.reset = () => {
    reset();
    store.reset();
  };
  return store;
}

module.exports = { createMessageStore, snowflakeFloor, timeOfId, ID_EPOCH_MS };
