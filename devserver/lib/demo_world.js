'use strict';
// The demo world of `--seed`: one world shared by the demo accounts of fixtures/demo_accounts.json and the
// people of fixtures/friends_world.json. Anna owns the big server "Workshop" (every right), Boris moderates
// it, Vera is a plain member, Gleb (pending deletion) is a member too. The three are friends of each other
// with direct chats; each has more friends, requests both ways, a blocked user, notes-to-self chats, chat
// folders, a rail layout with two folders over servers they are in, mutes, unread channels and a server
// with an icon. The test worlds (lib/servers_world.js, the friends fixture) stay as they are.

const fs = require('fs');
const path = require('path');
const { member, channel, role } = require('./servers_world');
const { snowflakeFloor } = require('./message_store');
const { GARDEN, gardenInvites, gardenServer } = require('./invites');
const { seedGardenAudit } = require('./audit');
const { seedCallRooms } = require('./call_rooms');

const ANNA = '25955942400012';
const BORIS = '32818790400013';
const VERA = '49723392000014';
const GLEB = '56554291200015';

function fixture(name) {
  return JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'fixtures', name), 'utf8'));
}

// Everyone with a name in the world: the demo accounts and the friends fixture's people, by id.
function people() {
  const out = new Map();
  for (const u of fixture('friends_world.json').users) out.set(u.id, { discriminator: '0000', ...u });
  for (const u of fixture('demo_accounts.json').users) {
    out.set(u.id, {
      id: u.id,
      username: u.username,
      discriminator: u.discriminator,
      displayName: u.displayName,
      status: u.pendingDeletionDays ? 'offline' : 'online',
    });
  }
  // The pictures of the people who have one (served under "/api/media/objects/avatars/...").
  for (const [id, key] of [
    [ANNA, 'avatars/anna.png'],
    [BORIS, 'avatars/boris.png'],
    [VERA, 'avatars/vera.png'],
    ['200', 'avatars/bob.png'],
    ['206', 'avatars/heidi.png'],
  ]) {
    out.get(id).avatarId = key;
  }
  return out;
}

function memberOf(user, extra = {}) {
  return {
    id: user.id,
    username: user.username,
    discriminator: user.discriminator || '0000',
    displayName: user.displayName,
    avatarId: user.avatarId || null,
    status: user.status || 'offline',
    roleIds: [],
    nickname: null,
    voiceMuted: false,
    guest: false,
    ...extra,
  };
}

function smallServer(who, id, name, ownerId, memberIds, extra = {}) {
  return {
    id,
    name,
    ownerId,
    iconId: null,
    categories: [{ id: `${id}-cat`, name: 'General', defaultKind: null, position: 0 }],
    channels: [
      channel(`${id}-1`, 'general', 'text', 1, `${id}-cat`),
      channel(`${id}-2`, 'chat', 'text', 2, `${id}-cat`),
      channel(`${id}-3`, 'Lounge', 'voice', 3, `${id}-cat`),
    ],
    members: memberIds.map((uid) => memberOf(who.get(uid))),
    roles: [
      role(`${id}-everyone`, '@everyone', 0, ['view_channel', 'send_messages', 'connect', 'speak'], { isDefault: true }),
    ],
    presenceLive: true,
    invitesPausedUntil: null,
    vanityCode: null,
    callRooms: { showcase: false },
    bans: [],
    ...extra,
  };
}

// Staff hold every key the role editor offers (the client knows no "administrator" key).
const STAFF_RIGHTS = [
  'view_channel', 'send_messages', 'attach_files', 'create_invite', 'manage_messages', 'manage_channels',
  'manage_roles', 'manage_server', 'manage_expressions', 'manage_control', 'manage_webhooks', 'view_machines',
  'manage_machines', 'use_ai', 'change_nickname', 'manage_nicknames', 'kick_members', 'ban_members', 'connect',
  'speak', 'mute_members', 'move_members', 'view_hidden_members',
];

const MODERATOR_RIGHTS = [
  'view_channel',
  'send_messages',
  'manage_messages',
  'kick_members',
  'ban_members',
  'mute_members',
  'move_members',
  'manage_nicknames',
  'view_audit_log',
  'create_invite',
  'view_machines',
];

