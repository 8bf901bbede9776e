'use strict';
// Friends, friend requests, blocks, presence, direct chats (with notes-to-self chats and safes), direct-chat
// folders and the server rail layout of the signed-in user: the model, the gateway operations that change
// it, the events they push, test controls under "/__test/friends/..." and the demo world of `--seed`.

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { sendJson, readJson } = require('./http_util');

const ME = '100000000000000001'; // alice, the account of rest_account.js
const PIN_LIMIT = 25;
const FOLDER_LIMIT = 20;
const FOLDER_CHATS_LIMIT = 200;
const SELF_LIMIT = 50;
const TITLE_LIMIT = 100;
const POKE_LIMIT = 5; // pokes a day

function emptyWorld() {
  return {
    users: new Map(), // id -> user record
    friends: new Set(), // user ids
    pending: [], // { id, createdAt, fromId, toId }
    blocks: new Set(),
    chats: [], // direct chats, notes-to-self chats and safes, newest first
    folders: [],
    railLayout: null, // { items } or null when the backend keeps none
    mutual: {}, // user id -> the servers the signed-in user shares with them
    media: {}, // conversation id -> media items, newest first
    profiles: {}, // user id -> { about, links }: the public profiles of the demo people
    mediaColours: {}, // media id -> [r, g, b]: the pictures served under "/media/<id>"
    nextId: 5000,
    pokes: { limit: POKE_LIMIT, day: '', used: 0, selfOff: false, offFor: new Set() },
  };
}

function loadDemo(world) {
  const file = path.join(__dirname, '..', 'fixtures', 'friends_world.json');
  const demo = JSON.parse(fs.readFileSync(file, 'utf8'));
  for (const u of demo.users) world.users.set(u.id, { discriminator: '0000', ...u });
  world.users.set(ME, { id: ME, username: 'alice', discriminator: '0001', displayName: 'Alice', status: 'online' });
  for (const id of demo.friends) world.friends.add(id);
  for (const id of demo.blocks) world.blocks.add(id);
  world.pending = demo.pending.map((p) => ({ ...p }));
  world.chats = demo.chats.map((c) => ({ ...c }));
  world.folders = demo.folders.map((f) => ({ ...f }));
  world.railLayout = demo.railLayout ? JSON.parse(JSON.stringify(demo.railLayout)) : null;
  world.mutual = JSON.parse(JSON.stringify(demo.mutual || {}));
  world.media = JSON.parse(JSON.stringify(demo.media || {}));
  world.profiles = JSON.parse(JSON.stringify(demo.profiles || {}));
  world.mediaColours = { ...(demo.mediaColours || {}) };
}

