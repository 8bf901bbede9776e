'use strict';
// The servers model of the development backend: the server list and its rail order, server details with
// categories, channels, members and roles, and the operations and pushed events of the servers and channels
// subsystem. Replies, delays and refusals are scripted through the generic "/__test/script"; this module adds
// "/__test/servers/..." to reset or read the world.

const { readJson, sendJson } = require('./http_util');
const { demoWorld } = require('./servers_world');
const { seededServers, PICTURES } = require('./demo_world');
const { createPictures } = require('./pictures');
const { writeAudit, auditPage } = require('./audit');
const { registerCallRooms } = require('./call_rooms');
const { siteBaseOf } = require('./site_base');

const PAGE = 50;

// Every right a member may hold; the owner and holders of "administrator" have them all.
const ALL_RIGHTS = [
  'administrator', 'manage_server', 'manage_channels', 'manage_roles', 'manage_messages', 'kick_members',
  'ban_members', 'mute_members', 'move_members', 'manage_nicknames', 'view_audit_log', 'create_invite',
  'view_channel', 'send_messages', 'attach_files', 'connect', 'speak', 'use_ai', 'change_nickname',
  'view_hidden_members', 'manage_expressions', 'manage_control', 'manage_webhooks', 'view_machines',
  'manage_machines',
];

// A member's roles as the server sends them: the default role's id first (every member holds it), then
// the member's other roles in their order.
function withDefaultRole(s, roleIds) {
  const everyone = s.roles.find((r) => r.isDefault);
  const rest = (roleIds || []).filter((id) => !everyone || id !== everyone.id);
  return everyone ? [everyone.id, ...rest] : rest;
}
function holdDefaultRoles(world) {
  for (const s of world.servers.values()) for (const m of s.members) m.roleIds = withDefaultRole(s, m.roleIds);
  return world;
}