function workshop(who) {
  const id = '200';
  const members = [
    memberOf(who.get(ANNA), { roleIds: ['210'] }),
    memberOf(who.get(BORIS), { roleIds: ['211'] }),
    memberOf(who.get(VERA), { roleIds: ['212'] }),
    memberOf(who.get(GLEB)),
  ];
  for (const uid of ['200', '201', '202', '203', '204', '206', '207', '211', '212', '214']) {
    members.push(memberOf(who.get(uid), { roleIds: uid === '200' ? ['212'] : [] }));
  }
  for (let i = 1; i < 140; i++) {
    members.push(member(String(1000 + i), i, { roleIds: i % 10 === 0 ? ['211'] : i % 3 === 0 ? ['212'] : [] }));
  }
  members.push(member('1999', 150, { guest: true, status: 'online' }));
  return {
    id,
    name: 'Workshop',
    ownerId: ANNA,
    iconId: 'icons/workshop.png',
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
          { channelId: '235', targetType: 'role', targetId: '211', permissionKey: 'view_channel', effect: 'allow' },
        ],
      }),
      // The voice channel's own chat beside its call view.
      channel('236', 'Hangout', 'voice', 7, '222', { chat: true }),
      channel('237', 'Rooms', 'voice', 8, '222', { createsRooms: true }),
      channel('238', 'Room of Boris', 'voice', 9, '222', { room: { entryId: '237', ownerId: BORIS, userLimit: 4 } }),
      channel('239', 'Press line', 'control', 10, '223', { controlState: 'connected', controlBlock: 'press' }),
      channel('240', 'old-news', 'text', 11, '224'),
      channel('241', 'old-pics', 'text', 12, '224'),
      // A voice channel shown by its head count only, and one where members may only listen.
      channel('242', 'Stage', 'voice', 13, '222', { showMembers: false }),
      channel('243', 'Lobby', 'voice', 14, '222', {
        permissionOverwrites: [
          { channelId: '243', targetType: 'role', targetId: '213', permissionKey: 'speak', effect: 'deny' },
        ],
      }),
      // The voice channel that seats the open call room "StandUp7" (listed under the showcase).
      channel('244', 'Morning stand-up', 'voice', 15, null, { callRoomId: 'cr-1' }),
      // The control world's other controls (lib/control_world.js).
      channel('250', 'Lab relay', 'control', 16, '223', { controlState: 'connecting', controlBlock: 'press' }),
      channel('251', 'Fresh', 'control', 17, '223', { controlState: 'off' }),
      channel('252', 'Frozen', 'control', 18, '223', { controlState: 'off' }),
      // The control cards' channel (lib/control_cards.js).
      channel('253', 'server-status', 'text', 19, '221', { topic: 'Live cards of the press line' }),
    ],
    members,
    roles: [
      role('213', '@everyone', 0, ['view_channel', 'send_messages', 'connect', 'speak'], { isDefault: true }),
      role('212', 'Regulars', 1, ['view_channel', 'send_messages', 'attach_files'], { color: '#3BA55C' }),
      role('211', 'Moderators', 2, MODERATOR_RIGHTS, { color: '#FAA61A', hoist: true }),
      role('210', 'Staff', 3, STAFF_RIGHTS, { color: '#5865F2', hoist: true }),
    ],
    presenceLive: true,
    invitesPausedUntil: null,
    vanityCode: 'workshop',
    callRooms: { showcase: true },
    bans: [{ userId: '209', reason: 'Spam', bannedBy: BORIS, createdAt: '2026-12-01T12:00:00.000Z' }],
    // How some members came in (the member profiles show it to those who manage the server).
    joinMethods: {
      [BORIS]: { source: 'invite', code: 'crew2026', inviterId: ANNA, joinedAt: '2026-10-02T09:00:00.000Z' },
      [VERA]: { source: 'vanity', code: 'workshop', joinedAt: '2026-10-05T18:30:00.000Z' },
      [GLEB]: { source: 'invite', code: 'gleb-k7', inviterId: BORIS, joinedAt: '2026-11-12T20:15:00.000Z' },
    },
  };
}

