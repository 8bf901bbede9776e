'use strict';
// The demo world of the servers model: six servers in a custom rail order (one with an icon, one muted in
// the client's notification settings, one with unread messages and mentions), one big server with about
// 150 members and roles, text, voice and control channels in categories (an empty one, one the client keeps
// folded), a private channel and a voice channel that opens temporary rooms, with one room open.

const SELF = '100';

function member(id, i, extra = {}) {
  const names = ['ada', 'bo', 'cy', 'di', 'ed', 'flo', 'gus', 'hal', 'ida', 'jo'];
  const base = names[i % names.length];
  return {
    id,
    username: `${base}${i}`,
    discriminator: String(1000 + (i % 9000)).padStart(4, '0'),
    displayName: `${base[0].toUpperCase()}${base.slice(1)} ${i}`,
    avatarId: null,
    status: ['online', 'idle', 'dnd', 'offline'][i % 4],
    roleIds: [],
    nickname: null,
    voiceMuted: false,
    guest: false,
    ...extra,
  };
}

function channel(id, name, type, position, categoryId, extra = {}) {
  return {
    id,
    name,
    type,
    conversationId: type === 'voice' && !extra.chat ? null : `conv-${id}`,
    isPrivate: false,
    position,
    topic: null,
    categoryId,
    ...extra,
  };
}

function role(id, name, position, permissions, extra = {}) {
  return { id, name, color: null, position, isDefault: false, hoist: false, permissions, ...extra };
}

function smallServer(id, name, extra = {}) {
  const self = member(SELF, 0, { username: 'demo', displayName: 'Demo' });
  return {
    id,
    name,
    ownerId: SELF,
    iconId: null,
    categories: [{ id: `${id}-cat`, name: 'General', defaultKind: null, position: 0 }],
    channels: [
      channel(`${id}-1`, 'general', 'text', 1, `${id}-cat`),
      channel(`${id}-2`, 'Lounge', 'voice', 2, `${id}-cat`),
    ],
    members: [self, member(`${id}-m1`, 1), member(`${id}-m2`, 2)],
    roles: [role(`${id}-everyone`, '@everyone', 0, ['view_channel', 'send_messages'], { isDefault: true })],
    presenceLive: true,
    invitesPausedUntil: null,
    vanityCode: null,
    callRooms: { showcase: false },
    ...extra,
  };
}

function bigServer() {
  const id = '200';
  const members = [member(SELF, 0, { username: 'demo', displayName: 'Demo', roleIds: ['210'] })];
  for (let i = 1; i < 150; i++) {
    members.push(member(String(1000 + i), i, { roleIds: i % 10 === 0 ? ['211'] : i % 3 === 0 ? ['212'] : [] }));
  }
  members.push(member('1999', 150, { guest: true, status: 'online' }));
  return {
    id,
    name: 'Workshop',
    ownerId: '1001',
    iconId: 'icon-workshop',
    categories: [
      { id: '220', name: 'Info', defaultKind: null, position: 0 },
      { id: '221', name: 'Talk', defaultKind: null, position: 1 },
      { id: '222', name: null, defaultKind: 'voice', position: 2 },
      { id: '223', name: 'Machines', defaultKind: null, position: 3 },
      { id: '224', name: 'Archive', defaultKind: null, position: 4 },
      { id: '225', name: 'Empty', defaultKind: null, position: 5 },
    ],
    channels: [
      channel('230', 'welcome', 'text', 1, null, { topic: 'Start here' }),
      channel('231', 'rules', 'text', 2, '220'),
      channel('232', 'announcements', 'text', 3, '220'),
      channel('233', 'general', 'text', 4, '221'),
      channel('234', 'off-topic', 'text', 5, '221'),
      channel('235', 'staff', 'text', 6, '221', {
        isPrivate: true,
        permissionOverwrites: [
          { channelId: '235', targetType: 'role', targetId: '213', permissionKey: 'view_channel', effect: 'deny' },
          { channelId: '235', targetType: 'role', targetId: '210', permissionKey: 'view_channel', effect: 'allow' },
        ],
      }),
      channel('236', 'Hangout', 'voice', 7, '222'),
      channel('237', 'Rooms', 'voice', 8, '222', { createsRooms: true }),
      channel('238', 'Room of Ada', 'voice', 9, '222', { room: { entryId: '237', ownerId: '1001', userLimit: 4 } }),
      channel('239', 'Press line', 'control', 10, '223', { controlState: 'connected', controlBlock: 'press' }),
      channel('240', 'old-news', 'text', 11, '224'),
      channel('241', 'old-pics', 'text', 12, '224'),
    ],
    members,
    roles: [
      role('213', '@everyone', 0, ['view_channel', 'send_messages', 'connect'], { isDefault: true }),
      role('212', 'Regulars', 1, ['view_channel', 'send_messages'], { color: '#3BA55C' }),
      role('211', 'Moderators', 2, ['view_channel', 'manage_messages', 'kick_members'], { color: '#FAA61A', hoist: true }),
      role('210', 'Staff', 3, ['view_channel', 'manage_channels', 'manage_roles', 'create_invite'], { color: '#5865F2', hoist: true }),
    ],
    presenceLive: false,
    invitesPausedUntil: null,
    vanityCode: 'workshop',
    callRooms: { showcase: true },
  };
}

// The world as a fresh object: servers by id, the rail order, the notification settings, unread marks and
// the folded categories the client starts with.
function demoWorld() {
  const servers = [
    smallServer('300', 'Friends'),
    bigServer(),
    smallServer('310', 'Muted club'),
    smallServer('320', 'News', { iconId: 'icon-news' }),
    smallServer('330', 'Book club'),
    smallServer('340', 'Quiet'),
  ];
  return {
    self: SELF,
    servers: new Map(servers.map((s) => [s.id, s])),
    order: ['200', '320', '300', '310', '330', '340'],
    notify: new Map([['310', { serverId: '310', suppressEveryone: true, suppressRoles: true }]]),
    mutes: ['310'],
    collapsedCategories: ['224'],
    nextId: 500000,
  };
}

// The read states of the test world's user (lib/read_state.js): one unread channel with mentions.
function testReadStates() {
  return {
    [SELF]: [
      { conversationId: 'conv-320-1', lastReadId: null, unreadCount: 12, mentionCount: 3, serverId: '320', channelId: '320-1', voice: false },
    ],
  };
}

module.exports = { demoWorld, testReadStates, SELF, member, channel, role, bigServer, smallServer };
