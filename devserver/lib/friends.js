'use strict';
// Friends, friend requests, blocks, presence, direct chats (with notes-to-self chats and safes), direct-chat
// folders and the server rail layout of each user: the model, the gateway operations that change it, the
// events they push (to the sockets of every user a change concerns, so a second signed-in account sees it
// live), test controls under "/__test/friends/..." and the demo world of `--seed`. A socket without an
// account (the tests' plain token) acts as alice, whose world is fixtures/friends_world.json.

const fs = require('fs');
const path = require('path');
const { sendJson, readJson } = require('./http_util');
const { squarePng } = require('./pictures');
const { seededSocial, people } = require('./demo_world');
const links = require('./attachment_links');

const ME = '15018393600002'; // alice, the account of rest_account.js
const PIN_LIMIT = 25;
const FOLDER_LIMIT = 20;
const FOLDER_CHATS_LIMIT = 200;
const SELF_LIMIT = 50;
const TITLE_LIMIT = 100;
// A user's safes and the length of a safe's title.
const SAFE_LIMIT = 50;
const SAFE_TITLE_LIMIT = 64;
const POKE_LIMIT = 5; // pokes a day

function emptyWorld() {
  return {
    users: new Map(), // id -> user record
    friends: new Map(), // user id -> Set of friend ids (both sides hold each friendship)
    pending: [], // { id, createdAt, fromId, toId }
    blocks: new Map(), // user id -> Set of blocked ids
    chats: new Map(), // user id -> their direct chats, notes-to-self chats and safes, newest first
    folders: new Map(), // user id -> chat folders
    railLayout: new Map(), // user id -> { items }; absent when the backend keeps none
    mutual: {}, // alice's fixture: user id -> the servers she shares with them
    media: {}, // conversation id -> media items, newest first
    profiles: {}, // user id -> { about, links }: the public profiles of the demo people
    mediaColours: {}, // media id -> [r, g, b]: the pictures served under "/media/<id>"
    nextId: 5000,
    pokes: new Map(), // user id -> { limit, day, used, selfOff, offFor }
  };
}

const setOf = (map, uid) => {
  if (!map.has(uid)) map.set(uid, new Set());
  return map.get(uid);
};
const listOf = (map, uid) => {
  if (!map.has(uid)) map.set(uid, []);
  return map.get(uid);
};
function befriend(world, a, b) {
  setOf(world.friends, a).add(b);
  setOf(world.friends, b).add(a);
}

function loadDemo(world) {
  const file = path.join(__dirname, '..', 'fixtures', 'friends_world.json');
  const demo = JSON.parse(fs.readFileSync(file, 'utf8'));
  for (const u of demo.users) world.users.set(u.id, { discriminator: '0000', ...u });
  world.users.set(ME, { id: ME, username: 'alice', discriminator: '0001', displayName: 'Alice', status: 'online' });
  for (const id of demo.friends) befriend(world, ME, id);
  for (const id of demo.blocks) setOf(world.blocks, ME).add(id);
  world.pending = world.pending.filter((r) => r.fromId !== ME && r.toId !== ME).concat(demo.pending.map((p) => ({ ...p })));
  world.chats.set(ME, demo.chats.map((c) => ({ ...c })));
  world.folders.set(ME, demo.folders.map((f) => ({ ...f })));
  if (demo.railLayout) world.railLayout.set(ME, JSON.parse(JSON.stringify(demo.railLayout)));
  else world.railLayout.delete(ME);
  world.mutual = JSON.parse(JSON.stringify(demo.mutual || {}));
  world.media = JSON.parse(JSON.stringify(demo.media || {}));
  world.profiles = JSON.parse(JSON.stringify(demo.profiles || {}));
  world.mediaColours = { ...(demo.mediaColours || {}) };
}

// The demo accounts' part of the world (lib/demo_world.js): names and pictures of everyone, each account's
// friends, blocks, chats, folders and rail layout, and the requests between them.
function loadAccounts(world) {
  for (const [id, u] of people()) world.users.set(id, { ...(world.users.get(id) || {}), ...u });
  const social = seededSocial();
  for (const [uid, a] of Object.entries(social.accounts)) {
    for (const f of a.friends) befriend(world, uid, f);
    for (const b of a.blocks) setOf(world.blocks, uid).add(b);
    world.chats.set(uid, a.chats.map((c) => ({ ...c })));
    world.folders.set(uid, a.folders.map((f) => ({ ...f })));
    world.railLayout.set(uid, JSON.parse(JSON.stringify(a.railLayout)));
  }
  world.pending.push(...social.pending.map((p) => ({ ...p })));
}

