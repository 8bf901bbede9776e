'use strict';
// The notification inbox of each user: "notifications:list" (newest first, { limit, before }),
// "notifications:mark-read" ({ ids }: answers the ids it marked and pushes "notification:read" to the
// user's sockets) and "notifications:mark-all-read". Other models add and remove entries through
// `state.notifications` (`add(userId, fields)` pushes "notification:new", `removeWhere(userId, pick)` pushes
// "notification:removed"); a friend request makes one for the person asked. Under `--seed` every request
// the demo world holds for a demo account has its unread notification. A socket without an account shares
// one inbox ("").
//
// What the world causes: a direct message makes "dm_message" for the peer; a mention or a reply in a
// channel makes "mention" / "reply" for the person named (with channelName, serverName, contentPreview,
// attachmentCount, attachmentKind); a reaction makes "reaction" for the author; an unanswered direct call
// "missed_call" (lib/voice.js); each sign-in "login_alert" with the session's id as "sessionId".
// `POST /__test/notifications/make` ({ userId, type, ... }) adds any notification. Under `--seed` every
// demo inbox also holds one of each of the eight kinds, some read.
//
// Reports: "report:create" ({ kind, reason, messageId?, conversationId?, userId?, comment? }) files a report
// of a message or a person and answers { id, duplicate }; the same user reporting the same target again
// gets the first report's id with `duplicate` true. A user may file REPORT_DAILY_LIMIT reports a day
// (UTC), then "Report limit reached". `GET /__test/reports` lists what was filed.

const { seededSocial, people, ANNA, BORIS, VERA, GLEB } = require('./demo_world');
const { sendJson, readJson } = require('./http_util');

const DEMO_ACCOUNTS = new Set([ANNA, BORIS, VERA, GLEB]);
const PAGE_LIMIT = 50;
const KEPT = 200; // entries kept per user; the oldest fall off
const REPORT_REASONS = new Set(['spam', 'scam', 'harassment', 'nsfw', 'other']);
const REPORT_KINDS = new Set(['message', 'user', 'workshop_item']);
const REPORT_DAILY_LIMIT = 20;
const REPORT_COMMENT_MAX = 500;

// Ids are decimal snowflakes: longer texts are newer, texts of one length compare by characters.
const newer = (a, b) => (a.length !== b.length ? a.length > b.length : a > b);

function actorCard(user) {
  if (!user) return undefined;
  return {
    id: user.id,
    username: user.username,
    discriminator: user.discriminator || '0000',
    displayName: user.displayName || null,
    avatarId: user.avatarId || null,
  };
}

// One notification of each kind for a demo account, oldest first, the older half read.
function seededKinds(uid, who) {
  const other = uid === BORIS ? VERA : BORIS;
  const third = uid === VERA ? GLEB : VERA;
  const hoursAgo = (h) => new Date(Date.now() - h * 3600 * 1000).toISOString();
  const card = (id) => actorCard(who.get(id));
  const name = (id) => (who.get(id) && who.get(id).displayName) || '';
  const short = { [ANNA]: 'anna', [BORIS]: 'boris', [VERA]: 'vera', [GLEB]: 'gleb' };
  const dm = (peer) => `dm-${[short[uid], short[peer]].sort().join('-')}`;
  const kinds = [
    { type: 'login_alert', actorId: '1', conversationId: `dm-service-${uid}`, data: { device: 'Firefox on Linux', place: 'Riga, Latvia', sessionId: 'seeded' } },
    { type: 'missed_call', actorId: third, actor: card(third), conversationId: dm(third) },
    { type: 'reaction', actorId: other, actor: card(other), conversationId: dm(other), data: { emoji: '👍', contentPreview: 'See you at five' } },
    { type: 'channel_message', serverId: null, channelId: null, data: { serverName: 'Workshop', channelName: 'general' } },
    { type: 'reply', actorId: third, actor: card(third), conversationId: dm(third), data: { displayName: name(third), contentPreview: 'Yes, that works' } },
    { type: 'mention', actorId: other, actor: card(other), conversationId: dm(other), data: { displayName: name(other), contentPreview: 'Have a look, @you' } },
    { type: 'dm_message', actorId: other, actor: card(other), conversationId: dm(other), data: { contentPreview: 'Are we still on for tonight?' } },
  ];
  return kinds.map((k, i) => ({
    data: {},
    ...k,
    createdAt: hoursAgo(30 - i * 4),
    ...(i < 4 ? { readAt: hoursAgo(29 - i * 4) } : {}),
  }));
}