// The servers model's world: every server by id, each member's rail order, notification settings, unread
// channels and mutes by user.
function seededServers() {
  const who = people();
  const trio = [ANNA, BORIS, VERA];
  const servers = [
    workshop(who),
    smallServer(who, '300', 'Friends', ANNA, [...trio, '200', '201']),
    smallServer(who, '310', 'Muted club', BORIS, [BORIS, ANNA, VERA, '202']),
    smallServer(who, '320', 'News', VERA, [VERA, ANNA, BORIS], { iconId: 'icons/news.png' }),
    smallServer(who, '330', 'Book club', VERA, [VERA, ANNA, BORIS, '211']),
    smallServer(who, '340', 'Quiet', BORIS, [BORIS, ANNA, VERA]),
    smallServer(who, '350', 'Night owls', ANNA, [ANNA, BORIS, VERA, '206'], { iconId: 'icons/owls.png' }),
    smallServer(who, '360', '\u{1F3B2} Dice night', BORIS, [BORIS, ANNA, VERA, '207']),
    gardenServer(who, smallServer, role, ANNA, VERA),
  ];
  const world = {
    self: ANNA, // the view of a socket without an account (a plain test token)
    servers: new Map(servers.map((s) => [s.id, s])),
    order: ['200', '330', '300', '350', '360', '320', '310', '340', GARDEN],
    // Invites that messages of the demo world link to, and the call rooms their links name.
    invites: {
      WORKSHOP: { code: 'WORKSHOP', serverId: '200', channelId: null, inviterId: ANNA, uses: 0, maxUses: null, maxAgeSeconds: null, expiresAt: null, createdAt: '2026-11-01T09:00:00.000Z', temporary: false, guest: false, roleIds: [], targetUserIds: [] },
      ...gardenInvites(ANNA, BORIS),
    },
    callRooms: seedCallRooms({ BORIS, VERA }),
    orders: {
      [BORIS]: ['200', '310', '340', '360', '350', '300', '320', '330'],
      [VERA]: ['200', '330', '320', '350', '360', '300', '310', '340'],
    },
    notify: new Map([
      ['310', { serverId: '310', suppressEveryone: true, suppressRoles: true }],
      [`${BORIS}:330`, { serverId: '330', suppressEveryone: true, suppressRoles: false }],
    ]),
    mutes: ['310'],
    collapsedCategories: ['224'],
    nextId: 500000,
  };
  seedGardenAudit(world, GARDEN, ANNA, VERA, BORIS);
  return world;
}

// The read states each account starts with (lib/read_state.js): unread channels, one with mentions, unread
// messages in a muted server and a muted channel, and an unread direct chat.
function seededReadStates() {
  const ch = (serverId, channelId, unreadCount, mentionCount) => ({
    conversationId: `conv-${channelId}`,
    lastReadId: null,
    unreadCount,
    mentionCount,
    serverId,
    channelId,
    voice: false,
  });
  const chat = (conversationId, lastReadId, unreadCount) => ({
    conversationId,
    lastReadId,
    unreadCount,
    mentionCount: 0,
    serverId: null,
    channelId: null,
    voice: false,
  });
  return {
    [ANNA]: [
      ch('320', '320-1', 12, 3),
      ch('200', '234', 4, 0),
      ch('200', '232', 3, 0),
      ch('310', '310-1', 6, 0),
      ch('350', '350-2', 2, 0),
      chat('dm-anna-vera', '91605', 2),
    ],
    [BORIS]: [ch('200', '233', 7, 1), ch('330', '330-1', 2, 0), chat('dm-boris-heidi', '91522', 1)],
    [VERA]: [ch('300', '300-1', 5, 2)],
  };
}

// The mutes each account starts with (lib/mutes.js).
function seededMutes() {
  return {
    [ANNA]: [
      { sourceType: 'server', sourceId: '310', mutedUntil: null, createdAt: '2026-12-10T10:00:00.000Z' },
      { sourceType: 'user', sourceId: '203', mutedUntil: null, createdAt: '2026-12-10T10:00:00.000Z' },
      { sourceType: 'channel', sourceId: '232', mutedUntil: null, createdAt: '2026-12-10T10:00:00.000Z' },
    ],
    [BORIS]: [{ sourceType: 'server', sourceId: '330', mutedUntil: null, createdAt: '2026-12-10T10:00:00.000Z' }],
    [VERA]: [{ sourceType: 'server', sourceId: '310', mutedUntil: null, createdAt: '2026-12-10T10:00:00.000Z' }],
  };
}

const at = (day, hour) => `2026-12-${String(day).padStart(2, '0')}T${String(hour).padStart(2, '0')}:00:00.000Z`;

// The id of a conversation's last message at a time: the snowflake of that moment with a counter taken
// from the conversation id, so the chat lists' previews and the seeded history (lib/message_seed.js) agree.
function lastMessageIdAt(iso, conversationId) {
  let h = 0;
  for (const ch of conversationId) h = (h * 31 + ch.codePointAt(0)) % 4000;
  return String(snowflakeFloor(Date.parse(iso)) + BigInt(h + 1));
}