function registerFriends(router, state, gateway) {
  let world = emptyWorld();
  // The demo people's public profiles, where the profile operations keep them.
  const publishProfiles = () => {
    if (!state.accountFlows) return;
    for (const [uid, p] of Object.entries(world.profiles)) {
      state.accountFlows.profiles.set(uid, { about: p.about || null, links: p.links || [] });
    }
  };
  const seedDemo = () => {
    loadDemo(world);
    loadAccounts(world);
    publishProfiles();
  };
  // The demo safes of `--safe-seed` (tools/safe_seed sealed them): once per world, so a safe the owner
  // deleted stays deleted across restarts.
  const seedSafes = () => {
    const seed = state.safeSeed;
    if (!seed || world.safesSeeded) return;
    world.safesSeeded = true;
    const emails = new Map(require('../fixtures/demo_accounts.json').users.map((u) => [u.email, u.id]));
    for (const s of seed.safes) {
      const owner = emails.get(s.owner);
      if (!owner || !s.safe || typeof s.conversationId !== 'string') continue;
      if (chatsOf(owner).some((c) => c.conversationId === s.conversationId)) continue;
      const messages = Array.isArray(s.messages) ? s.messages : [];
      const c = { conversationId: s.conversationId, peerId: owner, kind: 'safe', title: s.title, createdAt: s.createdAt, safe: s.safe };
      if (state.messages && state.messages.all(s.conversationId).length === 0) {
        const author = state.people.get(owner) || { username: owner, displayName: owner };
        for (const m of messages) {
          const ms = Date.parse(m.createdAt) || Date.now();
          const stored = state.messages.appendSeeded(s.conversationId, {
            id: state.messages.nextId(ms),
            createdAt: new Date(ms).toISOString(),
            authorId: owner,
            author: { id: owner, username: author.username, discriminator: author.discriminator || '0000', displayName: author.displayName || author.username, avatarId: author.avatarId || null },
            content: m.content,
            kind: 0,
            attachments: (m.attachments || []).map((a) => ({
              id: a.id, url: links.signAttachment(a.url), filename: a.filename, type: a.type, size: a.size,
              width: null, height: null, thumbUrl: null, voice: false, durationMs: null, waveform: null,
              sealed: true, round: false, withheld: false, gif: false, videoUrl: null,
            })),
            sticker: null, color: null, reactions: [], mentions: null, editedAt: null, pinned: false,
            replyTo: null, forwardedFrom: null, embeds: [], aiSource: null, clientId: null,
          });
          c.lastMessageId = stored.id;
          c.lastMessageAt = stored.createdAt;
          c.lastMessageAuthorId = owner;
        }
      }
      chatsOf(owner).push(c);
    }
  };
  if (state.options.seed) seedDemo();
  if (state.persist) {
    state.persist.section('friends', () => world, (saved) => {
      world = saved;
    });
  }
  state.people = world.users;
  const reset = state.reset;
  state.reset = () => {
    reset();
    world = emptyWorld();
    if (state.options.seed) seedDemo();
    state.people = world.users;
    seedSafes();
  };

  const id = () => String(world.nextId++);
  const now = () => new Date().toISOString();
  // Whose view a socket has: its signed-in account, else alice (the tests' plain token).
  const meOf = (socket) => (state.accountOf && state.accountOf(socket)) || ME;
  const toUser = (uid, event, data) => gateway.pushWhere((sock) => meOf(sock) === uid, event, data);
  const accountUser = (uid) => {
    const a = state.accounts && state.accounts.users.get(uid);
    if (!a) return null;
    return { id: a.id, username: a.username, discriminator: a.discriminator, displayName: a.displayName, avatarId: a.avatarId || null, status: 'online' };
  };
  const known = (uid) =>
    world.users.get(uid) || accountUser(uid) || { id: uid, username: `user${uid}`, discriminator: '0000', displayName: `User ${uid}`, deleted: true };
  // Someone in invisible mode (lib/privacy.js) is shown offline to everybody else, and someone whose
  // "online" level leaves `viewer` out is shown offline to that viewer.
  const user = (uid, viewer) => {
    const u = known(uid);
    if (!state.presenceFor) return u;
    const status = state.presenceFor(uid, viewer, u.status);
    return status === u.status ? u : { ...u, status, lastSeenAt: undefined };
  };
  const friendsOf = (uid) => setOf(world.friends, uid);
  state.friendsOf = (uid) => friendsOf(uid);
  // For the privacy model (lib/privacy.js), which decides by these levels where this model asks it.
  state.userOf = (uid) => user(uid);
  state.userExists = (uid) => world.users.has(uid) || !!accountUser(uid);
  const allows = (owner, viewer, key) => !state.privacyAllows || state.privacyAllows(owner, viewer, key);
  const blocksChanged = (me, socket) => state.pushBlocksUpdated && state.pushBlocksUpdated(me, socket);
  const blocksOf = (uid) => setOf(world.blocks, uid);
  const chatsOf = (uid) => listOf(world.chats, uid);
  seedSafes();
  const dmOf = (c, viewer) => {
    const out = { ...c, user: user(c.peerId, viewer) };
    delete out.peerId;
    const peerRead = peerReadOf(c);
    if (peerRead) out.peerLastReadId = peerRead;
    // A call someone sits in now (lib/voice.js keeps the calls).
    if (state.callRunning && state.callRunning(c.conversationId)) out.callActive = true;
    return out;
  };
  const find = (me, cid) => chatsOf(me).find((c) => c.conversationId === cid);
  // The members of a direct chat are the users who hold it in their list and its peer.
  if (state.messages) {
    state.messages.addMembersResolver((conversationId) => {
      const out = new Set();
      for (const [uid, chats] of world.chats) {
        const c = chats.find((x) => x.conversationId === conversationId);
        if (c) {
          out.add(uid);
          out.add(c.peerId);
        }
      }
      return out.size > 0 ? [...out] : null;
    });
  }
  const isSafe = (c) => c.kind === 'safe';
  // The entries of a direct chat in every user's list.
  const entriesOfChat = (cid) => {
    const out = [];
    for (const chats of world.chats.values()) for (const c of chats) if (c.conversationId === cid) out.push(c);
    return out;
  };
  // What a direct chat's entry says of its last message, from a stored message (null: none is left).
  const kindOf = (m) => {
    if (m.sticker || m.stickerId) return 'sticker';
    const list = Array.isArray(m.attachments) ? m.attachments : [];
    if (list.length === 0) return 'text';
    const types = list.map((a) => String(a.type || a.contentType || ''));
    if (list.some((a) => a.gif)) return 'gif';
    if (list.some((a) => a.voice || a.round)) return 'voice';
    if (types.every((t) => t.startsWith('image/'))) return 'photo';
    if (types.every((t) => t.startsWith('video/'))) return 'video';
    if (types.every((t) => t.startsWith('audio/'))) return 'audio';
    return 'file';
  };
  const setTail = (c, m) => {
    for (const key of ['lastMessage', 'lastMessageId', 'lastMessageAt', 'lastMessageAuthorId', 'lastMessageKind',
      'lastMessageAttachmentCount', 'lastMessageFileName', 'lastMessageHasSticker', 'lastMessageRound',
      'lastMessageCall']) delete c[key];
    if (!m) return;
    const attachments = Array.isArray(m.attachments) ? m.attachments : [];
    c.lastMessageId = m.id;
    c.lastMessageAt = m.createdAt;
    c.lastMessageAuthorId = m.authorId;
    c.lastMessage = typeof m.content === 'string' ? m.content : '';
    c.lastMessageKind = kindOf(m);
    if (m.kind === 1) {
      // A call entry: "missed", or "duration:" and the whole seconds from the answer.
      c.lastMessageKind = 'call';
      const ended = /^duration:(\d+)$/.exec(c.lastMessage);
      c.lastMessageCall = c.lastMessage === 'missed' ? { outcome: 'missed' }
        : ended ? { outcome: 'ended', durationMs: Number(ended[1]) * 1000 } : { outcome: 'started' };
    }
    if (attachments.length > 0) {
      c.lastMessageAttachmentCount = attachments.length;
      if (attachments[0].filename) c.lastMessageFileName = attachments[0].filename;
    }
    if (m.sticker || m.stickerId) c.lastMessageHasSticker = true;
  };
  // A message sent or deleted in a direct chat is its entries' last message (kept across restarts with
  // the rest of the world).
  const retail = (cid) => {
    const entries = entriesOfChat(cid);
    if (entries.length === 0 || !state.messages) return;
    const all = state.messages.all(cid);
    const newest = all.length ? all[all.length - 1] : null;
    for (const c of entries) setTail(c, newest);
    if (state.persist) state.persist.changed();
  };
  if (state.messages) {
    const append = state.messages.append;
    state.messages.append = (conversationId, fields) => {
      const message = append(conversationId, fields);
      retail(conversationId);
      return message;
    };
    const remove = state.messages.remove;
    state.messages.remove = (conversationId, mid) => {
      const gone = remove(conversationId, mid);
      if (gone) retail(conversationId);
      return gone;
    };
  }
  // Where the peer of a direct chat has read up to (lib/read_state.js keeps the cursors).
  const peerReadOf = (c) =>
    state.readCursorOf && c.peerId ? state.readCursorOf(c.peerId, c.conversationId) : null;
  // A user read a direct chat: the other side learns the cursor ("dm:read").
  state.onDirectChatRead = (uid, cid, lastReadId) => {
    if (!lastReadId) return;
    for (const [holder, chats] of world.chats) {
      if (holder === uid) continue;
      if (chats.some((c) => c.conversationId === cid && c.peerId === uid)) {
        toUser(holder, 'dm:read', { conversationId: cid, lastReadId });
      }
    }
  };
  // What the message operations check in a direct chat the socket's user holds: its peer, a block either
  // way, a peer who takes messages from friends only, the service chat; null for another conversation.
  state.directChatGate = (conversationId, socket) => {
    const me = meOf(socket);
    const c = find(me, conversationId);
    if (!c) return null;
    const peer = world.users.get(c.peerId) || accountUser(c.peerId);
    const other = c.peerId !== me;
    return {
      userId: me,
      peerId: c.peerId,
      service: !!c.undeletable,
      peerDeleted: other && (!peer || !!peer.deleted),
      blocked: other && (blocksOf(me).has(c.peerId) || blocksOf(c.peerId).has(me)),
      restricted: other && !allows(c.peerId, me, 'dms'),
      callsRestricted: other && !allows(c.peerId, me, 'calls'),
      videoCallsRestricted: other && !allows(c.peerId, me, 'videoCalls'),
    };
  };
  const need = (payload, key) => {
    const v = payload && payload[key];
    if (typeof v !== 'string' || v === '') throw new Error(`${key} is required`);
    return v;
  };
  const settingsOf = (c) => ({
    conversationId: c.conversationId,
    archived: !!c.archived,
    manualUnread: !!c.manualUnread,
    ...(c.hiddenBeforeMessageId ? { hiddenBeforeMessageId: c.hiddenBeforeMessageId } : {}),
  });
  const pendingOf = (p, viewer) => ({ id: p.id, createdAt: p.createdAt, from: user(p.fromId, viewer), to: user(p.toId, viewer) });
  const listed = (me) => chatsOf(me).filter((c) => !c.hidden);
  // The direct chat of two people: one conversation, an entry on each side.
  const chatBetween = (a, b) => {
    let mine = chatsOf(a).find((x) => x.peerId === b && !isSafe(x));
    const theirs = chatsOf(b).find((x) => x.peerId === a && !isSafe(x));
    const cid = (mine && mine.conversationId) || (theirs && theirs.conversationId) || id();
    if (!mine) {
      mine = { conversationId: cid, peerId: b, createdAt: now() };
      chatsOf(a).unshift(mine);
    }
    if (!theirs && (state.accounts && state.accounts.users.has(b))) chatsOf(b).unshift({ conversationId: cid, peerId: a, createdAt: now() });
    return mine;
  };

  // Applies one pin order to the chats of one kind; answers the order kept.
  function setPins(me, kind, ordered, event) {
    if (!Array.isArray(ordered)) throw new Error('orderedConversationIds is required');
    const ids = [...new Set(ordered.map(String))].filter((cid) => {
      const c = find(me, cid);
      return c && kind(c);
    });
    if (ids.length > PIN_LIMIT) throw new Error(`pin_limit:${PIN_LIMIT}`);
    for (const c of chatsOf(me)) {
      if (!kind(c)) continue;
      const at = ids.indexOf(c.conversationId);
      if (at >= 0) c.pinPosition = at;
      else delete c.pinPosition;
    }
    toUser(me, event, { orderedConversationIds: ids });
    return { orderedConversationIds: ids };
  }

  const h = (name, fn) => gateway.handle(name, fn);

  h('friends:list', (p, socket) => {
    const me = meOf(socket);
    return [...friendsOf(me)].map((uid) => user(uid, me));
  });
  h('friends:pending', (p, socket) => {
    const me = meOf(socket);
    return world.pending.filter((r) => r.fromId === me || r.toId === me).map((r) => pendingOf(r, me));
  });
  h('friend:request', (p, socket) => {
    const me = meOf(socket);
    const tag = need(p, 'username');
    const [name, disc] = tag.split('#');
    const everyone = [...world.users.values(), ...(state.accounts ? [...state.accounts.users.values()] : [])];
    const target = everyone.find((u) => u.username === name && (!disc || u.discriminator === disc));
    if (!target) throw new Error('User not found');
    if (target.id === me) throw new Error('You cannot send a friend request to yourself');
    if (blocksOf(me).has(target.id) || blocksOf(target.id).has(me)) throw new Error('User not found');
    if (friendsOf(me).has(target.id)) throw new Error('Already friends');
    if (!allows(target.id, me, 'friendRequests')) throw new Error('This user does not take friend requests');
    if (world.pending.some((r) => (r.fromId === me && r.toId === target.id) || (r.fromId === target.id && r.toId === me))) {
      throw new Error('Friend request already exists');
    }
    const request = { id: id(), createdAt: now(), fromId: me, toId: target.id };
    world.pending.push(request);
    toUser(me, 'friend:request:sent', { requestId: request.id });
    toUser(target.id, 'friend:request', pendingOf(request, target.id));
    if (state.notifications) {
      state.notifications.add(target.id, { type: 'friend_request', actorId: me, friendRequestId: request.id });
    }
    return { id: request.id };
  });
  const dropPending = (a, b) => {
    world.pending = world.pending.filter((r) => !((r.fromId === a && r.toId === b) || (r.fromId === b && r.toId === a)));
    // A request that is answered or withdrawn leaves no notification behind.
    if (state.notifications) {
      for (const [to, from] of [[a, b], [b, a]]) {
        state.notifications.removeWhere(to, (n) => n.type === 'friend_request' && n.actorId === from);
      }
    }
  };
  const accept = (me, uid) => {
    dropPending(me, uid);
    befriend(world, me, uid);
    chatBetween(me, uid);
    toUser(me, 'friend:accepted', { userId: uid });
    toUser(uid, 'friend:accepted', { userId: me });
    return { userId: uid };
  };
  h('friend:accept', (p, socket) => {
    const me = meOf(socket);
    const uid = need(p, 'userId');
    if (!world.pending.some((r) => r.fromId === uid && r.toId === me)) throw new Error('No such request');
    return accept(me, uid);
  });
  h('friend:reject', (p, socket) => {
    const me = meOf(socket);
    const uid = need(p, 'userId');
    dropPending(me, uid);
    toUser(me, 'friend:rejected', { userId: uid });
    toUser(uid, 'friend:rejected', { userId: me });
    return { userId: uid };
  });
  const unfriend = (me, uid) => {
    const were = friendsOf(me).has(uid);
    friendsOf(me).delete(uid);
    friendsOf(uid).delete(me);
    toUser(me, 'friend:removed', { userId: uid });
    if (were) toUser(uid, 'friend:removed', { userId: me });
  };
  h('friend:remove', (p, socket) => {
    const uid = need(p, 'userId');
    unfriend(meOf(socket), uid);
    return { userId: uid };
  });
  h('blocks:list', (p, socket) => [...blocksOf(meOf(socket))].map(user));
  h('blocks:add', (p, socket) => {
    const me = meOf(socket);
    const uid = need(p, 'userId');
    blocksOf(me).add(uid);
    if (friendsOf(me).has(uid)) {
      friendsOf(me).delete(uid);
      friendsOf(uid).delete(me);
      toUser(uid, 'friend:removed', { userId: me });
    }
    if (world.pending.some((r) => (r.fromId === me && r.toId === uid) || (r.fromId === uid && r.toId === me))) {
      dropPending(me, uid);
      toUser(uid, 'friend:rejected', { userId: me });
    }
    blocksChanged(me, socket);
    return [...blocksOf(me)].map(user);
  });
  h('blocks:remove', (p, socket) => {
    const me = meOf(socket);
    blocksOf(me).delete(need(p, 'userId'));
    blocksChanged(me, socket);
    return [...blocksOf(me)].map(user);
  });

  h('dms:list', (p, socket) => {
    const me = meOf(socket);
    return listed(me).map((c) => dmOf(c, me));
  });
  h('dms:start', (p, socket) => {
    const me = meOf(socket);
    const uid = need(p, 'userId');
    if (blocksOf(me).has(uid) || blocksOf(uid).has(me)) throw new Error('Cannot message this user');
    let c;
    if (uid === me) {
      c = { conversationId: id(), peerId: me, createdAt: now() };
      chatsOf(me).unshift(c);
    } else {
      c = chatBetween(me, uid);
    }
    delete c.hidden;
    return dmOf(c, me);
  });
  const settingsChange = (p, socket, change) => {
    const me = meOf(socket);
    const c = find(me, need(p, 'conversationId'));
    if (!c || isSafe(c)) throw new Error('Conversation not found');
    change(c);
    const settings = settingsOf(c);
    toUser(me, 'dms:settings:updated', settings);
    return settings;
  };
  h('dms:unread', (p, socket) => settingsChange(p, socket, (c) => (c.manualUnread = !!p.unread)));
  h('dms:archive', (p, socket) =>
    settingsChange(p, socket, (c) => {
      c.archived = !!p.archived;
      if (c.archived) delete c.pinPosition;
    }),
  );
  h('dms:delete', (p, socket) =>
    settingsChange(p, socket, (c) => {
      if (c.undeletable) throw new Error('This chat cannot be deleted');
      c.hidden = true;
      delete c.pinPosition;
      if (c.lastMessageId) c.hiddenBeforeMessageId = c.lastMessageId;
    }),
  );
  h('dms:pins:set', (p, socket) => {
    const me = meOf(socket);
    return setPins(me, (c) => c.peerId !== me && !isSafe(c), p && p.orderedConversationIds, 'dms:pins:updated');
  });
  h('users:mutual-servers', (p, socket) => {
    const me = meOf(socket);
    const uid = need(p, 'userId');
    // Alice's come from her fixture; everyone else's from the servers they are both members of.
    if (me === ME || !state.mutualServers) return world.mutual[uid] || [];
    return state.mutualServers(me, uid);
  });
  h('users:mutual-friends', (p, socket) => {
    const me = meOf(socket);
    const theirs = friendsOf(need(p, 'userId'));
    return [...friendsOf(me)].filter((f) => theirs.has(f)).map(user);
  });
  // The attachments of the conversation's stored messages, newest first; alice's fixture chats keep their
  // own list.
  const storedMediaOf = (conversationId) => {
    const items = [];
    const messages = state.messages ? state.messages.all(conversationId) : [];
    for (let i = messages.length - 1; i >= 0; i -= 1) {
      const m = messages[i];
      for (const attachment of m.attachments || []) {
        if (attachment && attachment.url) items.push({ messageId: m.id, createdAt: m.createdAt, authorId: m.authorId, attachment });
      }
    }
    return items;
  };
  h('conversation:media', (p, socket) => {
    const conversationId = need(p, 'conversationId');
    const fixture = world.media[conversationId];
    if (!fixture && state.conversationGate) state.conversationGate(conversationId, socket);
    const all = fixture || storedMediaOf(conversationId);
    const limit = Number.isInteger(p.limit) && p.limit > 0 ? p.limit : 30;
    // After the last item of the message named: a message with several attachments gives several items.
    const from = p.before ? all.map((m) => m.messageId).lastIndexOf(p.before) + 1 : 0;
    return { items: from > 0 || !p.before ? all.slice(from, from + limit) : [], total: all.length };
  });
  h('dms:can-message', (p, socket) => {
    const me = meOf(socket);
    const uid = need(p, 'userId');
    return { allowed: !blocksOf(me).has(uid) && !blocksOf(uid).has(me) && allows(uid, me, 'dms') };
  });

  const isSelfOf = (me) => (c) => c.peerId === me && !isSafe(c);
  h('selfchats:create', (p, socket) => {
    const me = meOf(socket);
    const title = String((p && p.title) || '').trim();
    if (title.length > TITLE_LIMIT) throw new Error(`title_too_long:${TITLE_LIMIT}`);
    if (chatsOf(me).filter((c) => isSelfOf(me)(c) && c.title).length >= SELF_LIMIT) throw new Error(`self_limit:${SELF_LIMIT}`);
    const c = { conversationId: id(), peerId: me, title, createdAt: now() };
    chatsOf(me).unshift(c);
    toUser(me, 'selfchats:upserted', dmOf(c));
    return dmOf(c);
  });
  h('selfchats:rename', (p, socket) => {
    const me = meOf(socket);
    const c = find(me, need(p, 'conversationId'));
    if (!c || !isSelfOf(me)(c) || !c.title) throw new Error('Conversation not found');
    const title = String(p.title || '').trim();
    if (title.length > TITLE_LIMIT) throw new Error(`title_too_long:${TITLE_LIMIT}`);
    c.title = title;
    toUser(me, 'selfchats:upserted', dmOf(c));
    return dmOf(c);
  });
  h('selfchats:delete', (p, socket) => {
    const me = meOf(socket);
    const cid = need(p, 'conversationId');
    const c = find(me, cid);
    if (!c || !isSelfOf(me)(c) || !c.title) throw new Error('Conversation not found');
    world.chats.set(me, chatsOf(me).filter((x) => x !== c));
    toUser(me, 'selfchats:deleted', { conversationId: cid });
    return {};
  });
  h('selfchats:pins:set', (p, socket) => {
    const me = meOf(socket);
    return setPins(me, (c) => c.peerId === me, p && p.orderedConversationIds, 'selfchats:pins:updated');
  });
  h('safes:pins:set', (p, socket) => setPins(meOf(socket), isSafe, p && p.orderedConversationIds, 'safes:pins:updated'));
  // A safe: a notes-to-self chat whose messages are sealed with a key only the user's passphrase opens. The
  // record carries `safe` {alg, ops, mem, salt, check}: what a client needs to derive and prove the key. The
  // extra key material (encKey) is required and kept by nobody.
  h('safes:create', (p, socket) => {
    const me = meOf(socket);
    const title = String((p && p.title) || '').trim();
    if (!title) throw new Error('title is required');
    if (title.length > SAFE_TITLE_LIMIT) throw new Error(`title_too_long:${SAFE_TITLE_LIMIT}`);
    for (const key of ['kdf', 'salt', 'check', 'encKey']) {
      if (p[key] === undefined || p[key] === null) throw new Error(`${key} is required`);
    }
    const kdf = p.kdf;
    if (typeof kdf !== 'object' || kdf.alg !== 'argon2id13' || !Number.isInteger(kdf.ops) || !Number.isInteger(kdf.mem)) {
      throw new Error('kdf is invalid');
    }
    if (typeof p.salt !== 'string' || Buffer.from(p.salt, 'base64').length !== 16) throw new Error('salt is invalid');
    if (typeof p.check !== 'string' || !p.check.startsWith('sv1.')) throw new Error('check is invalid');
    if (chatsOf(me).filter(isSafe).length >= SAFE_LIMIT) throw new Error(`safe_limit:${SAFE_LIMIT}`);
    const safe = { alg: kdf.alg, ops: kdf.ops, mem: kdf.mem, salt: p.salt, check: p.check };
    const c = { conversationId: id(), peerId: me, kind: 'safe', title, createdAt: now(), safe };
    chatsOf(me).unshift(c);
    // The user's other sockets learn of it at once.
    gateway.pushWhere((sock) => meOf(sock) === me && sock !== socket, 'safes:upserted', dmOf(c));
    return dmOf(c);
  });
  h('safes:delete', (p, socket) => {
    const me = meOf(socket);
    const cid = need(p, 'conversationId');
    world.chats.set(me, chatsOf(me).filter((c) => c.conversationId !== cid));
    toUser(me, 'safes:deleted', { conversationId: cid });
    return {};
  });

  // Pokes count against a daily allowance (UTC days); either side may have switched them off.
  const pokesToday = (me) => {
    if (!world.pokes.has(me)) world.pokes.set(me, { limit: POKE_LIMIT, day: '', used: 0, selfOff: false, offFor: new Set() });
    const pokes = world.pokes.get(me);
    const day = now().slice(0, 10);
    if (pokes.day !== day) {
      pokes.day = day;
      pokes.used = 0;
    }
    return pokes;
  };
  h('poke:status', (p, socket) => {
    const pokes = pokesToday(meOf(socket));
    return { limit: pokes.limit, remaining: Math.max(0, pokes.limit - pokes.used) };
  });
  h('poke:send', (p, socket) => {
    const me = meOf(socket);
    const uid = need(p, 'userId');
    const pokes = pokesToday(me);
    // An account's own "pokesEnabled" (user:update) switches pokes off for both directions.
    const switchedOff = (uid) => {
      const a = state.accounts && state.accounts.users.get(uid);
      return !!a && a.pokesEnabled === false;
    };
    if (pokes.selfOff || switchedOff(me)) throw new Error('pokes_disabled_self');
    if (pokes.offFor.has(uid) || switchedOff(uid)) throw new Error('pokes_disabled_target');
    if (uid === me || !(world.users.has(uid) || accountUser(uid)) || blocksOf(me).has(uid)) throw new Error('User not found');
    if (pokes.used >= pokes.limit) throw new Error('poke_limit');
    pokes.used += 1;
    toUser(uid, 'poke:received', { from: user(me, uid) });
    return { remaining: pokes.limit - pokes.used };
  });

  h('dms:folders:list', (p, socket) => listOf(world.folders, meOf(socket)));
  h('dms:folders:save', (p, socket) => {
    const me = meOf(socket);
    const folders = listOf(world.folders, me);
    const folder = { ...p };
    if (!folder.title || !String(folder.title).trim()) throw new Error('title is required');
    for (const key of ['includeIds', 'excludeIds']) {
      if (Array.isArray(folder[key]) && folder[key].length > FOLDER_CHATS_LIMIT) throw new Error(`folder_chats_limit:${FOLDER_CHATS_LIMIT}`);
    }
    if (folder.id) {
      const at = folders.findIndex((f) => f.id === folder.id);
      if (at < 0) throw new Error('Folder not found');
      folders[at] = folder;
    } else {
      if (folders.length >= FOLDER_LIMIT) throw new Error(`folder_limit:${FOLDER_LIMIT}`);
      folder.id = id();
      folders.push(folder);
    }
    toUser(me, 'dms:folders:updated', { folder, orderedIds: folders.map((f) => f.id) });
    return folder;
  });
  h('dms:folders:delete', (p, socket) => {
    const me = meOf(socket);
    const fid = need(p, 'id');
    const folders = listOf(world.folders, me);
    if (!folders.some((f) => f.id === fid)) throw new Error('Folder not found');
    world.folders.set(me, folders.filter((f) => f.id !== fid));
    toUser(me, 'dms:folders:deleted', { id: fid, orderedIds: world.folders.get(me).map((f) => f.id) });
    return {};
  });
  h('dms:folders:reorder', (p, socket) => {
    const me = meOf(socket);
    const folders = listOf(world.folders, me);
    const ids = Array.isArray(p && p.orderedIds) ? p.orderedIds.map(String) : [];
    const rest = folders.filter((f) => !ids.includes(f.id));
    const next = ids.map((fid) => folders.find((f) => f.id === fid)).filter(Boolean).concat(rest);
    world.folders.set(me, next);
    const orderedIds = next.map((f) => f.id);
    toUser(me, 'dms:folders:reordered', { orderedIds });
    return { orderedIds };
  });

  h('servers:layout:get', (p, socket) => world.railLayout.get(meOf(socket)) || { items: [] });
  h('servers:layout:set', (p, socket) => {
    const me = meOf(socket);
    const items = Array.isArray(p && p.items) ? p.items : [];
    const kept = items.map((item) => {
      if (!item.folder) return { serverId: String(item.serverId) };
      return { folder: { ...item.folder, id: item.folder.id || id() } };
    });
    const layout = { items: kept };
    world.railLayout.set(me, layout);
    toUser(me, 'servers:layout:updated', layout);
    return layout;
  });

  // Test controls: seed the demo world, add users, push presence.
  router.add('POST', '/__test/friends/seed', async (req, res) => {
    world = emptyWorld();
    loadDemo(world);
    state.people = world.users;
    publishProfiles();
    sendJson(res, 200, { ok: true });
  });
  // The pictures of the demo chats' media; an id without one is not found.
  router.add('GET', /^\/media\/([A-Za-z0-9_-]+)$/, (req, res) => {
    const colour = world.mediaColours[req.params[0]];
    if (!colour) return sendJson(res, 404, { error: 'not_found' });
    const bytes = squarePng(colour);
    res.writeHead(200, { 'content-type': 'image/png', 'content-length': bytes.length });
    res.end(bytes);
  });
  router.add('POST', '/__test/friends/user', async (req, res) => {
    const body = await readJson(req);
    world.users.set(body.id, { discriminator: '0000', displayName: body.username, ...body });
    if (body.friend) befriend(world, ME, body.id);
    if (body.requestToMe) world.pending.push({ id: id(), createdAt: now(), fromId: body.id, toId: ME });
    if (body.chat) chatsOf(ME).unshift({ conversationId: body.chat, peerId: body.id, createdAt: now() });
    sendJson(res, 200, { ok: true });
  });
  router.add('POST', '/__test/friends/pokes', async (req, res) => {
    const body = await readJson(req);
    const p = pokesToday(ME);
    if (typeof body.limit === 'number') p.limit = body.limit;
    if (typeof body.used === 'number') p.used = body.used;
    if (typeof body.selfOff === 'boolean') p.selfOff = body.selfOff;
    if (Array.isArray(body.offFor)) p.offFor = new Set(body.offFor.map(String));
    sendJson(res, 200, { ok: true });
  });
  router.add('POST', '/__test/friends/safe', async (req, res) => {
    const body = await readJson(req);
    chatsOf(ME).unshift({ conversationId: body.conversationId, peerId: ME, kind: 'safe', title: body.title || null, createdAt: now(), ...(typeof body.pinPosition === 'number' ? { pinPosition: body.pinPosition } : {}) });
    sendJson(res, 200, { ok: true });
  });
  router.add('POST', '/__test/friends/mutual', async (req, res) => {
    const body = await readJson(req);
    world.mutual[body.userId] = body.servers || [];
    sendJson(res, 200, { ok: true });
  });
  // { conversationId, items }: the chat's media items, newest first.
  router.add('POST', '/__test/friends/media', async (req, res) => {
    const body = await readJson(req);
    world.media[body.conversationId] = body.items || [];
    sendJson(res, 200, { ok: true });
  });
  router.add('POST', '/__test/friends/presence', async (req, res) => {
    const body = await readJson(req);
    const u = world.users.get(body.userId);
    if (u) {
      u.status = body.status;
      u.lastSeenAt = body.status === 'offline' ? now() : undefined;
    }
    // Each viewer hears the presence the user's level shows them.
    const shown = (sock) => (state.presenceFor ? state.presenceFor(body.userId, meOf(sock), body.status) : body.status);
    gateway.pushWhere((sock) => shown(sock) === body.status, 'presence:update', { userId: body.userId, status: body.status, lastSeenAt: u && u.lastSeenAt });
    gateway.pushWhere((sock) => shown(sock) !== body.status, 'presence:update', { userId: body.userId, status: 'offline' });
    sendJson(res, 200, { ok: true });
  });
  // { from, to }: "from" pokes "to" as "poke:send" would, without the allowance.
  router.add('POST', '/__test/friends/poke', async (req, res) => {
    const body = (await readJson(req)) || {};
    toUser(String(body.to || ''), 'poke:received', { from: user(String(body.from || ''), body.to) });
    sendJson(res, 200, { ok: true });
  });
  if (state.options.bot) startPokeBot();

  // `--bot`: Boris pokes Anna 90 s after her first socket of this start connects (once).
  function startPokeBot() {
    const { ANNA, BORIS } = require('./demo_world');
    const watch = setInterval(() => {
      if (!gateway.sockets().some((sock) => meOf(sock) === ANNA)) return;
      clearInterval(watch);
      setTimeout(() => toUser(ANNA, 'poke:received', { from: user(BORIS, ANNA) }), 90 * 1000).unref();
    }, 1000);
    watch.unref();
  }
}

module.exports = { registerFriends, ME };