// A small PNG picture: a 48 × 48 square of the colour with a lighter diagonal band.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function pngOf([r, g, b]) {
  const side = 48;
  const rows = [];
  for (let y = 0; y < side; y++) {
    const row = Buffer.alloc(1 + side * 3);
    for (let x = 0; x < side; x++) {
      const band = Math.abs(x - y) < 8 ? 50 : 0;
      row[1 + x * 3] = Math.min(255, r + band);
      row[2 + x * 3] = Math.min(255, g + band);
      row[3 + x * 3] = Math.min(255, b + band);
    }
    rows.push(row);
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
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
  if (state.options.seed) {
    loadDemo(world);
    publishProfiles();
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    world = emptyWorld();
  };

  const id = () => String(world.nextId++);
  const now = () => new Date().toISOString();
  const user = (uid) => world.users.get(uid) || { id: uid, username: `user${uid}`, discriminator: '0000', displayName: `User ${uid}`, deleted: true };
  const dmOf = (c) => {
    const out = { ...c, user: user(c.peerId) };
    delete out.peerId;
    return out;
  };
  const find = (cid) => world.chats.find((c) => c.conversationId === cid);
  const isSelf = (c) => c.peerId === ME;
  const isSafe = (c) => c.kind === 'safe';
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
  const pendingOf = (p) => ({ id: p.id, createdAt: p.createdAt, from: user(p.fromId), to: user(p.toId) });
  const listed = () => world.chats.filter((c) => !c.hidden);

  // Applies one pin order to the chats of one kind; answers the order kept.
  function setPins(kind, ordered, event) {
    if (!Array.isArray(ordered)) throw new Error('orderedConversationIds is required');
    const ids = [...new Set(ordered.map(String))].filter((cid) => {
      const c = find(cid);
      return c && kind(c);
    });
    if (ids.length > PIN_LIMIT) throw new Error(`pin_limit:${PIN_LIMIT}`);
    for (const c of world.chats) {
      if (!kind(c)) continue;
      const at = ids.indexOf(c.conversationId);
      if (at >= 0) c.pinPosition = at;
      else delete c.pinPosition;
    }
    gateway.push(event, { orderedConversationIds: ids });
    return { orderedConversationIds: ids };
  }

  const h = (name, fn) => gateway.handle(name, fn);

  h('friends:list', () => [...world.friends].map(user));
  h('friends:pending', () => world.pending.map(pendingOf));
  h('friend:request', (p) => {
    const tag = need(p, 'username');
    const [name, disc] = tag.split('#');
    const target = [...world.users.values()].find((u) => u.username === name && (!disc || u.discriminator === disc));
    if (!target || target.id === ME) throw new Error('User not found');
    if (world.blocks.has(target.id)) throw new Error('User not found');
    if (world.friends.has(target.id)) throw new Error('Already friends');
    const request = { id: id(), createdAt: now(), fromId: ME, toId: target.id };
    world.pending.push(request);
    gateway.push('friend:request:sent', { requestId: request.id });
    return { id: request.id };
  });
  const dropPending = (uid) => {
    world.pending = world.pending.filter((r) => r.fromId !== uid && r.toId !== uid);
  };
  h('friend:accept', (p) => {
    const uid = need(p, 'userId');
    if (!world.pending.some((r) => r.fromId === uid && r.toId === ME)) throw new Error('No such request');
    dropPending(uid);
    world.friends.add(uid);
    if (!world.chats.some((c) => c.peerId === uid && !isSafe(c))) {
      world.chats.unshift({ conversationId: id(), peerId: uid, createdAt: now() });
    }
    gateway.push('friend:accepted', { userId: uid });
    return { userId: uid };
  });
  h('friend:reject', (p) => {
    const uid = need(p, 'userId');
    dropPending(uid);
    gateway.push('friend:rejected', { userId: uid });
    return { userId: uid };
  });
  h('friend:remove', (p) => {
    const uid = need(p, 'userId');
    world.friends.delete(uid);
    gateway.push('friend:removed', { userId: uid });
    return { userId: uid };
  });
  h('blocks:list', () => [...world.blocks].map(user));
  h('blocks:add', (p) => {
    const uid = need(p, 'userId');
    world.blocks.add(uid);
    world.friends.delete(uid);
    dropPending(uid);
    return [...world.blocks].map(user);
  });
  h('blocks:remove', (p) => {
    world.blocks.delete(need(p, 'userId'));
    return [...world.blocks].map(user);
  });

  h('dms:list', () => listed().map(dmOf));
  h('dms:start', (p) => {
    const uid = need(p, 'userId');
    if (world.blocks.has(uid)) throw new Error('Cannot message this user');
    let c = world.chats.find((x) => x.peerId === uid && !isSafe(x) && uid !== ME);
    if (!c) {
      c = { conversationId: id(), peerId: uid, createdAt: now() };
      world.chats.unshift(c);
    }
    delete c.hidden;
    return dmOf(c);
  });
  const settingsChange = (p, change) => {
    const c = find(need(p, 'conversationId'));
    if (!c || isSafe(c)) throw new Error('Conversation not found');
    change(c);
    const settings = settingsOf(c);
    gateway.push('dms:settings:updated', settings);
    return settings;
  };
  h('dms:unread', (p) => settingsChange(p, (c) => (c.manualUnread = !!p.unread)));
  h('dms:archive', (p) =>
    settingsChange(p, (c) => {
      c.archived = !!p.archived;
      if (c.archived) delete c.pinPosition;
    }),
  );
  h('dms:delete', (p) =>
    settingsChange(p, (c) => {
      if (c.undeletable) throw new Error('This chat cannot be deleted');
      c.hidden = true;
      delete c.pinPosition;
      if (c.lastMessageId) c.hiddenBeforeMessageId = c.lastMessageId;
    }),
  );
  h('dms:pins:set', (p) => setPins((c) => !isSelf(c) && !isSafe(c), p && p.orderedConversationIds, 'dms:pins:updated'));
  h('users:mutual-servers', (p) => world.mutual[need(p, 'userId')] || []);
  h('conversation:media', (p) => {
    const all = world.media[need(p, 'conversationId')] || [];
    const limit = Number.isInteger(p.limit) && p.limit > 0 ? p.limit : 30;
    const from = p.before ? all.findIndex((m) => m.messageId === p.before) + 1 : 0;
    return { items: from > 0 || !p.before ? all.slice(from, from + limit) : [], total: all.length };
  });
  h('dms:can-message', (p) => ({ allowed: !world.blocks.has(need(p, 'userId')) }));

  h('selfchats:create', (p) => {
    const title = String((p && p.title) || '').trim();
    if (title.length > TITLE_LIMIT) throw new Error(`title_too_long:${TITLE_LIMIT}`);
    if (world.chats.filter((c) => isSelf(c) && c.title).length >= SELF_LIMIT) throw new Error(`self_limit:${SELF_LIMIT}`);
    const c = { conversationId: id(), peerId: ME, title, createdAt: now() };
    world.chats.unshift(c);
    gateway.push('selfchats:upserted', dmOf(c));
    return dmOf(c);
  });
  h('selfchats:rename', (p) => {
    const c = find(need(p, 'conversationId'));
    if (!c || !isSelf(c) || !c.title) throw new Error('Conversation not found');
    const title = String(p.title || '').trim();
    if (title.length > TITLE_LIMIT) throw new Error(`title_too_long:${TITLE_LIMIT}`);
    c.title = title;
    gateway.push('selfchats:upserted', dmOf(c));
    return dmOf(c);
  });
  h('selfchats:delete', (p) => {
    const cid = need(p, 'conversationId');
    const c = find(cid);
    if (!c || !isSelf(c) || !c.title) throw new Error('Conversation not found');
    world.chats = world.chats.filter((x) => x !== c);
    gateway.push('selfchats:deleted', { conversationId: cid });
    return {};
  });
  h('selfchats:pins:set', (p) => setPins((c) => isSelf(c), p && p.orderedConversationIds, 'selfchats:pins:updated'));
  h('safes:pins:set', (p) => setPins(isSafe, p && p.orderedConversationIds, 'safes:pins:updated'));
  h('safes:delete', (p) => {
    const cid = need(p, 'conversationId');
    world.chats = world.chats.filter((c) => c.conversationId !== cid);
    gateway.push('safes:deleted', { conversationId: cid });
    return {};
  });

  // Pokes count against a daily allowance (UTC days); either side may have switched them off.
  const pokesToday = () => {
    const day = now().slice(0, 10);
    if (world.pokes.day !== day) {
      world.pokes.day = day;
      world.pokes.used = 0;
    }
    return world.pokes;
  };
  h('poke:status', () => {
    const p = pokesToday();
    return { limit: p.limit, remaining: Math.max(0, p.limit - p.used) };
  });
  h('poke:send', (p) => {
    const uid = need(p, 'userId');
    const pokes = pokesToday();
    if (pokes.selfOff) throw new Error('pokes_disabled_self');
    if (pokes.offFor.has(uid)) throw new Error('pokes_disabled_target');
    if (uid === ME || !world.users.has(uid) || world.blocks.has(uid)) throw new Error('User not found');
    if (pokes.used >= pokes.limit) throw new Error('poke_limit');
    pokes.used += 1;
    return { remaining: pokes.limit - pokes.used };
  });

  h('dms:folders:list', () => world.folders);
  h('dms:folders:save', (p) => {
    const folder = { ...p };
    if (!folder.title || !String(folder.title).trim()) throw new Error('title is required');
    for (const key of ['includeIds', 'excludeIds']) {
      if (Array.isArray(folder[key]) && folder[key].length > FOLDER_CHATS_LIMIT) throw new Error(`folder_chats_limit:${FOLDER_CHATS_LIMIT}`);
    }
    if (folder.id) {
      const at = world.folders.findIndex((f) => f.id === folder.id);
      if (at < 0) throw new Error('Folder not found');
      world.folders[at] = folder;
    } else {
      if (world.folders.length >= FOLDER_LIMIT) throw new Error(`folder_limit:${FOLDER_LIMIT}`);
      folder.id = id();
      world.folders.push(folder);
    }
    gateway.push('dms:folders:updated', { folder, orderedIds: world.folders.map((f) => f.id) });
    return folder;
  });
  h('dms:folders:delete', (p) => {
    const fid = need(p, 'id');
    if (!world.folders.some((f) => f.id === fid)) throw new Error('Folder not found');
    world.folders = world.folders.filter((f) => f.id !== fid);
    gateway.push('dms:folders:deleted', { id: fid, orderedIds: world.folders.map((f) => f.id) });
    return {};
  });
  h('dms:folders:reorder', (p) => {
    const ids = Array.isArray(p && p.orderedIds) ? p.orderedIds.map(String) : [];
    const rest = world.folders.filter((f) => !ids.includes(f.id));
    world.folders = ids.map((fid) => world.folders.find((f) => f.id === fid)).filter(Boolean).concat(rest);
    const orderedIds = world.folders.map((f) => f.id);
    gateway.push('dms:folders:reordered', { orderedIds });
    return { orderedIds };
  });

  h('servers:layout:get', () => world.railLayout || { items: [] });
  h('servers:layout:set', (p) => {
    const items = Array.isArray(p && p.items) ? p.items : [];
    const kept = items.map((item) => {
      if (!item.folder) return { serverId: String(item.serverId) };
      return { folder: { ...item.folder, id: item.folder.id || id() } };
    });
    world.railLayout = { items: kept };
    gateway.push('servers:layout:updated', world.railLayout);
    return world.railLayout;
  });

  // Test controls: seed the demo world, add users, push presence.
  router.add('POST', '/__test/friends/seed', async (req, res) => {
    world = emptyWorld();
    loadDemo(world);
    publishProfiles();
    sendJson(res, 200, { ok: true });
  });
  // The pictures of the demo chats' media; an id without one is not found.
  router.add('GET', /^\/media\/([A-Za-z0-9_-]+)$/, (req, res) => {
    const colour = world.mediaColours[req.params[0]];
    if (!colour) return sendJson(res, 404, { error: 'not_found' });
    const bytes = pngOf(colour);
    res.writeHead(200, { 'content-type': 'image/png', 'content-length': bytes.length });
    res.end(bytes);
  });
  router.add('POST', '/__test/friends/user', async (req, res) => {
    const body = await readJson(req);
    world.users.set(body.id, { discriminator: '0000', displayName: body.username, ...body });
    if (body.friend) world.friends.add(body.id);
    if (body.requestToMe) world.pending.push({ id: id(), createdAt: now(), fromId: body.id, toId: ME });
    if (body.chat) world.chats.unshift({ conversationId: body.chat, peerId: body.id, createdAt: now() });
    sendJson(res, 200, { ok: true });
  });
  router.add('POST', '/__test/friends/pokes', async (req, res) => {
    const body = await readJson(req);
    const p = pokesToday();
    if (typeof body.limit === 'number') p.limit = body.limit;
    if (typeof body.used === 'number') p.used = body.used;
    if (typeof body.selfOff === 'boolean') p.selfOff = body.selfOff;
    if (Array.isArray(body.offFor)) p.offFor = new Set(body.offFor.map(String));
    sendJson(res, 200, { ok: true });
  });
  router.add('POST', '/__test/friends/safe', async (req, res) => {
    const body = await readJson(req);
    world.chats.unshift({ conversationId: body.conversationId, peerId: ME, kind: 'safe', title: body.title || null, createdAt: now(), ...(typeof body.pinPosition === 'number' ? { pinPosition: body.pinPosition } : {}) });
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
    gateway.push('presence:update', { userId: body.userId, status: body.status, lastSeenAt: u && u.lastSeenAt });
    sendJson(res, 200, { ok: true });
  });
}

module.exports = { registerFriends, ME };