function dm(conversationId, peerId, text, day, hour, extra = {}) {
  return {
    conversationId,
    peerId,
    createdAt: at(1, 10),
    lastMessageId: lastMessageIdAt(at(day, hour), conversationId),
    lastMessageAt: at(day, hour),
    lastMessageAuthorId: peerId,
    lastMessageKind: 'text',
    lastMessage: text,
    ...extra,
  };
}

// One account's part of the friends model: friends, blocks, chats, folders and rail layout. Requests are
// shared (each has a sender and an addressee) and listed once for the whole world.
function accountSocial(me, { friends, blocks, chats, selfTitle, folders, rail }) {
  return {
    friends,
    blocks,
    chats: [
      {
        conversationId: `dm-service-${me}`,
        peerId: '1',
        createdAt: at(1, 9),
        lastMessageId: lastMessageIdAt(at(15, 8), `dm-service-${me}`),
        lastMessageAt: at(15, 8),
        lastMessageAuthorId: '1',
        lastMessageKind: 'text',
        lastMessage: 'Welcome to Talemo',
        undeletable: true,
      },
      { conversationId: `self-${me}`, peerId: me, createdAt: at(1, 9) },
      {
        conversationId: `self-notes-${me}`,
        peerId: me,
        title: selfTitle,
        createdAt: at(2, 9),
        lastMessageId: lastMessageIdAt(at(14, 10), `self-notes-${me}`),
        lastMessageAt: at(14, 10),
        lastMessageAuthorId: me,
        lastMessageKind: 'text',
        lastMessage: 'Remember the rehearsal',
      },
      ...chats,
    ],
    folders,
    railLayout: { items: rail },
  };
}

const folderFriends = (id, pinned) => ({
  id,
  title: 'Friends',
  emoji: '\u2b50',
  includeFriends: true,
  includeOthers: false,
  excludeMuted: false,
  excludeRead: false,
  excludeArchived: true,
  includeIds: [],
  excludeIds: [],
  pinnedIds: pinned,
});
const folderUnread = (id) => ({
  id,
  title: 'Unread',
  includeFriends: true,
  includeOthers: true,
  excludeMuted: true,
  excludeRead: true,
  excludeArchived: true,
  includeIds: [],
  excludeIds: [],
  pinnedIds: [],
});
const railFolder = (id, name, color, serverIds) => ({ folder: { id, name, color, serverIds } });

