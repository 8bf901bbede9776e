'use strict';
// The audit log of a server: every change the backend makes to a server is written here, newest first, and
// "audit:list" reads it a page at a time with the group and actor filters. The demo world's Garden starts
// with entries of every kind of action over the last three days.

const AUDIT_PAGE = 25;

// Which filter group an action belongs to; the client only passes group names through.
const GROUPS = {
  server: ['server_rename', 'vanity_update', 'expression_add', 'expression_remove', 'machine_terminal'],
  channels: ['channel_create', 'channel_update', 'channel_delete', 'channel_permissions', 'channel_privacy', 'category_create', 'category_update', 'category_delete'],
  roles: ['role_create', 'role_update', 'role_delete'],
  members: ['member_kick', 'member_ban', 'member_unban', 'member_roles', 'member_nick', 'member_mute', 'member_move', 'temporary_kick', 'guest_remove'],
  messages: ['message_delete', 'message_pin', 'message_unpin', 'reactions_remove'],
  invites: ['invite_create', 'invite_update', 'invite_delete'],
  rooms: ['room_create', 'room_update', 'room_delete'],
};
const groupOf = (action) => Object.keys(GROUPS).find((g) => GROUPS[g].includes(action)) || null;

// Writes one entry at the front of the server's log. `actorId` null: the service itself acted.
function writeAudit(world, serverId, actorId, action, { targetId = null, changes = null, reason = null, at = null } = {}) {
  if (!world.audit) world.audit = {};
  if (!world.auditSeq) world.auditSeq = 1;
  const log = world.audit[serverId] || (world.audit[serverId] = []);
  const entry = {
    id: `a${world.auditSeq++}`,
    action,
    ...(actorId ? { actorId } : {}),
    ...(targetId ? { targetId } : {}),
    ...(changes ? { changes } : {}),
    ...(reason ? { reason } : {}),
    createdAt: (at || new Date()).toISOString(),
  };
  log.unshift(entry);
  return entry;
}

// One page of a log: `before` is the id of the last entry of the previous page; "actorId" "system" picks the
// service's own entries. Each page names its entries' people ("users"); the first also lists everyone who
// has acted ("actors").
function auditPage(log, p, userById) {
  let rows = log || [];
  if (typeof p.group === 'string') rows = rows.filter((e) => groupOf(e.action) === p.group);
  if (typeof p.actorId === 'string') rows = rows.filter((e) => (p.actorId === 'system' ? !e.actorId : e.actorId === p.actorId));
  let start = 0;
  if (typeof p.before === 'string') {
    const at = rows.findIndex((e) => e.id === p.before);
    if (at < 0) throw new Error('audit_cursor_unknown');
    start = at + 1;
  }
  const entries = rows.slice(start, start + AUDIT_PAGE);
  const ids = new Set();
  for (const e of entries) {
    if (e.actorId) ids.add(e.actorId);
    if (e.targetId && /^\d+$/.test(e.targetId)) ids.add(e.targetId);
  }
  const page = { entries, users: [...ids].map(userById) };
  if (start === 0) page.actors = [...new Set((log || []).filter((e) => e.actorId).map((e) => e.actorId))].map(userById);
  if (start + AUDIT_PAGE < rows.length) page.next = entries[entries.length - 1].id;
  return page;
}

