'use strict';
// The servers model of the development backend: the server list and its rail order, server details with
// categories, channels, members and roles, and the operations and pushed events of the servers and channels
// subsystem. Replies, delays and refusals are scripted through the generic "/__test/script"; this module adds
// "/__test/servers/..." to reset or read the world.

const { readJson, sendJson } = require('./http_util');
const { demoWorld } = require('./servers_world');

const PAGE = 50;

function registerServers(router, state, gateway) {
  let world = demoWorld();
  const nextId = () => String(world.nextId++);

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
  const channelOf = (server, id) => {
    const c = server.channels.find((x) => x.id === id);
    if (!c) throw new Error('Channel not found');
    return c;
  };
  const summary = (s) => ({
    id: s.id,
    name: s.name,
    ownerId: s.ownerId,
    iconId: s.iconId,
    memberCount: s.members.filter((m) => !m.guest).length,
    invitesPausedUntil: s.invitesPausedUntil,
    vanityCode: s.vanityCode,
    canInvite: true,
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
      memberCount: s.members.filter((m) => !m.guest).length,
      onlineCount: s.members.filter((m) => m.status !== 'offline').length,
    };
  };
  const detail = (s) => {
    const first = page(s, null, null, PAGE);
    return {
      id: s.id,
      name: s.name,
      ownerId: s.ownerId,
      iconId: s.iconId,
      channels: s.channels,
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
  const push = (event, data) => gateway.push(event, data);
  const places = (s) => ({
    serverId: s.id,
    categories: s.categories.map((c) => ({ id: c.id, position: c.position })),
    channels: s.channels.map((c) => ({ id: c.id, categoryId: c.categoryId || null, position: c.position })),
  });

  const h = (name, fn) => gateway.handle(name, fn);

  h('server:list', () => world.order.map((id) => summary(world.servers.get(id))));
  h('server:get', (p) => {
    need(p, 'serverId');
    return detail(serverOf(p.serverId));
  });
  h('servers:reorder', (p) => {
    const ids = Array.isArray(p && p.orderedServerIds) ? p.orderedServerIds.filter((x) => world.servers.has(x)) : [];
    const seen = new Set();
    const order = [];
    for (const id of [...ids, ...world.order]) {
      if (seen.has(id)) continue;
      seen.add(id);
      order.push(id);
    }
    world.order = order;
    push('servers:reordered', { orderedServerIds: order });
    return { orderedServerIds: order };
  });
  h('server:create', (p) => {
    need(p, 'name');
    if ([...p.name].length > 100) throw new Error('Server name is too long');
    const id = nextId();
    const s = {
      id,
      name: p.name,
      ownerId: world.self,
      iconId: null,
      categories: [],
      channels: [{ id: nextId(), name: 'general', type: 'text', conversationId: `conv-${id}`, isPrivate: false, position: 1, categoryId: null }],
      members: [{ id: world.self, username: 'demo', discriminator: '0001', displayName: 'Demo', roleIds: [], guest: false }],
      roles: [{ id: nextId(), name: '@everyone', color: null, position: 0, isDefault: true, hoist: false, permissions: ['view_channel', 'send_messages'] }],
      presenceLive: true,
      invitesPausedUntil: null,
      vanityCode: null,
      callRooms: { showcase: false },
    };
    world.servers.set(id, s);
    world.order.push(id);
    push('server:created', summary(s));
    return summary(s);
  });
  h('server:rename', (p) => {
    need(p, 'serverId', 'name');
    const s = serverOf(p.serverId);
    s.name = p.name;
    push('server:updated', { id: s.id, name: s.name });
    return summary(s);
  });
  h('server:icon:update', (p) => {
    need(p, 'serverId');
    const s = serverOf(p.serverId);
    s.iconId = typeof p.mediaId === 'string' ? p.mediaId : null;
    push('server:updated', summary(s));
    return summary(s);
  });
  const leave = (p) => {
    need(p, 'serverId');
    serverOf(p.serverId);
    world.servers.delete(p.serverId);
    world.order = world.order.filter((id) => id !== p.serverId);
    return { serverId: p.serverId };
  };
  h('server:leave', leave);
  h('server:delete', (p) => {
    const out = leave(p);
    push('server:deleted', { id: p.serverId });
    return { id: p.serverId, ...out };
  });
  h('server:join', () => undefined);
  h('server:notify-settings:get', (p) => {
    need(p, 'serverId');
    return world.notify.get(p.serverId) || { serverId: p.serverId, suppressEveryone: false, suppressRoles: false };
  });
  h('server:notify-settings:set', (p) => {
    need(p, 'serverId');
    const old = world.notify.get(p.serverId) || { serverId: p.serverId, suppressEveryone: false, suppressRoles: false };
    const next = { ...old };
    if (typeof p.suppressEveryone === 'boolean') next.suppressEveryone = p.suppressEveryone;
    if (typeof p.suppressRoles === 'boolean') next.suppressRoles = p.suppressRoles;
    world.notify.set(p.serverId, next);
    push('server:notify-settings:updated', next);
    return next;
  });

  // ---- categories and channels
  h('category:create', (p) => {
    need(p, 'serverId', 'name');
    const s = serverOf(p.serverId);
    const c = { id: nextId(), name: p.name, defaultKind: null, position: s.categories.length };
    s.categories.push(c);
    push('category:created', { ...c, serverId: s.id });
    return c;
  });
  h('category:update', (p) => {
    need(p, 'serverId', 'categoryId', 'name');
    const s = serverOf(p.serverId);
    const c = s.categories.find((x) => x.id === p.categoryId);
    if (!c) throw new Error('Category not found');
    c.name = p.name;
    push('category:updated', { ...c, serverId: s.id });
    return c;
  });
  h('category:delete', (p) => {
    need(p, 'serverId', 'categoryId');
    const s = serverOf(p.serverId);
    s.categories = s.categories.filter((x) => x.id !== p.categoryId);
    for (const c of s.channels) if (c.categoryId === p.categoryId) c.categoryId = null;
    push('category:deleted', { serverId: s.id, categoryId: p.categoryId });
    return { serverId: s.id, categoryId: p.categoryId };
  });
  h('channel:create', (p) => {
    need(p, 'serverId', 'name');
    const s = serverOf(p.serverId);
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
    push('channel:created', { ...c, serverId: s.id });
    return c;
  });
  h('channel:rename', (p) => {
    need(p, 'serverId', 'channelId', 'name');
    const s = serverOf(p.serverId);
    const c = channelOf(s, p.channelId);
    c.name = p.name;
    if (typeof p.topic === 'string') c.topic = p.topic || null;
    push('channel:updated', { ...c, serverId: s.id });
    return c;
  });
  // A temporary room's name or member limit ("userLimit": null clears the limit).
  h('room:update', (p) => {
    need(p, 'serverId', 'channelId');
    const s = serverOf(p.serverId);
    const c = channelOf(s, p.channelId);
    if (!c.room) throw new Error('Not a room');
    if (typeof p.name === 'string') c.name = p.name;
    if ('userLimit' in p) c.room = { ...c.room, userLimit: typeof p.userLimit === 'number' ? p.userLimit : null };
    push('channel:updated', { ...c, serverId: s.id });
    return c;
  });
  h('channel:delete', (p) => {
    need(p, 'serverId', 'channelId');
    const s = serverOf(p.serverId);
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
  h('channel:permissions:set', (p) => {
    need(p, 'serverId', 'channelId');
    if (!Array.isArray(p.overwrites)) throw new Error('overwrites required');
    const s = serverOf(p.serverId);
    const c = channelOf(s, p.channelId);
    c.permissionOverwrites = p.overwrites.map((o) => ({ channelId: c.id, ...o }));
    updated(s, c);
    return { overwrites: c.permissionOverwrites };
  });
  h('channel:privacy:set', (p) => {
    need(p, 'serverId', 'channelId');
    const s = serverOf(p.serverId);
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
        rest.push({ channelId: c.id, targetType: 'member', targetId: world.self, permissionKey: 'view_channel', effect: 'allow' });
      }
    }
    c.permissionOverwrites = rest;
    return updated(s, c);
  });
  h('channel:visibility:set', (p) => {
    need(p, 'serverId', 'channelId');
    const s = serverOf(p.serverId);
    const c = channelOf(s, p.channelId);
    if (typeof p.showToAll === 'boolean') c.showToAll = p.showToAll;
    if (typeof p.showMembers === 'boolean') c.showMembers = p.showMembers;
    return updated(s, c);
  });
  h('channel:rooms:set', (p) => {
    need(p, 'serverId', 'channelId');
    const s = serverOf(p.serverId);
    const c = channelOf(s, p.channelId);
    c.createsRooms = !!p.on;
    return updated(s, c);
  });
  h('channel:reactions:set', (p) => {
    need(p, 'serverId', 'channelId', 'mode');
    const s = serverOf(p.serverId);
    const c = channelOf(s, p.channelId);
    c.reactions = { mode: p.mode, selected: p.mode === 'selected' && Array.isArray(p.selected) ? p.selected : [] };
    return updated(s, c);
  });
  // Joining by invite: "JOINME" joins a server of someone else; any other code is unknown.
  h('invite:join', (p) => {
    need(p, 'code');
    if (p.code !== 'JOINME') throw new Error('invite_unknown');
    const id = nextId();
    const general = nextId();
    const s = {
      id,
      name: 'Joined place',
      ownerId: '1001',
      iconId: null,
      categories: [],
      channels: [{ id: general, name: 'general', type: 'text', conversationId: `conv-${id}`, isPrivate: false, position: 1, categoryId: null }],
      members: [{ id: world.self, username: 'demo', discriminator: '0001', displayName: 'Demo', roleIds: [], guest: false }],
      roles: [{ id: nextId(), name: '@everyone', color: null, position: 0, isDefault: true, hoist: false, permissions: ['view_channel', 'send_messages'] }],
      presenceLive: true,
      invitesPausedUntil: null,
      vanityCode: null,
      callRooms: { showcase: false },
    };
    world.servers.set(id, s);
    world.order.push(id);
    return { id, name: s.name, ownerId: s.ownerId, iconId: null, landingChannelId: general };
  });
  h('channels:reorder', (p) => {
    need(p, 'serverId');
    const s = serverOf(p.serverId);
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
  h('channels:arrange', (p) => {
    need(p, 'serverId');
    const s = serverOf(p.serverId);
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
  h('server:members', (p) => {
    need(p, 'serverId');
    return page(serverOf(p.serverId), p.after, p.query, p.limit);
  });
  h('server:member-lookup', (p) => {
    need(p, 'serverId');
    const s = serverOf(p.serverId);
    const ids = new Set(Array.isArray(p.userIds) ? p.userIds : []);
    return { members: s.members.filter((m) => ids.has(m.id)) };
  });
  h('presence:query', (p) => {
    const ids = new Set(Array.isArray(p && p.userIds) ? p.userIds : []);
    const statuses = {};
    for (const s of world.servers.values()) for (const m of s.members) if (ids.has(m.id)) statuses[m.id] = m.status || 'offline';
    return { statuses };
  });
  h('member:voice-mute:set', (p) => {
    need(p, 'serverId', 'userId');
    const s = serverOf(p.serverId);
    const m = s.members.find((x) => x.id === p.userId);
    if (!m) throw new Error('non-member of this server');
    m.voiceMuted = p.muted === true;
    push('server:voice-mute', { serverId: s.id, userId: m.id, voiceMuted: m.voiceMuted });
    return { serverId: s.id, userId: m.id, voiceMuted: m.voiceMuted };
  });
  h('role:duplicate', (p) => {
    need(p, 'serverId', 'roleId', 'name');
    const s = serverOf(p.serverId);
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

  // ---- test control
  router.add('POST', '/__test/servers/seed', async (req, res) => {
    await readJson(req);
    world = demoWorld();
    sendJson(res, 200, { ok: true });
  });
  router.add('GET', '/__test/servers/world', (req, res) =>
    sendJson(res, 200, { order: world.order, servers: [...world.servers.values()].map(detail), collapsedCategories: world.collapsedCategories }),
  );
  const reset = state.reset;
  state.reset = () => {
    reset();
    world = demoWorld();
  };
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