function seededSocial() {
  const accounts = {
    [ANNA]: accountSocial(ANNA, {
      friends: [BORIS, VERA, '200', '201', '202', '203', '204'],
      blocks: ['209'],
      selfTitle: 'Concert plans',
      chats: [
        dm('dm-anna-boris', BORIS, 'The server icon looks great', 17, 7, { pinPosition: 0 }),
        dm('dm-anna-vera', VERA, 'Book club on Friday?', 17, 6),
        dm('dm-anna-bob', '200', 'See you at seven', 16, 21, { manualUnread: true }),
        dm('dm-anna-carol', '201', '', 16, 20, { lastMessageKind: 'photo', lastMessageAttachmentCount: 1 }),
        dm('dm-anna-erin', '203', 'Thanks!', 12, 9, { archived: true }),
        // Mallory is blocked by Anna; Grace takes messages from her friends only.
        dm('dm-anna-mallory', '209', 'Why not?', 10, 15),
        dm('dm-anna-grace', '205', 'Nice to meet you', 11, 16, { lastMessageAuthorId: ANNA }),
      ],
      folders: [folderFriends('folder-anna-friends', ['dm-anna-boris']), folderUnread('folder-anna-unread')],
      rail: [
        { serverId: '200' },
        railFolder('rail-anna-clubs', 'Clubs', '#3ba55c', ['330', '300']),
        railFolder('rail-anna-games', 'Games', '#5865f2', ['350', '360']),
        { serverId: '320' },
        { serverId: '310' },
        { serverId: '340' },
      ],
    }),
    [BORIS]: accountSocial(BORIS, {
      friends: [ANNA, VERA, '206', '207', '208'],
      blocks: ['215'],
      selfTitle: 'Moderation notes',
      chats: [
        dm('dm-anna-boris', ANNA, 'The server icon looks great', 17, 7, { lastMessageAuthorId: BORIS }),
        dm('dm-boris-vera', VERA, 'Can you pin the rules?', 16, 18, { pinPosition: 0 }),
        dm('dm-boris-heidi', '206', 'Good night', 15, 23),
        dm('dm-boris-ivan', '207', 'Привет!', 15, 12, { manualUnread: true }),
      ],
      folders: [folderFriends('folder-boris-friends', []), folderUnread('folder-boris-unread')],
      rail: [
        { serverId: '200' },
        railFolder('rail-boris-mine', 'Mine', '#faa61a', ['310', '340']),
        railFolder('rail-boris-play', '', null, ['360', '350']),
        { serverId: '300' },
        { serverId: '320' },
        { serverId: '330' },
      ],
    }),
    [VERA]: accountSocial(VERA, {
      friends: [ANNA, BORIS, '205', '212', '214'],
      blocks: ['209'],
      selfTitle: 'Reading list',
      chats: [
        dm('dm-anna-vera', ANNA, 'Book club on Friday?', 17, 6, { lastMessageAuthorId: VERA, pinPosition: 0 }),
        dm('dm-boris-vera', BORIS, 'Can you pin the rules?', 16, 18),
        dm('dm-vera-peggy', '212', 'Lovely photos', 14, 17),
        dm('dm-vera-sybil', '214', 'On my way', 13, 8, { manualUnread: true }),
      ],
      folders: [folderFriends('folder-vera-friends', ['dm-anna-vera']), folderUnread('folder-vera-unread')],
      rail: [
        { serverId: '200' },
        railFolder('rail-vera-reading', 'Reading', '#eb459e', ['330', '320']),
        railFolder('rail-vera-play', 'Play', '#5865f2', ['350', '360']),
        { serverId: '300' },
        { serverId: '310' },
        { serverId: '340' },
      ],
    }),
  };
  const pending = [
    { id: 'req-rupert-anna', createdAt: at(16, 9), fromId: '213', toId: ANNA },
    { id: 'req-victor-anna', createdAt: at(16, 10), fromId: '216', toId: ANNA },
    { id: 'req-anna-walter', createdAt: at(16, 11), fromId: ANNA, toId: '217' },
    { id: 'req-gleb-boris', createdAt: at(15, 9), fromId: GLEB, toId: BORIS },
    { id: 'req-niaj-boris', createdAt: at(15, 10), fromId: '210', toId: BORIS },
    { id: 'req-boris-olivia', createdAt: at(15, 11), fromId: BORIS, toId: '211' },
    { id: 'req-frank-vera', createdAt: at(14, 9), fromId: '204', toId: VERA },
    { id: 'req-vera-rupert', createdAt: at(14, 10), fromId: VERA, toId: '213' },
  ];
  return { accounts, pending };
}

// The pictures of the demo world, drawn by lib/pictures.js: object key -> what to draw.
const PICTURES = {
  'icons/workshop.png': { kind: 'icon', colours: [[88, 101, 242], [235, 69, 158]], seed: 3 },
  'icons/news.png': { kind: 'icon', colours: [[237, 66, 69], [250, 166, 26]], seed: 5 },
  'icons/owls.png': { kind: 'icon', colours: [[32, 40, 80], [120, 90, 200]], seed: 8 },
  'avatars/anna.png': { kind: 'avatar', colours: [[59, 165, 92], [180, 230, 120]], seed: 1 },
  'avatars/boris.png': { kind: 'avatar', colours: [[250, 166, 26], [240, 80, 60]], seed: 2 },
  'avatars/vera.png': { kind: 'avatar', colours: [[120, 90, 200], [90, 180, 240]], seed: 4 },
  'avatars/bob.png': { kind: 'avatar', colours: [[200, 120, 60], [250, 210, 120]], seed: 6 },
  'avatars/heidi.png': { kind: 'avatar', colours: [[40, 150, 160], [200, 240, 230]], seed: 7 },
};

// Whether saved state sections were written for the demo world before the accounts' ids carried their join
// dates (Anna was 100000000000000011 then): those ids read as a join date centuries ahead ("Member since
// 2797"), so such a state is not taken back.
function beforeDatedIds(sections) {
  const users = sections && sections.accounts && sections.accounts.users;
  return users instanceof Map && users.has('100000000000000011');
}

module.exports = { ANNA, BORIS, VERA, GLEB, beforeDatedIds, people, seededServers, seededReadStates, seededMutes, seededSocial, PICTURES, lastMessageIdAt };