// Garden's first sixty entries, three days of every kind of action by Anna, Vera and the service.
function seedGardenAudit(world, serverId, anna, vera, boris) {
  const now = Date.now();
  const hour = 3600000;
  const ch = (name, type = 'text') => ({ name, type });
  const kinds = [
    [anna, 'invite_create', { changes: { code: 'GardenGate' } }],
    [anna, 'invite_update', { changes: { code: 'garden-temp', maxUses: 5 } }],
    [vera, 'invite_delete', { changes: { code: 'old-gate' } }],
    [anna, 'vanity_update', { changes: { from: 'greens', to: 'garden' } }],
    [null, 'temporary_kick', { targetId: boris }],
    [anna, 'guest_remove', { targetId: boris }],
    [anna, 'member_kick', { targetId: boris }],
    [anna, 'member_ban', { targetId: boris, reason: 'Spam in #general' }],
    [anna, 'member_unban', { targetId: boris }],
    [anna, 'member_roles', { targetId: vera, changes: { added: ['Gardener'], removed: [] } }],
    [vera, 'member_nick', { targetId: vera, changes: { to: 'Rosebud' } }],
    [vera, 'member_nick', { targetId: vera, changes: { to: null } }],
    [anna, 'member_mute', { targetId: vera, changes: { muted: true } }],
    [anna, 'member_mute', { targetId: vera, changes: { muted: false } }],
    [anna, 'member_move', { targetId: vera, changes: { from: 'Lounge', to: 'Greenhouse' } }],
    [anna, 'server_rename', { changes: { from: 'Allotment', to: 'Garden' } }],
    [anna, 'channel_create', { changes: ch('seeds') }],
    [anna, 'channel_permissions', { changes: { ...ch('seeds'), added: [{ who: 'Gardener', key: 'send_messages', effect: 'allow' }], removed: [{ who: '@everyone', key: 'attach_files' }] } }],
    [vera, 'channel_delete', { changes: ch('weeds') }],
    [anna, 'channel_update', { changes: { ...ch('seeds'), from: 'seeds', to: 'seedlings' } }],
    [anna, 'channel_update', { changes: { ...ch('seedlings'), topic: 'Sow in spring' } }],
    [anna, 'channel_update', { changes: { ...ch('Greenhouse', 'voice'), rooms: true } }],
    [anna, 'channel_update', { changes: { ...ch('seedlings'), reactions: 'selected' } }],
    [anna, 'channel_privacy', { changes: { ...ch('plans'), private: true } }],
    [anna, 'channel_privacy', { changes: { ...ch('plans'), private: false } }],
    [vera, 'room_create', { changes: { name: 'Potting shed' } }],
    [vera, 'room_update', { changes: { name: 'Potting shed', limit: 5 } }],
    [vera, 'room_update', { changes: { name: 'Potting shed', from: 'Potting shed', to: 'Tool shed' } }],
    [null, 'room_delete', { changes: { name: 'Tool shed' } }],
    [anna, 'category_create', { changes: { name: 'Beds' } }],
    [anna, 'category_update', { changes: { from: 'Beds', to: 'Raised beds' } }],
    [anna, 'category_delete', { changes: { name: 'Raised beds' } }],
    [anna, 'role_create', { changes: { name: 'Gardener' } }],
    [anna, 'role_create', { changes: { name: 'Head gardener', copyOf: 'Gardener' } }],
    [anna, 'role_update', { changes: { name: 'Gardener', added: ['send_messages', 'attach_files'], removed: ['manage_messages'] } }],
    [anna, 'role_update', { changes: { name: 'Gardener', color: '#57A64A' } }],
    [anna, 'role_update', { changes: { name: 'Gardener', from: 'Sprout', to: 'Gardener' } }],
    [anna, 'role_update', { changes: { name: 'Gardener', color: '#57A64A', hoist: true } }],
    [anna, 'role_delete', { changes: { name: 'Head gardener' } }],
    [vera, 'message_delete', { targetId: boris, changes: { channel: 'general' } }],
    [anna, 'reactions_remove', { targetId: boris, changes: { channel: 'general' } }],
    [anna, 'message_pin', { changes: { channel: 'general', messageId: '1', conversationId: `${serverId}-1` } }],
    [anna, 'message_unpin', { changes: { channel: 'general' } }],
    [anna, 'expression_add', { changes: { title: 'Garden friends' } }],
    [null, 'expression_remove', { changes: { title: 'Old pack' } }],
    [anna, 'machine_terminal', { changes: { name: 'greenhouse-pi', seconds: 610 } }],
  ];
  // Sixty entries, oldest first, spread over three days up to an hour ago.
  for (let i = 0; i < 60; i++) {
    const [actor, action, extra] = kinds[i % kinds.length];
    writeAudit(world, serverId, actor, action, { ...extra, at: new Date(now - hour - (59 - i) * (71 * hour / 60)) });
  }
}

module.exports = { AUDIT_PAGE, GROUPS, groupOf, writeAudit, auditPage, seedGardenAudit };