function registerServers(router, state, gateway) {
  // Without `--seed` the test world of one user ("100"); with it, the demo world of the README accounts.
  const freshWorld = () => holdDefaultRoles(state.options.seed ? seededServers() : demoWorld());
  let world = freshWorld();
  const nextId = () => String(world.nextId++);
  if (state.persist) {
    state.persist.section('servers', () => world, (saved) => {
      world = holdDefaultRoles(saved);
    });
  }
  const pictures = createPictures(PICTURES);

  // Whose view a socket has: its signed-in account, else the world's own user (sockets of the tests).
  const meOf = (socket) => (state.accountOf && state.accountOf(socket)) || world.self;
  const isMember = (s, uid) => s.members.some((m) => m.id === uid && !m.banned);
  // The members a server counts wherever it shows its size: neither guests nor the banned.
  const counted = (s) => s.members.filter((m) => !m.guest && !m.banned);
  // Invites are paused while the server's pause lies ahead ("infinity" never ends).
  const invitesPaused = (s) =>
    !!s.invitesPausedUntil && (s.invitesPausedUntil === 'infinity' || Date.parse(s.invitesPausedUntil) > Date.now());
  const orderOf = (uid) => {
    if (uid === world.self) return world.order;
    if (!world.orders) world.orders = {};
    if (!world.orders[uid]) world.orders[uid] = [];
    return world.orders[uid];
  };
  // The servers of a user in their rail order (servers joined since come last).
  const listOf = (uid) => {
    const order = orderOf(uid).filter((id) => world.servers.has(id) && isMember(world.servers.get(id), uid));
    for (const s of world.servers.values()) if (isMember(s, uid) && !order.includes(s.id)) order.push(s.id);
    return order;
  };
  const setOrder = (uid, order) => {
    if (uid === world.self) world.order = order;
    else orderOf(uid).splice(0, Infinity, ...order);
  };
  const notifyKey = (uid, serverId) => (uid === world.self ? serverId : `${uid}:${serverId}`);
  const rightsOf = (s, uid) => {
    if (s.ownerId === uid) return new Set(ALL_RIGHTS);
    const m = s.members.find((x) => x.id === uid);
    if (!m) return new Set();
    const out = new Set();
    for (const r of s.roles) if (r.isDefault || m.roleIds.includes(r.id)) for (const k of r.permissions) out.add(k);
    if (out.has('administrator')) return new Set(ALL_RIGHTS);
    return out;
  };
  // The highest role position of a member (the owner ranks above every role).
  const rankOf = (s, uid) => {
    if (s.ownerId === uid) return Infinity;
    const m = s.members.find((x) => x.id === uid);
    if (!m) return -1;
    return s.roles.filter((r) => m.roleIds.includes(r.id)).reduce((top, r) => Math.max(top, r.position), 0);
  };
  const requireRight = (s, uid, right) => {
    if (!rightsOf(s, uid).has(right)) throw new Error('Missing permission');
  };
  // Sockets of the server's members, and of one user.
  const pushServer = (s, event, data, extra = []) =>
    gateway.pushWhere((sock) => isMember(s, meOf(sock)) || extra.includes(meOf(sock)), event, data);
  const pushUser = (uid, event, data) => gateway.pushWhere((sock) => meOf(sock) === uid, event, data);
  // An invite's changes go to those who manage the server and to the one who made it.
  const pushInvite = (s, inv, event, data) =>
    gateway.pushWhere((sock) => {
      const uid = meOf(sock);
      return uid === inv.inviterId || (isMember(s, uid) && rightsOf(s, uid).has('manage_server'));
    }, event, data);

  const need = (payload, ...keys) => {
    for (const k of keys) {
      if (!payload || typeof payload[k] !== 'string') throw new Error(`${k} required`);
    }
  };
  const serverOf = (id) => {
    const s = world.servers.get(id);
    if (!s) throw new Error('Server not found');
    return s;
  };
  // A server the caller is a member of; another is not found for them.
  const ownServer = (id, socket) => {
    const s = serverOf(id);
    if (!isMember(s, meOf(socket))) throw new Error('Server not found');
    return s;
  };
  const channelOf = (server, id) => {
    const c = server.channels.find((x) => x.id === id);
    if (!c) throw new Error('Channel not found');
    return c;
  };
  const summary = (s, uid = world.self) => ({
    id: s.id,
    name: s.name,
    ownerId: s.ownerId,
    iconId: s.iconId,
    memberCount: counted(s).length,
    invitesPausedUntil: s.invitesPausedUntil,
    vanityCode: s.vanityCode,
    canInvite: uid === world.self || rightsOf(s, uid).has('create_invite'),
  });
  const page = (s, after, query, limit) => {
    const q = typeof query === 'string' ? query.toLowerCase() : '';
    const hits = s.members.filter((m) => !q || m.username.toLowerCase().includes(q) || m.displayName.toLowerCase().includes(q));
    const start = after ? Number(after) : 0;
    const size = Math.min(limit || PAGE, PAGE);
    const members = hits.slice(start, start + size);
    const next = start + size < hits.length ? String(start + size) : null;
    return {
      members,
      next,
      memberCount: counted(s).length,
      onlineCount: counted(s).filter((m) => m.status !== 'offline').length,
    };
  };
  // A member's rights in one channel: the server rights, then the channel's overwrites in three tiers (the
  // default role's, those of the member's other roles, those naming the member), each tier's denials first.
  const channelRightsOf = (s, c, uid) => {
    const rights = rightsOf(s, uid);
    if (s.ownerId === uid || rights.has('administrator')) return rights;
    const m = s.members.find((x) => x.id === uid);
    if (!m) return rights;
    const everyone = s.roles.find((r) => r.isDefault);
    const everyoneId = everyone ? everyone.id : null;
    const rows = c.permissionOverwrites || [];
    const tiers = [
      rows.filter((o) => o.targetType === 'role' && o.targetId === everyoneId),
      rows.filter((o) => o.targetType === 'role' && o.targetId !== everyoneId && (m.roleIds || []).includes(o.targetId)),
      rows.filter((o) => o.targetType === 'member' && o.targetId === uid),
    ];
    for (const tier of tiers) {
      for (const o of tier) if (o.effect === 'deny') rights.delete(o.permissionKey);
      for (const o of tier) if (o.effect === 'allow') rights.add(o.permissionKey);
    }
    return rights;
  };
  // A channel as one user receives it: with whether that user may ask the AI assistant there.
  // A call room's channel is locked to whoever is not among the room's people: they knock first.
  const channelFor = (s, c, uid) => ({
    ...c,
    canUseAi: channelRightsOf(s, c, uid).has('use_ai'),
    ...(c.callRoomId && state.mayEnterVoice && !state.mayEnterVoice(c.id, uid) ? { locked: true } : {}),
  });
  // A new channel goes to each member with that member's own flags.
  const pushChannelCreated = (s, c) => {
    for (const m of s.members) pushUser(m.id, 'channel:created', { ...channelFor(s, c, m.id), serverId: s.id });
  };
  const detail = (s, uid) => {
    const first = page(s, null, null, PAGE);
    return {
      id: s.id,
      name: s.name,
      ownerId: s.ownerId,
      iconId: s.iconId,
      channels: uid === undefined ? s.channels : s.channels.map((c) => channelFor(s, c, uid)),
      categories: s.categories,
      members: first.members,
      roles: s.roles,
      memberCount: first.memberCount,
      onlineCount: first.onlineCount,
      membersNext: first.next,
      presenceLive: s.presenceLive,
      invitesPausedUntil: s.invitesPausedUntil,
      vanityCode: s.vanityCode,
      callRooms: s.callRooms,
    };
  };
  // An event about a server goes to its members' sockets.
  const push = (event, data) => {
    const sid = data && (data.serverId || data.id);
    const s = typeof sid === 'string' ? world.servers.get(sid) : null;
    if (s) pushServer(s, event, data);
    else gateway.push(event, data);
  };
  // The rights checks of the demo world; the test world's user does what its tests script.
  const may = (s, socket, right) => {
    if (state.options.seed) requireRight(s, meOf(socket), right);
  };
  // A member record of a user: a signed-in account's own names, else the test world's "Demo".
  const memberRecord = (uid) => {
    const u = state.accounts && state.accounts.users.get(uid);
    if (!u) return { id: uid, username: 'demo', discriminator: '0001', displayName: 'Demo', roleIds: [], guest: false };
    return {
      id: u.id, username: u.username, discriminator: u.discriminator, displayName: u.displayName,
      avatarId: u.avatarId || null, status: 'online', roleIds: [], nickname: null, voiceMuted: false, guest: false,
    };
  };
  const places = (s) => ({
    serverId: s.id,
    categories: s.categories.map((c) => ({ id: c.id, position: c.position })),
    channels: s.channels.map((c) => ({ id: c.id, categoryId: c.categoryId || null, position: c.position })),
  });

  const h = (name, fn) => gateway.handle(name, fn);
  // Every change to a server goes into its audit log under the caller's name.
  const audit = (s, socket, action, extra) => writeAudit(world, s.id, meOf(socket), action, extra);

  h('server:list', (p, socket) => {
    const me = meOf(socket);
    return listOf(me).map((id) => summary(world.servers.get(id), me));
  });
  h('server:get', (p, socket) => {
    need(p, 'serverId');
    return detail(ownServer(p.serverId, socket), meOf(socket));
  });
  h('servers:reorder', (p, socket) => {
    const me = meOf(socket);
    const mine = listOf(me);
    const ids = Array.isArray(p && p.orderedServerIds) ? p.orderedServerIds.filter((x) => mine.includes(x)) : [];
    const seen = new Set();
    const order = [];
    for (const id of [...ids, ...mine]) {
      if (seen.has(id)) continue;
      seen.add(id);
      order.push(id);
    }
    setOrder(me, order);
    pushUser(me, 'servers:reordered', { orderedServerIds: order });
    return { orderedServerIds: order };
  });
  h('server:create', (p, socket) => {
    need(p, 'name');
    if ([...p.name].length > 100) throw new Error('Server name is too long');
    const me = meOf(socket);
    const self = memberRecord(me);
    const id = nextId();
    const s = {
      id,
      name: p.name,
      ownerId: me,
      iconId: null,
      categories: [],
      channels: [{ id: nextId(), name: 'general', type: 'text', conversationId: `conv-${id}`, isPrivate: false, position: 1, categoryId: null }],
      members: [self],
      roles: [{ id: nextId(), name: '@everyone', color: null, position: 0, isDefault: true, hoist: false, permissions: ['view_channel', 'send_messages'] }],
      presenceLive: true,
      invitesPausedUntil: null,
      vanityCode: null,
      callRooms: { showcase: false },
      bans: [],
    };
    for (const m of s.members) m.roleIds = withDefaultRole(s, m.roleIds);
    world.servers.set(id, s);
    orderOf(me).push(id);
    pushUser(me, 'server:created', summary(s, me));
    return summary(s, me);
  });
  h('server:rename', (p, socket) => {
    need(p, 'serverId', 'name');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_server');
    audit(s, socket, 'server_rename', { changes: { from: s.name, to: p.name } });
    s.name = p.name;
    push('server:updated', { id: s.id, name: s.name });
    return summary(s, meOf(socket));
  });
  h('server:icon:update', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_server');
    s.iconId = typeof p.mediaId === 'string' ? p.mediaId : null;
    push('server:updated', summary(s));
    return summary(s, meOf(socket));
  });
  // Leaving takes the member out; the server stays for the others ("server:member-left" to them).
  h('server:leave', (p, socket) => {
    need(p, 'serverId');
    const me = meOf(socket);
    const s = ownServer(p.serverId, socket);
    if (s.ownerId === me && me !== world.self) throw new Error('The owner cannot leave the server');
    s.members = s.members.filter((m) => m.id !== me);
    setOrder(me, orderOf(me).filter((id) => id !== s.id));
    pushServer(s, 'server:member-left', { serverId: s.id, userId: me }, [me]);
    return { serverId: p.serverId };
  });
  h('server:delete', (p, socket) => {
    need(p, 'serverId');
    const me = meOf(socket);
    const s = ownServer(p.serverId, socket);
    if (s.ownerId !== me && me !== world.self) throw new Error('Only the owner can delete the server');
    pushServer(s, 'server:deleted', { id: p.serverId });
    world.servers.delete(p.serverId);
    setOrder(me, orderOf(me).filter((id) => id !== p.serverId));
    return { id: p.serverId, serverId: p.serverId };
  });
  h('server:join', () => undefined);
  h('conversation:join', () => undefined);
  h('server:notify-settings:get', (p, socket) => {
    need(p, 'serverId');
    return world.notify.get(notifyKey(meOf(socket), p.serverId)) || { serverId: p.serverId, suppressEveryone: false, suppressRoles: false };
  });
  h('server:notify-settings:set', (p, socket) => {
    need(p, 'serverId');
    const me = meOf(socket);
    const key = notifyKey(me, p.serverId);
    const old = world.notify.get(key) || { serverId: p.serverId, suppressEveryone: false, suppressRoles: false };
    const next = { ...old };
    if (typeof p.suppressEveryone === 'boolean') next.suppressEveryone = p.suppressEveryone;
    if (typeof p.suppressRoles === 'boolean') next.suppressRoles = p.suppressRoles;
    world.notify.set(key, next);
    pushUser(me, 'server:notify-settings:updated', next);
    return next;
  });
  // ---- categories and channels
  h('category:create', (p, socket) => {
    need(p, 'serverId', 'name');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    const c = { id: nextId(), name: p.name, defaultKind: null, position: s.categories.length };
    s.categories.push(c);
    push('category:created', { ...c, serverId: s.id });
    return c;
  });
  h('category:update', (p, socket) => {
    need(p, 'serverId', 'categoryId', 'name');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    const c = s.categories.find((x) => x.id === p.categoryId);
    if (!c) throw new Error('Category not found');
    c.name = p.name;
    push('category:updated', { ...c, serverId: s.id });
    return c;
  });
  h('category:delete', (p, socket) => {
    need(p, 'serverId', 'categoryId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    s.categories = s.categories.filter((x) => x.id !== p.categoryId);
    for (const c of s.channels) if (c.categoryId === p.categoryId) c.categoryId = null;
    push('category:deleted', { serverId: s.id, categoryId: p.categoryId });
    return { serverId: s.id, categoryId: p.categoryId };
  });
  h('channel:create', (p, socket) => {
    need(p, 'serverId', 'name');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    const type = typeof p.type === 'string' ? p.type : 'text';
    const id = nextId();
    const c = {
      id,
      name: p.name,
      type,
      conversationId: type === 'voice' ? null : `conv-${id}`,
      isPrivate: false,
      position: s.channels.reduce((m, x) => Math.max(m, x.position), 0) + 1,
      categoryId: typeof p.categoryId === 'string' ? p.categoryId : null,
      createsRooms: type === 'voice' ? !!p.createsRooms : undefined,
    };
    s.channels.push(c);
    audit(s, socket, 'channel_create', { changes: { name: c.name, type: c.type } });
    pushChannelCreated(s, c);
    return channelFor(s, c, meOf(socket));
  });
  h('channel:rename', (p, socket) => {
    need(p, 'serverId', 'channelId', 'name');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    const c = channelOf(s, p.channelId);
    c.name = p.name;
    if (typeof p.topic === 'string') c.topic = p.topic || null;
    push('channel:updated', { ...c, serverId: s.id });
    return c;
  });
  // A temporary room opened from an entry channel: the caller's own room of that entry when one is open,
  // else a new voice channel beside the entry that the caller owns.
  h('voice:room:create', (p, socket) => {
    need(p, 'entryId');
    const me = meOf(socket);
    const s = [...world.servers.values()].find((x) => isMember(x, me) && x.channels.some((c) => c.id === p.entryId));
    if (!s) throw new Error('Unknown channel');
    const entry = channelOf(s, p.entryId);
    if (!entry.createsRooms) throw new Error('Not a room entry');
    const own = s.channels.find((c) => c.room && c.room.entryId === entry.id && c.room.ownerId === me);
    if (own) return { channelId: own.id, created: false, name: own.name };
    const id = nextId();
    const name = typeof p.name === 'string' && p.name.trim() ? p.name.trim().slice(0, 100) : entry.name;
    const c = {
      id,
      name,
      type: 'voice',
      conversationId: null,
      isPrivate: false,
      position: entry.position,
      categoryId: entry.categoryId || null,
      room: { entryId: entry.id, ownerId: me, userLimit: null },
    };
    s.channels.push(c);
    pushChannelCreated(s, c);
    return { channelId: id, created: true, name };
  });
  // A temporary room's name or member limit ("userLimit": null clears the limit).
  h('room:update', (p, socket) => {
    need(p, 'serverId', 'channelId');
    const s = ownServer(p.serverId, socket);
    const c = channelOf(s, p.channelId);
    if (!c.room) throw new Error('Not a room');
    if (typeof p.name === 'string') c.name = p.name;
    if ('userLimit' in p) c.room = { ...c.room, userLimit: typeof p.userLimit === 'number' ? p.userLimit : null };
    push('channel:updated', { ...c, serverId: s.id });
    return c;
  });
  h('channel:delete', (p, socket) => {
    need(p, 'serverId', 'channelId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    channelOf(s, p.channelId);
    s.channels = s.channels.filter((x) => x.id !== p.channelId);
    push('channel:deleted', { id: p.channelId, serverId: s.id });
    return { id: p.channelId, serverId: s.id };
  });
  // One channel's settings: each answers the changed channel and pushes "channel:updated".
  const updated = (s, c) => {
    push('channel:updated', { ...c, serverId: s.id });
    return c;
  };
  h('channel:permissions:set', (p, socket) => {
    need(p, 'serverId', 'channelId');
    if (!Array.isArray(p.overwrites)) throw new Error('overwrites required');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_roles');
    const c = channelOf(s, p.channelId);
    c.permissionOverwrites = p.overwrites.map((o) => ({ channelId: c.id, ...o }));
    updated(s, c);
    return { overwrites: c.permissionOverwrites };
  });
  h('channel:privacy:set', (p, socket) => {
    need(p, 'serverId', 'channelId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    const c = channelOf(s, p.channelId);
    c.isPrivate = !!p.isPrivate;
    const everyone = s.roles.find((r) => r.isDefault);
    const rest = (c.permissionOverwrites || []).filter(
      (o) => !(everyone && o.targetType === 'role' && o.targetId === everyone.id && o.permissionKey === 'view_channel'),
    );
    if (c.isPrivate && everyone) {
      rest.push({ channelId: c.id, targetType: 'role', targetId: everyone.id, permissionKey: 'view_channel', effect: 'deny' });
      // Nobody else may see it yet: the one who made it private keeps access.
      if (!rest.some((o) => o.permissionKey === 'view_channel' && o.effect === 'allow')) {
        rest.push({ channelId: c.id, targetType: 'member', targetId: meOf(socket), permissionKey: 'view_channel', effect: 'allow' });
      }
    }
    c.permissionOverwrites = rest;
    return updated(s, c);
  });
  h('channel:visibility:set', (p, socket) => {
    need(p, 'serverId', 'channelId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    const c = channelOf(s, p.channelId);
    if (typeof p.showToAll === 'boolean') c.showToAll = p.showToAll;
    if (typeof p.showMembers === 'boolean') c.showMembers = p.showMembers;
    return updated(s, c);
  });
  h('channel:rooms:set', (p, socket) => {
    need(p, 'serverId', 'channelId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    const c = channelOf(s, p.channelId);
    c.createsRooms = !!p.on;
    return updated(s, c);
  });
  h('channel:reactions:set', (p, socket) => {
    need(p, 'serverId', 'channelId', 'mode');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    const c = channelOf(s, p.channelId);
    c.reactions = { mode: p.mode, selected: p.mode === 'selected' && Array.isArray(p.selected) ? p.selected : [] };
    return updated(s, c);
  });
  // Joining by invite: "JOINME" joins a server of someone else; any other code is unknown.
  h('invite:join', (p, socket) => {
    need(p, 'code');
    const inv = (world.invites || {})[p.code];
    if (inv && world.servers.has(inv.serverId)) return joinByInvite(inv, meOf(socket));
    if (p.code !== 'JOINME') throw new Error('invite_unknown');
    const id = nextId();
    const general = nextId();
    const me = meOf(socket);
    const s = {
      id,
      name: 'Joined place',
      ownerId: '1001',
      iconId: null,
      categories: [],
      channels: [{ id: general, name: 'general', type: 'text', conversationId: `conv-${id}`, isPrivate: false, position: 1, categoryId: null }],
      members: [memberRecord(me)],
      roles: [{ id: nextId(), name: '@everyone', color: null, position: 0, isDefault: true, hoist: false, permissions: ['view_channel', 'send_messages'] }],
      presenceLive: true,
      invitesPausedUntil: null,
      vanityCode: null,
      callRooms: { showcase: false },
    };
    for (const m of s.members) m.roleIds = withDefaultRole(s, m.roleIds);
    world.servers.set(id, s);
    orderOf(me).push(id);
    return { id, name: s.name, ownerId: s.ownerId, iconId: null, landingChannelId: general };
  });
  // What a user sees of an invite before accepting it: the server, its counts and whether the user is in it.
  h('invite:resolve', (p, socket) => {
    need(p, 'code');
    const me = meOf(socket);
    const inv = (world.invites || {})[p.code];
    if (p.code === 'JOINME' && !inv) {
      return { code: p.code, url: `talemo://invite/${p.code}`, server: { id: 'joinme', name: 'Joined place', iconId: null }, memberCount: 1, onlineCount: 1, isMember: false };
    }
    if (!inv || !world.servers.has(inv.serverId)) throw new Error('invite_unknown');
    if (inv.expiresAt && Date.parse(inv.expiresAt) <= Date.now()) throw new Error('invite_unknown');
    const s = world.servers.get(inv.serverId);
    const members = counted(s);
    const channel = inv.channelId && s.channels.find((c) => c.id === inv.channelId);
    const inviter = inv.inviterId && s.members.find((m) => m.id === inv.inviterId);
    const roles = (inv.roleIds || []).map((id) => s.roles.find((r) => r.id === id)).filter(Boolean);
    return {
      code: inv.code,
      url: `talemo://invite/${inv.code}`,
      kind: inv.kind || 'normal',
      server: { id: s.id, name: s.name, iconId: s.iconId || null },
      ...(channel ? { channel: { id: channel.id, name: channel.name, type: channel.type } } : {}),
      ...(inviter ? { inviter: userOfMember(inviter) } : {}),
      memberCount: members.length,
      onlineCount: members.filter((m) => m.status && m.status !== 'offline').length,
      ...(inv.expiresAt ? { expiresAt: inv.expiresAt } : {}),
      temporary: !!inv.temporary,
      guest: !!inv.guest,
      paused: invitesPaused(s),
      roles: roles.map((r) => ({ id: r.id, name: r.name, color: r.color || null })),
      isMember: isMember(s, me),
    };
  });
  // Call rooms (lib/call_rooms.js), seated in voice channels of these servers.
  const callRooms = registerCallRooms({
    world: () => world, h, need, meOf, pushUser, pushServer, pushChannelCreated, memberRecord, isMember, withDefaultRole, state,
  });
  // A user who leaves the voice channel a call room seats is no longer among its people (lib/voice.js).
  state.leftVoiceChannel = (channelId, uid) => {
    callRooms.leftVoiceChannel(channelId, uid);
    dropVisitors(uid, { guest: (s) => s.channels.some((c) => c.id === channelId) });
  };
  state.mayEnterVoice = callRooms.mayEnterVoice;
  // Joining a server through one of its invites: the new member is announced to the others.
  const joinByInvite = (inv, me) => {
    const s = world.servers.get(inv.serverId);
    if (inv.expiresAt && Date.parse(inv.expiresAt) <= Date.now()) throw new Error('invite_unknown');
    if ((s.bans || []).some((b) => b.userId === me)) throw new Error('invite_banned');
    if (!isMember(s, me) && invitesPaused(s)) throw new Error('invite_paused');
    if (inv.maxUses && inv.uses >= inv.maxUses) throw new Error('invite_limit_reached');
    // A guest invite opens its voice channel to the one who comes, as a guest of the server; the roles of an
    // invite are given only to full members.
    const voice = inv.guest && s.channels.find((c) => c.id === inv.channelId && c.type === 'voice');
    if (!isMember(s, me)) {
      const roleIds = voice ? [] : (inv.roleIds || []).filter((id) => s.roles.some((r) => r.id === id));
      const m = { ...memberRecord(me), roleIds: withDefaultRole(s, roleIds) };
      if (voice) m.guest = true;
      if (!s.visitors) s.visitors = {};
      if (voice || inv.temporary) s.visitors[me] = voice ? 'guest' : 'temporary';
      else delete s.visitors[me];
      s.members.push(m);
      orderOf(me).push(s.id);
      inv.uses += 1;
      if (!s.joinMethods) s.joinMethods = {};
      s.joinMethods[me] = { source: 'invite', code: inv.code, inviterId: inv.inviterId, joinedAt: new Date().toISOString() };
      pushServer(s, 'server:member-joined', { serverId: s.id, ...m });
    }
    const landing = s.channels.find((c) => c.type === 'text');
    return {
      id: s.id, name: s.name, ownerId: s.ownerId, iconId: s.iconId,
      landingChannelId: (!voice && inv.channelId) || (landing && landing.id) || null,
      guestChannelId: voice ? voice.id : null,
    };
  };
  // A guest invite as the page that hands out its guests' codes sees it: the invite's server and voice
  // channel, or why nobody comes by it now; none for a code that is no live guest invite.
  state.guestInvitePlace = (code) => {
    const inv = (world.invites || {})[code];
    const s = inv && inv.guest && world.servers.get(inv.serverId);
    const voice = s && s.channels.find((c) => c.id === inv.channelId && c.type === 'voice');
    if (!voice || (inv.expiresAt && Date.parse(inv.expiresAt) <= Date.now())) return null;
    if (invitesPaused(s)) return { refusal: 'invite_paused' };
    if (inv.maxUses && inv.uses >= inv.maxUses) return { refusal: 'invite_limit_reached' };
    return { code: inv.code, serverId: s.id, serverName: s.name, channelId: voice.id, channelName: voice.name };
  };
  // The guest account of a guest invite becomes a guest member of the invite's server, as `invite:join` makes
  // one; throws the invite's refusal.
  state.joinGuestInvite = (code, uid) => {
    const place = state.guestInvitePlace(code);
    if (!place || place.refusal) throw new Error(place ? place.refusal : 'invite_unknown');
    joinByInvite(world.invites[code], uid);
    return place;
  };
  // Temporary members go when their last connection does, guests of a voice channel also when they leave
  // it; the server's audit log keeps each removal, the server's members are told.
  const dropVisitor = (s, uid, action) => {
    delete s.visitors[uid];
    if (!s.members.some((x) => x.id === uid)) return;
    removeMember(s, uid, 'server:member-left');
    writeAudit(world, s.id, null, action, { targetId: uid });
  };
  const dropVisitors = (uid, which) => {
    for (const s of world.servers.values()) {
      const kind = s.visitors && s.visitors[uid];
      if (kind === 'temporary' && which.temporary) dropVisitor(s, uid, 'temporary_kick');
      else if (kind === 'guest' && which.guest && which.guest(s)) dropVisitor(s, uid, 'guest_remove');
    }
  };
  gateway.io.on('connection', (socket) => {
    socket.on('disconnect', () => {
      const uid = meOf(socket);
      // Another connection of the same account keeps its places.
      setImmediate(() => {
        if ([...gateway.io.sockets.sockets.values()].some((x) => x.connected && meOf(x) === uid)) return;
        dropVisitors(uid, { temporary: true, guest: () => true });
      });
    });
  });
  h('channels:reorder', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    const ids = Array.isArray(p.orderedChannelIds) ? p.orderedChannelIds : [];
    const listed = ids.map((id) => s.channels.find((c) => c.id === id)).filter(Boolean);
    const positions = listed.map((c) => c.position).sort((a, b) => a - b);
    listed.forEach((c, k) => {
      c.position = positions[k];
    });
    const channels = listed.map((c) => ({ id: c.id, position: c.position }));
    push('channel:reordered', { serverId: s.id, channels });
    return { channels };
  });
  // The complete layout of the server: every group, every channel that is not a temporary room, once.
  h('channels:arrange', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_channels');
    if (!Array.isArray(p.layout)) throw new Error('layout required');
    const seen = new Set();
    const known = new Set(s.categories.map((c) => c.id));
    let position = 0;
    const next = new Map();
    let categoryPosition = 0;
    const categoryPlaces = new Map();
    for (const group of p.layout) {
      const cat = group && group.categoryId;
      if (cat !== null && !known.has(cat)) throw new Error('Unknown category');
      if (cat !== null) categoryPlaces.set(cat, categoryPosition++);
      for (const id of Array.isArray(group.channelIds) ? group.channelIds : []) {
        const c = s.channels.find((x) => x.id === id);
        if (!c || c.room) throw new Error('Unknown channel');
        if (seen.has(id)) throw new Error('Channel listed twice');
        seen.add(id);
        next.set(id, { categoryId: cat, position: ++position });
      }
    }
    if (seen.size !== s.channels.filter((c) => !c.room).length) throw new Error('Layout must list every channel');
    for (const c of s.categories) if (categoryPlaces.has(c.id)) c.position = categoryPlaces.get(c.id);
    for (const c of s.channels) {
      const place = next.get(c.id);
      if (place) Object.assign(c, place);
      if (c.room && c.room.entryId && next.has(c.room.entryId)) c.categoryId = next.get(c.room.entryId).categoryId;
    }
    const answer = places(s);
    push('channels:arranged', answer);
    return answer;
  });

  // ---- members and roles
  // A member as `viewer` sees them: offline when their privacy (lib/privacy.js) hides their presence.
  const shownTo = (m, viewer) => {
    if (!state.presenceFor || !m.status) return m;
    const status = state.presenceFor(m.id, viewer, m.status);
    return status === m.status ? m : { ...m, status };
  };
  h('server:members', (p, socket) => {
    need(p, 'serverId');
    const answer = page(ownServer(p.serverId, socket), p.after, p.query, p.limit);
    return { ...answer, members: answer.members.map((m) => shownTo(m, meOf(socket))) };
  });
  h('server:member-lookup', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    const ids = new Set(Array.isArray(p.userIds) ? p.userIds : []);
    return { members: s.members.filter((m) => ids.has(m.id)) };
  });
  h('presence:query', (p, socket) => {
    const ids = new Set(Array.isArray(p && p.userIds) ? p.userIds : []);
    const statuses = {};
    const me = meOf(socket);
    for (const s of world.servers.values()) for (const m of s.members) if (ids.has(m.id)) statuses[m.id] = shownTo(m, me).status || 'offline';
    return { statuses };
  });
  h('member:voice-mute:set', (p, socket) => {
    need(p, 'serverId', 'userId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'mute_members');
    const m = s.members.find((x) => x.id === p.userId);
    if (!m) throw new Error('non-member of this server');
    m.voiceMuted = p.muted === true;
    push('server:voice-mute', { serverId: s.id, userId: m.id, voiceMuted: m.voiceMuted });
    if (state.voiceServerMute) state.voiceServerMute(s, m.id, m.voiceMuted);
    return { serverId: s.id, userId: m.id, voiceMuted: m.voiceMuted };
  });
  h('role:duplicate', (p, socket) => {
    need(p, 'serverId', 'roleId', 'name');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_roles');
    const from = s.roles.find((r) => r.id === p.roleId);
    if (!from) throw new Error('Role not found');
    const copy = { ...from, id: nextId(), name: p.name, isDefault: false, position: from.position + 1 };
    for (const r of s.roles) if (r.position > from.position) r.position += 1;
    s.roles.push(copy);
    const overwrites = [];
    for (const c of s.channels) {
      for (const o of c.permissionOverwrites || []) {
        if (o.targetType === 'role' && o.targetId === from.id) overwrites.push({ ...o, targetId: copy.id });
      }
    }
    push('role:created', { ...copy, serverId: s.id });
    return { role: copy, roles: s.roles.map((r) => ({ id: r.id, position: r.position })), overwrites };
  });

  // ---- roles, members, bans, invites and voice moves. Each change is pushed to the server's members (the
  // sockets of a second signed-in account see it live); the one acted on hears of it too.
  const roleOf = (s, roleId) => {
    const r = s.roles.find((x) => x.id === roleId);
    if (!r) throw new Error('Role not found');
    return r;
  };
  const memberIn = (s, uid) => {
    const m = s.members.find((x) => x.id === uid);
    if (!m) throw new Error('non-member of this server');
    return m;
  };
  // A role the caller may change: below their highest role (the owner may change any).
  const belowBy = (s, uid, r) => {
    if (!state.options.seed) return;
    if (s.ownerId !== uid && r.position >= rankOf(s, uid)) throw new Error('Cannot edit a role at or above your highest role');
  };
  const belowMe = (s, socket, r) => belowBy(s, meOf(socket), r);
  // A member the caller may act on: not the owner, and ranked below the caller.
  const actOn = (s, socket, uid) => {
    if (!state.options.seed) return;
    const me = meOf(socket);
    if (uid === s.ownerId) throw new Error('You cannot act on the server owner');
    if (s.ownerId !== me && rankOf(s, uid) >= rankOf(s, me)) throw new Error('Cannot act on a member with an equal or higher role');
  };
  // Granting rights one does not hold is refused.
  const grantable = (s, socket, permissions) => {
    if (!state.options.seed || !Array.isArray(permissions)) return;
    const mine = rightsOf(s, meOf(socket));
    if (permissions.some((k) => !mine.has(k))) throw new Error('You cannot grant permissions you do not have');
  };
  const rolePositions = (s) => s.roles.map((r) => ({ id: r.id, position: r.position }));
  const userOfMember = (m) => ({
    id: m.id, username: m.username, discriminator: m.discriminator || '0000', displayName: m.displayName,
    avatarId: m.avatarId || null, status: m.status || null,
  });

  h('role:create', (p, socket) => {
    need(p, 'serverId', 'name');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_roles');
    grantable(s, socket, p.permissions);
    // A new role starts at the bottom, just above the default role, where every manager of roles may move it.
    const position = 1;
    for (const x of s.roles) if (!x.isDefault && x.position >= position) x.position += 1;
    const r = {
      id: nextId(),
      name: p.name,
      color: typeof p.color === 'string' && p.color ? p.color : null,
      position,
      isDefault: false,
      hoist: false,
      permissions: Array.isArray(p.permissions) ? p.permissions : ['view_channel', 'send_messages'],
    };
    s.roles.push(r);
    audit(s, socket, 'role_create', { changes: { name: r.name } });
    push('role:created', { ...r, serverId: s.id });
    push('role:reordered', { serverId: s.id, roles: rolePositions(s) });
    return r;
  });
  const applyRoleChange = (s, socket, r, change) => {
    belowMe(s, socket, r);
    if ('permissions' in change) grantable(s, socket, change.permissions);
    if (typeof change.name === 'string' && !r.isDefault) r.name = change.name;
    if ('color' in change) r.color = typeof change.color === 'string' && change.color ? change.color : null;
    if (typeof change.hoist === 'boolean' && !r.isDefault) r.hoist = change.hoist;
    if (Array.isArray(change.permissions)) r.permissions = change.permissions.filter((k) => typeof k === 'string');
  };
  h('role:update', (p, socket) => {
    need(p, 'serverId', 'roleId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_roles');
    const r = roleOf(s, p.roleId);
    applyRoleChange(s, socket, r, p);
    push('role:updated', { ...r, serverId: s.id });
    return r;
  });
  // Several roles at once, all or nothing.
  h('roles:update', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_roles');
    if (!Array.isArray(p.updates)) throw new Error('updates required');
    const before = JSON.parse(JSON.stringify(s.roles));
    try {
      for (const u of p.updates) applyRoleChange(s, socket, roleOf(s, u && u.roleId), u);
    } catch (e) {
      s.roles = before;
      throw e;
    }
    const changed = p.updates.map((u) => roleOf(s, u.roleId));
    for (const r of changed) push('role:updated', { ...r, serverId: s.id });
    return changed;
  });
  h('role:delete', (p, socket) => {
    need(p, 'serverId', 'roleId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_roles');
    const r = roleOf(s, p.roleId);
    if (r.isDefault) throw new Error('The default role cannot be deleted');
    belowMe(s, socket, r);
    s.roles = s.roles.filter((x) => x.id !== r.id);
    for (const m of s.members) m.roleIds = m.roleIds.filter((id) => id !== r.id);
    for (const c of s.channels) {
      if (c.permissionOverwrites) c.permissionOverwrites = c.permissionOverwrites.filter((o) => !(o.targetType === 'role' && o.targetId === r.id));
    }
    audit(s, socket, 'role_delete', { changes: { name: r.name } });
    push('role:deleted', { serverId: s.id, roleId: r.id });
    return { serverId: s.id, roleId: r.id };
  });
  // The new order of the roles, highest first; the default role stays at the bottom.
  h('roles:reorder', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_roles');
    const ids = Array.isArray(p.orderedRoleIds) ? p.orderedRoleIds : [];
    const listed = ids.map((id) => roleOf(s, id)).filter((r) => !r.isDefault);
    for (const r of listed) belowMe(s, socket, r);
    const rest = s.roles.filter((r) => !r.isDefault && !listed.includes(r)).sort((a, b) => b.position - a.position);
    const ordered = [...listed, ...rest];
    ordered.forEach((r, k) => {
      r.position = ordered.length - k;
    });
    const roles = rolePositions(s);
    push('role:reordered', { serverId: s.id, roles });
    return { roles };
  });
  // The roles of a member set by `actorId` with the rights checks of the demo world (the right to manage
  // roles, every changed role below the actor's highest), pushed to the server's members. A null actor is
  // the backend itself taking back what it gave: no checks.
  const setMemberRoles = (s, actorId, userId, roleIds) => {
    if (actorId !== null && state.options.seed) requireRight(s, actorId, 'manage_roles');
    const m = memberIn(s, userId);
    const ids = Array.isArray(roleIds) ? roleIds : [];
    for (const id of ids) {
      const r = s.roles.find((x) => x.id === id);
      if (!r) throw new Error('Cannot assign a role from another server');
    }
    // The roles that change must all rank below the caller.
    const changedIds = [...ids.filter((id) => !m.roleIds.includes(id)), ...m.roleIds.filter((id) => !ids.includes(id))];
    if (actorId !== null) for (const id of changedIds) if (!roleOf(s, id).isDefault) belowBy(s, actorId, roleOf(s, id));
    m.roleIds = withDefaultRole(s, ids);
    const out = { serverId: s.id, userId: m.id, roleIds: m.roleIds };
    push('member:roles-updated', out);
    return out;
  };
  h('member:roles:set', (p, socket) => {
    need(p, 'serverId', 'userId');
    const s = ownServer(p.serverId, socket);
    return setMemberRoles(s, meOf(socket), p.userId, p.roleIds);
  });
  h('member:nickname:set', (p, socket) => {
    need(p, 'serverId', 'userId');
    const s = ownServer(p.serverId, socket);
    if (p.userId !== meOf(socket)) {
      may(s, socket, 'manage_nicknames');
      actOn(s, socket, p.userId);
    }
    const m = memberIn(s, p.userId);
    const nick = typeof p.nickname === 'string' && p.nickname.trim() ? p.nickname.trim() : null;
    if (nick && [...nick].length > 32) throw new Error('Nickname is too long');
    m.nickname = nick;
    const out = { serverId: s.id, userId: m.id, nickname: m.nickname };
    push('server:member-updated', { ...out, displayName: m.displayName, username: m.username });
    return out;
  });
  const removeMember = (s, uid, event, extra = {}) => {
    const m = memberIn(s, uid);
    const data = { serverId: s.id, userId: uid, ...extra };
    // The one removed hears it as well, so their client drops the server at once.
    pushServer(s, event, data);
    s.members = s.members.filter((x) => x !== m);
    setOrder(uid, orderOf(uid).filter((id) => id !== s.id));
    return m;
  };
  h('server:member:kick', (p, socket) => {
    need(p, 'serverId', 'userId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'kick_members');
    actOn(s, socket, p.userId);
    removeMember(s, p.userId, 'server:member-left', { kicked: true });
    audit(s, socket, 'member_kick', { targetId: p.userId });
    return { serverId: s.id, userId: p.userId };
  });
  h('server:member:ban', (p, socket) => {
    need(p, 'serverId', 'userId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'ban_members');
    actOn(s, socket, p.userId);
    const m = s.members.find((x) => x.id === p.userId);
    if (m) removeMember(s, p.userId, 'server:member-banned');
    else pushServer(s, 'server:member-banned', { serverId: s.id, userId: p.userId });
    if (!s.bans) s.bans = [];
    s.bans = s.bans.filter((b) => b.userId !== p.userId);
    s.bans.push({
      userId: p.userId,
      user: m ? userOfMember(m) : undefined,
      reason: typeof p.reason === 'string' && p.reason ? p.reason : null,
      bannedBy: meOf(socket),
      createdAt: new Date().toISOString(),
    });
    audit(s, socket, 'member_ban', { targetId: p.userId, reason: typeof p.reason === 'string' && p.reason ? p.reason : null });
    return { serverId: s.id, userId: p.userId };
  });
  h('server:member:unban', (p, socket) => {
    need(p, 'serverId', 'userId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'ban_members');
    if (!(s.bans || []).some((b) => b.userId === p.userId)) throw new Error('User is not banned');
    s.bans = s.bans.filter((b) => b.userId !== p.userId);
    pushServer(s, 'server:member-unbanned', { serverId: s.id, userId: p.userId });
    audit(s, socket, 'member_unban', { targetId: p.userId });
    return { serverId: s.id, userId: p.userId };
  });
  const userById = (uid) => {
    const u = state.accounts && state.accounts.users.get(uid);
    if (u) return { id: u.id, username: u.username, discriminator: u.discriminator, displayName: u.displayName, avatarId: u.avatarId || null };
    const known = state.people && state.people.get(uid);
    if (known) return { id: known.id, username: known.username, discriminator: known.discriminator || '0000', displayName: known.displayName, avatarId: known.avatarId || null };
    return { id: uid, username: `user${uid}`, discriminator: '0000', displayName: `User ${uid}` };
  };
  // The server's audit log, newest first, a page at a time ("before" is the previous page's "next").
  h('audit:list', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_server');
    return auditPage((world.audit || {})[s.id], p, userById);
  });
  h('server:bans:list', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'ban_members');
    return (s.bans || []).map((b) => ({
      serverId: s.id,
      user: b.user || userById(b.userId),
      reason: b.reason || null,
      bannedBy: b.bannedBy || null,
      createdAt: b.createdAt,
    }));
  });
  // The name of the channel an invite lands in, while the channel is there.
  const channelNameOf = (inv) => {
    const s = world.servers.get(inv.serverId);
    const c = s && inv.channelId && s.channels.find((x) => x.id === inv.channelId);
    return c ? { channelName: c.name } : {};
  };
  const inviteView = (inv) => ({
    code: inv.code,
    url: `${siteBaseOf(state)}/invite/${inv.code}`,
    kind: inv.kind || 'normal',
    serverId: inv.serverId,
    channelId: inv.channelId || null,
    ...channelNameOf(inv),
    inviter: userById(inv.inviterId),
    uses: inv.uses,
    ...(inv.maxUses ? { maxUses: inv.maxUses } : {}),
    ...(inv.maxAgeSeconds ? { maxAgeSeconds: inv.maxAgeSeconds, expiresAt: inv.expiresAt } : {}),
    createdAt: inv.createdAt,
    temporary: !!inv.temporary,
    guest: !!inv.guest,
    roleIds: inv.roleIds || [],
    targetCount: (inv.targetUserIds || []).length,
  });
  h('invite:create', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'create_invite');
    if (s.invitesPausedUntil && Date.parse(s.invitesPausedUntil) > Date.now()) throw new Error('invite_paused');
    if (!world.invites) world.invites = {};
    const me = meOf(socket);
    const roleIds = Array.isArray(p.roleIds) ? p.roleIds.filter((id) => s.roles.some((r) => r.id === id && !r.isDefault)) : [];
    if (p.reuse) {
      // Only a plain invite of this inviter made with the same settings, still valid, is handed out again.
      const wantedHours = typeof p.expiresInHours === 'number' && p.expiresInHours > 0 ? p.expiresInHours : null;
      const wantedAge = wantedHours ? Math.round(wantedHours * 3600) : null;
      const wantedUses = Number.isInteger(p.maxUses) && p.maxUses > 0 ? p.maxUses : null;
      const wantedChannel = typeof p.channelId === 'string' ? p.channelId : null;
      const old = Object.values(world.invites).find((i) =>
        i.serverId === s.id && i.inviterId === me && (i.kind || 'normal') === 'normal' &&
        (i.channelId || null) === wantedChannel && (i.maxUses || null) === wantedUses &&
        (i.maxAgeSeconds || null) === wantedAge && !i.temporary && !i.guest &&
        (i.roleIds || []).length === 0 && roleIds.length === 0 &&
        (i.targetUserIds || []).length === 0 && !(Array.isArray(p.targetUserIds) && p.targetUserIds.length) &&
        !p.temporary && !p.guest && !(i.expiresAt && Date.parse(i.expiresAt) <= Date.now()) &&
        !(i.maxUses && i.uses >= i.maxUses));
      if (old) return inviteView(old);
    }
    if (roleIds.length > 0 && s.ownerId !== me && !rightsOf(s, me).has('manage_roles')) throw new Error('invite_role_elevated');
    // Letters and digits only: a code with "_" or an edge "-" is no invite code to a client.
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
    let code;
    do {
      code = Array.from(require('crypto').randomBytes(8), (b) => alphabet[b % alphabet.length]).join('');
    } while (world.invites[code]);
    const hours = typeof p.expiresInHours === 'number' && p.expiresInHours > 0 ? p.expiresInHours : null;
    const inv = {
      code,
      serverId: s.id,
      channelId: typeof p.channelId === 'string' ? p.channelId : null,
      inviterId: me,
      uses: 0,
      maxUses: Number.isInteger(p.maxUses) && p.maxUses > 0 ? p.maxUses : null,
      maxAgeSeconds: hours ? Math.round(hours * 3600) : null,
      expiresAt: hours ? new Date(Date.now() + hours * 3600000).toISOString() : null,
      createdAt: new Date().toISOString(),
      temporary: !!p.temporary,
      guest: !!p.guest,
      roleIds,
      targetUserIds: Array.isArray(p.targetUserIds) ? p.targetUserIds : [],
    };
    world.invites[code] = inv;
    audit(s, socket, 'invite_create', { changes: { code } });
    pushInvite(s, inv, 'invite:created', inviteView(inv));
    return inviteView(inv);
  });
  h('invite:list', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    return Object.values(world.invites || {}).filter((i) => i.serverId === s.id).map(inviteView);
  });
  h('invite:revoke', (p, socket) => {
    need(p, 'code');
    const inv = (world.invites || {})[p.code];
    if (!inv) throw new Error('invite_unknown');
    const s = ownServer(inv.serverId, socket);
    if (inv.inviterId !== meOf(socket)) may(s, socket, 'manage_server');
    delete world.invites[p.code];
    audit(s, socket, 'invite_delete', { changes: { code: inv.code } });
    pushInvite(s, inv, 'invite:deleted', { serverId: s.id, code: inv.code });
    return undefined;
  });
  // Changing an invite's lifetime, use limit or roles: an absent key keeps the setting, null removes it.
  h('invite:update', (p, socket) => {
    need(p, 'serverId', 'code');
    const s = ownServer(p.serverId, socket);
    const inv = (world.invites || {})[p.code];
    if (!inv || inv.serverId !== s.id) throw new Error('invite_unknown');
    if (inv.inviterId !== meOf(socket)) may(s, socket, 'manage_server');
    if ('maxUses' in p) inv.maxUses = Number.isInteger(p.maxUses) && p.maxUses > 0 ? p.maxUses : null;
    if ('expiresInHours' in p) {
      const hours = typeof p.expiresInHours === 'number' && p.expiresInHours > 0 ? p.expiresInHours : null;
      inv.maxAgeSeconds = hours ? Math.round(hours * 3600) : null;
      inv.expiresAt = hours ? new Date(Date.now() + hours * 3600000).toISOString() : null;
    }
    if (Array.isArray(p.roleIds)) inv.roleIds = p.roleIds.filter((id) => s.roles.some((r) => r.id === id));
    audit(s, socket, 'invite_update', { changes: { code: inv.code } });
    pushInvite(s, inv, 'invite:created', inviteView(inv));
    return inviteView(inv);
  });
  // Who came in through an invite, newest first.
  h('invite:uses', (p, socket) => {
    need(p, 'serverId', 'code');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_server');
    return Object.entries(s.joinMethods || {})
      .filter(([, how]) => how.code === p.code)
      .sort((a, b) => String(b[1].joinedAt).localeCompare(String(a[1].joinedAt)))
      .map(([uid, how]) => ({ user: userById(uid), usedAt: how.joinedAt, source: how.source }));
  });
  // Pausing the server's invites (until further notice) and taking the pause back.
  h('server:invites-pause', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_server');
    s.invitesPausedUntil = p.paused === true ? 'infinity' : null;
    push('server:updated', { id: s.id, invitesPausedUntil: s.invitesPausedUntil });
    return { invitesPausedUntil: s.invitesPausedUntil };
  });
  // The server's vanity code: 3 to 32 lower-case letters, digits and "-", unique; null removes it.
  h('server:vanity:set', (p, socket) => {
    need(p, 'serverId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_server');
    const was = s.vanityCode;
    if (p.code === null || p.code === '') {
      if (s.vanityCode && world.invites) delete world.invites[s.vanityCode];
      s.vanityCode = null;
    } else {
      const code = typeof p.code === 'string' ? p.code.trim().toLowerCase() : '';
      if (!/^[a-z0-9](?:[a-z0-9-]{1,30}[a-z0-9])$/.test(code)) throw new Error('vanity_invalid');
      const taken = [...world.servers.values()].some((o) => o.id !== s.id && o.vanityCode === code) ||
        Object.values(world.invites || {}).some((i) => i.code.toLowerCase() === code && i.code !== s.vanityCode);
      if (taken) throw new Error('vanity_taken');
      if (!world.invites) world.invites = {};
      const old = s.vanityCode && world.invites[s.vanityCode];
      if (s.vanityCode) delete world.invites[s.vanityCode];
      world.invites[code] = {
        ...(old || { serverId: s.id, channelId: null, inviterId: s.ownerId, uses: 0, maxUses: null, maxAgeSeconds: null, expiresAt: null, createdAt: new Date().toISOString(), temporary: false, guest: false, roleIds: [], targetUserIds: [] }),
        code,
        kind: 'vanity',
      };
      s.vanityCode = code;
    }
    audit(s, socket, 'vanity_update', { changes: { from: was || null, to: s.vanityCode || null } });
    push('server:updated', { id: s.id, vanityCode: s.vanityCode });
    return { vanityCode: s.vanityCode };
  });
  // How a member came into the server, told only to those who manage it. Members without a record (the
  // owner, seeded members) joined with the server itself or in ways the demo does not keep.
  h('member:join-method', (p, socket) => {
    need(p, 'serverId', 'userId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'manage_server');
    const m = memberIn(s, p.userId);
    const how = (s.joinMethods || {})[m.id] || { source: s.ownerId === m.id ? 'auto' : 'unknown' };
    const inviter = how.inviterId && s.members.find((x) => x.id === how.inviterId);
    return {
      serverId: s.id,
      userId: m.id,
      source: how.source,
      ...(how.code ? { code: how.code } : {}),
      ...(inviter ? { inviter: userOfMember(inviter) } : {}),
      ...(how.joinedAt ? { joinedAt: how.joinedAt } : {}),
    };
  });
  // Moving a member between voice channels of the server.
  h('voice:move', (p, socket) => {
    need(p, 'serverId', 'userId', 'channelId');
    const s = ownServer(p.serverId, socket);
    may(s, socket, 'move_members');
    memberIn(s, p.userId);
    const c = channelOf(s, p.channelId);
    if (c.type !== 'voice') throw new Error('Not a voice channel');
    const actor = meOf(socket);
    if (p.userId !== actor && state.options.seed) {
      if (s.ownerId === p.userId) throw new Error('Cannot move the server owner');
      if (s.ownerId !== actor && rankOf(s, p.userId) >= rankOf(s, actor)) throw new Error('Target has an equal or higher role');
    }
    // The seat itself moves in the voice rooms; the moved member's client follows the event.
    if (state.voiceMove) state.voiceMove(s, p.userId, c, actor);
    return undefined;
  });

  // The pictures of the demo world (server icons, avatars), drawn by the backend.
  router.add('GET', /^\/api\/media\/objects\/(.+)$/, (req, res) => {
    const key = decodeURIComponent(req.params[0]);
    const bytes = pictures.png(key);
    if (!bytes) return sendJson(res, 404, { message: 'Not found', code: 'not_found' });
    res.writeHead(200, { 'content-type': 'image/png', 'content-length': bytes.length, 'cache-control': 'max-age=86400' });
    res.end(bytes);
  });

  // ---- test control
  router.add('POST', '/__test/servers/seed', async (req, res) => {
    await readJson(req);
    world = holdDefaultRoles(demoWorld());
    sendJson(res, 200, { ok: true });
  });
  router.add('GET', '/__test/servers/world', (req, res) =>
    sendJson(res, 200, { order: world.order, servers: [...world.servers.values()].map((s) => detail(s)), collapsedCategories: world.collapsedCategories }),
  );
  const reset = state.reset;
  state.reset = () => {
    reset();
    world = freshWorld();
  };
  // The members of a channel's conversation are the members of its server.
  if (state.messages) {
    state.messages.addMembersResolver((conversationId) => {
      for (const s of world.servers.values()) {
        if (s.channels.some((c) => c.conversationId === conversationId)) return s.members.filter((m) => !m.banned).map((m) => m.id);
      }
      return null;
    });
  }
  // What the message operations check in a channel's conversation: the server and channel, the socket's
  // user, whether they are a member (and a guest) and the rights they hold; null for another conversation.
  state.channelGate = (conversationId, socket) => {
    for (const s of world.servers.values()) {
      const c = s.channels.find((ch) => ch.conversationId === conversationId);
      if (!c) continue;
      const uid = meOf(socket);
      const m = s.members.find((x) => x.id === uid && !x.banned) || null;
      return { serverId: s.id, channelId: c.id, userId: uid, member: m, rights: m ? rightsOf(s, uid) : new Set(), roles: s.roles };
    }
    return null;
  };
  // For the voice rooms (lib/voice.js): the world, whose view a socket has, membership and rights.
  state.serversModel = { world: () => world, meOf, isMember, rightsOf, setMemberRoles };
  // For the read states (lib/read_state.js): the world's own user, membership, and where a conversation is.
  state.serversSelf = () => world.self;
  state.isServerMember = (serverId, uid) => world.servers.has(serverId) && isMember(world.servers.get(serverId), uid);
  state.conversationPlace = (conversationId) => {
    for (const s of world.servers.values()) {
      const c = s.channels.find((x) => x.conversationId === conversationId);
      if (c) return { serverId: s.id, channelId: c.id, voice: c.type === 'voice' };
    }
    return null;
  };
  // Who shares servers with whom (the friends model's "users:mutual-servers").
  state.mutualServers = (a, b) =>
    listOf(a)
      .map((id) => world.servers.get(id))
      .filter((s) => isMember(s, b))
      .map((s) => ({ id: s.id, name: s.name, iconId: s.iconId, memberCount: counted(s).length }));
}

// Whether a crop {x, y, width, height} lies inside an image of the given size; a crop that cannot be read
// counts as outside.
function cropInside(cropText, width, height) {
  let crop;
  try {
    crop = JSON.parse(cropText);
  } catch (e) {
    return false;
  }
  const ints = ['x', 'y', 'width', 'height'].every((k) => Number.isInteger(crop && crop[k]));
  if (!ints) return false;
  return crop.x >= 0 && crop.y >= 0 && crop.width >= 1 && crop.height >= 1 && crop.x + crop.width <= width && crop.y + crop.height <= height;
}

// Width and height of a PNG from its first bytes, or null for another format.
function pngSize(head) {
  if (!head || head.length < 24) return null;
  if (head.readUInt32BE(0) !== 0x89504e47 || head.toString('ascii', 12, 16) !== 'IHDR') return null;
  return { width: head.readUInt32BE(16), height: head.readUInt32BE(20) };
}

module.exports = { registerServers, cropInside, pngSize };