function registerNotifications(router, state, gateway) {
  const fresh = () => {
    const world = { byUser: new Map(), nextId: 700000000000000000n };
    if (!state.options.seed) return world;
    const who = people();
    for (const request of seededSocial().pending) {
      if (!DEMO_ACCOUNTS.has(request.toId)) continue;
      const list = world.byUser.get(request.toId) || [];
      list.push({
        id: String(world.nextId++),
        type: 'friend_request',
        userId: request.toId,
        actorId: request.fromId,
        actor: actorCard(who.get(request.fromId)),
        friendRequestId: request.id,
        data: {},
        createdAt: request.createdAt,
      });
      world.byUser.set(request.toId, list);
    }
    for (const uid of DEMO_ACCOUNTS) {
      const list = world.byUser.get(uid) || [];
      for (const entry of seededKinds(uid, who)) list.push({ id: String(world.nextId++), userId: uid, ...entry });
      world.byUser.set(uid, list);
    }
    for (const list of world.byUser.values()) list.sort((a, b) => (newer(a.id, b.id) ? -1 : 1));
    return world;
  };
  let world = fresh();
  if (state.persist) {
    state.persist.section(
      'notifications',
      () => ({ byUser: world.byUser, nextId: String(world.nextId) }),
      (saved) => {
        world = { byUser: saved.byUser, nextId: BigInt(saved.nextId) };
      },
    );
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    world = fresh();
    state.reports.length = 0;
  };
  state.reports = [];

  const meOf = (socket) => (state.accountOf && state.accountOf(socket)) || '';
  const inboxOf = (uid) => {
    if (!world.byUser.has(uid)) world.byUser.set(uid, []);
    return world.byUser.get(uid);
  };
  const toUser = (uid, event, data) => gateway.pushWhere((s) => meOf(s) === uid, event, data);
  const idsOf = (p) => {
    if (!p || !Array.isArray(p.ids)) throw new Error('ids is required');
    return new Set(p.ids.filter((id) => typeof id === 'string'));
  };

  state.notifications = {
    // Adds a notification for the user ({ type, actorId, ... }) and pushes it; answers the entry.
    add(uid, fields) {
      const entry = {
        id: String(world.nextId++),
        userId: uid,
        data: {},
        createdAt: new Date().toISOString(),
        ...fields,
      };
      if (entry.actorId && !entry.actor && state.people) entry.actor = actorCard(state.people.get(entry.actorId));
      const list = inboxOf(uid);
      list.unshift(entry);
      if (list.length > KEPT) list.length = KEPT;
      toUser(uid, 'notification:new', entry);
      return entry;
    },
    // Removes the user's notifications that `pick` chooses and tells the user's sockets.
    removeWhere(uid, pick) {
      const list = inboxOf(uid);
      const gone = list.filter(pick).map((n) => n.id);
      if (gone.length === 0) return;
      world.byUser.set(uid, list.filter((n) => !gone.includes(n.id)));
      toUser(uid, 'notification:removed', { ids: gone });
    },
  };

  // ---- what the world causes
  const textOf = (m) => (typeof m.content === 'string' ? m.content.slice(0, 300) : '');
  const kindOf = (m) => {
    const list = m.attachments || [];
    if (list.length === 0) return undefined;
    if (list.some((a) => a.voice)) return 'voice';
    if (list.some((a) => a.round)) return 'video';
    if (list.every((a) => a.gif)) return 'gif';
    const image = (a) => /^image\//.test(a.type || '');
    const video = (a) => /^video\//.test(a.type || '');
    if (list.every(image)) return 'photo';
    if (list.every(video)) return 'video';
    if (list.every((a) => image(a) || video(a))) return 'media';
    if (list.every((a) => /^audio\//.test(a.type || ''))) return 'audio';
    return 'file';
  };
  const messageData = (m) => {
    const data = { contentPreview: textOf(m) };
    if (m.sticker) data.hasSticker = true;
    const count = (m.attachments || []).length;
    if (count > 0) {
      data.attachmentCount = count;
      data.attachmentKind = kindOf(m);
    }
    if ((m.attachments || []).some((a) => a.round)) data.videoNote = true;
    if (m.author && m.author.displayName) data.displayName = m.author.displayName;
    return data;
  };
  const placeNames = (place) => {
    const world = state.serversModel && state.serversModel.world();
    const server = world && world.servers.get(place.serverId);
    const channel = server && server.channels.find((c) => c.id === place.channelId);
    return { serverName: server ? server.name : undefined, channelName: channel ? channel.name : undefined };
  };
  state.notifyMessage = (m) => {
    if (!state.notifications || (m.kind !== 0 && m.kind !== undefined)) return;
    const place = state.conversationPlace ? state.conversationPlace(m.conversationId) : null;
    if (place) {
      const base = { actorId: m.authorId, conversationId: m.conversationId, messageId: m.id, serverId: place.serverId, channelId: place.channelId };
      const data = { ...messageData(m), ...placeNames(place) };
      const named = new Set((m.mentions && m.mentions.users) || []);
      const replied = m.replyTo && m.replyTo.authorId;
      for (const uid of named) {
        if (uid !== m.authorId && state.isServerMember && state.isServerMember(place.serverId, uid)) state.notifications.add(uid, { type: 'mention', ...base, data });
      }
      if (replied && replied !== m.authorId && !named.has(replied)) state.notifications.add(replied, { type: 'reply', ...base, data });
      return;
    }
    const members = state.messages ? state.messages.membersOf(m.conversationId) : null;
    if (!members) return;
    for (const uid of members) {
      if (uid === m.authorId || uid === '1') continue;
      state.notifications.add(uid, { type: 'dm_message', actorId: m.authorId, conversationId: m.conversationId, messageId: m.id, data: messageData(m) });
    }
  };
  state.notifyReaction = (m, uid, emoji) => {
    if (!state.notifications || !m.authorId || m.authorId === uid) return;
    const place = state.conversationPlace ? state.conversationPlace(m.conversationId) : null;
    const data = { contentPreview: textOf(m), ...(emoji.startsWith('<:') ? { customEmoji: emoji } : { emoji }) };
    const fields = { type: 'reaction', actorId: uid, conversationId: m.conversationId, messageId: m.id, data };
    if (place) Object.assign(fields, { serverId: place.serverId, channelId: place.channelId }, { data: { ...data, ...placeNames(place) } });
    state.notifications.add(m.authorId, fields);
  };
  state.notifyLogin = (user, session) => {
    if (!state.notifications) return;
    const agent = session.userAgent || '';
    const device = /Talemo/i.test(agent) ? 'Talemo for Linux' : agent.slice(0, 60) || 'Unknown device';
    state.notifications.add(user.id, {
      type: 'login_alert',
      actorId: '1',
      conversationId: `dm-service-${user.id}`,
      data: { sessionId: session.id, device, place: 'Riga, Latvia' },
    });
  };
  router.add('POST', '/__test/notifications/make', async (req, res) => {
    const b = await readJson(req);
    if (!b || typeof b.userId !== 'string' || typeof b.type !== 'string') {
      sendJson(res, 400, { message: 'userId and type are required' });
      return;
    }
    const { userId, ...fields } = b;
    sendJson(res, 200, state.notifications.add(userId, fields));
  });

  gateway.handle('notifications:list', (p, socket) => {
    const limit = Number.isInteger(p && p.limit) && p.limit > 0 ? Math.min(p.limit, PAGE_LIMIT) : PAGE_LIMIT;
    const before = p && typeof p.before === 'string' ? p.before : null;
    return inboxOf(meOf(socket))
      .filter((n) => !before || newer(before, n.id))
      .slice(0, limit);
  });
  gateway.handle('notifications:mark-read', (p, socket) => {
    const me = meOf(socket);
    const wanted = idsOf(p);
    const now = new Date().toISOString();
    const marked = [];
    for (const n of inboxOf(me)) {
      if (!wanted.has(n.id)) continue;
      if (!n.readAt) n.readAt = now;
      marked.push(n.id);
    }
    if (marked.length > 0) toUser(me, 'notification:read', { ids: marked });
    return { ids: marked };
  });
  gateway.handle('notifications:mark-all-read', (p, socket) => {
    const me = meOf(socket);
    const now = new Date().toISOString();
    const marked = [];
    for (const n of inboxOf(me)) {
      if (n.readAt) continue;
      n.readAt = now;
      marked.push(n.id);
    }
    if (marked.length > 0) toUser(me, 'notification:read', { ids: marked });
    return { ok: true };
  });

  gateway.handle('report:create', (p, socket) => {
    const me = meOf(socket);
    const kind = p && p.kind;
    const reason = p && p.reason;
    if (!REPORT_KINDS.has(kind)) throw new Error('kind is invalid');
    if (!REPORT_REASONS.has(reason)) throw new Error('reason is invalid');
    const text = (key) => (p && typeof p[key] === 'string' && p[key] !== '' ? p[key] : null);
    const target = { messageId: text('messageId'), conversationId: text('conversationId'), userId: text('userId'), itemId: text('itemId') };
    if (kind === 'message' && !target.messageId) throw new Error('messageId is required');
    if (kind === 'user' && !target.userId) throw new Error('userId is required');
    if (kind === 'workshop_item' && !target.itemId) throw new Error('itemId is required');
    if (kind === 'workshop_item' && !(state.workshop && state.workshop.exists(target.itemId))) throw new Error('workshop_not_found');
    const comment = text('comment');
    if (comment && [...comment].length > REPORT_COMMENT_MAX * 4) throw new Error('comment is too long');
    const same = state.reports.find(
      (r) => r.reporterId === me && r.kind === kind && r.messageId === target.messageId && r.userId === target.userId && r.itemId === target.itemId,
    );
    if (same) return { id: same.id, duplicate: true };
    const day = new Date().toISOString().slice(0, 10);
    const today = state.reports.filter((r) => r.reporterId === me && r.createdAt.slice(0, 10) === day).length;
    if (today >= REPORT_DAILY_LIMIT) throw new Error('Report limit reached');
    const report = { id: String(world.nextId++), reporterId: me, kind, reason, ...target, comment, createdAt: new Date().toISOString() };
    state.reports.push(report);
    return { id: report.id, duplicate: false };
  });
  router.add('GET', '/__test/reports', (req, res) => sendJson(res, 200, state.reports));
}

module.exports = { registerNotifications };
