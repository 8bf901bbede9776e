'use strict';
// Call rooms: short-lived voice rooms reached by an 8-character link code, each seated in a voice channel of
// a server (the channel carries the room's id as `callRoomId`). The host answers the knocks of those who
// come while the room asks first; the host's steps and every change reach the people concerned as events.
// A room closes when its host closes it, 5 minutes after its last person left ("empty"), and 24 hours after
// it opened ("day").

const crypto = require('crypto');
const { channel: channelRecord } = require('./servers_world');
const { siteBaseOf } = require('./site_base');

const CODE = /^[A-Za-z0-9]{8}$/;
const CODE_LETTERS = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789';
const EMPTY_MS = 5 * 60000;
const DAY_MS = 24 * 3600000;
// A declined person may knock again after 2 minutes, as the declined page tells them.
const RETRY_MS = 2 * 60000;

function newCode(taken) {
  for (;;) {
    const bytes = crypto.randomBytes(8);
    const code = Array.from(bytes, (b) => CODE_LETTERS[b % CODE_LETTERS.length]).join('');
    if (!taken(code)) return code;
  }
}

// The demo rooms: Boris's stand-up, which asks first, and Vera's retro, closed long ago; both in Workshop.
function seedCallRooms(ids) {
  const now = Date.now();
  return [
    { id: 'cr-1', code: 'StandUp7', channelId: '244', serverId: '200', name: 'Morning stand-up', creatorId: ids.BORIS, creatorName: 'Boris', hostId: ids.BORIS, askWithLink: true, people: [ids.BORIS, ids.VERA], knocks: [], createdAt: new Date(now - 25 * 60000).toISOString(), closesAt: new Date(now - 25 * 60000 + DAY_MS).toISOString(), closedAt: null },
    { id: 'cr-2', code: 'RetroRm2', channelId: '245', serverId: '200', name: 'Sprint retro', creatorId: ids.VERA, creatorName: 'Vera', hostId: ids.VERA, askWithLink: false, people: [], knocks: [], createdAt: '2026-12-10T15:00:00.000Z', closesAt: '2026-12-11T15:00:00.000Z', closedAt: '2026-12-10T15:42:10.000Z', closeReason: 'host' },
  ];
}

// `ctx`: what the servers module shares: the world, the handler registration, whose socket, the pushes and
// the member records.
function registerCallRooms(ctx) {
  const { h, need, meOf, pushUser, pushServer, pushChannelCreated, memberRecord, isMember, withDefaultRole, state } = ctx;
  const world = () => ctx.world();
  const rooms = () => {
    const w = world();
    if (!Array.isArray(w.callRooms)) w.callRooms = [];
    return w.callRooms;
  };
  const byCode = (code) => rooms().find((r) => r.code === code);
  const byId = (id) => rooms().find((r) => r.id === id);
  const open = (r) => r && !r.closedAt;
  const timers = new Map();

  // A room's link names this backend's own address.
  const siteBase = () => siteBaseOf(state);
  const record = (room) => ({
    id: room.id, channelId: room.channelId, serverId: room.serverId, code: room.code,
    url: `${siteBase()}/c/${room.code}`,
    name: room.name, hostId: room.hostId, creatorId: room.creatorId || null, askWithLink: room.askWithLink === true,
    createdAt: room.createdAt, closesAt: room.closesAt,
  });
  const card = (room, me) => ({
    code: room.code,
    name: room.name,
    creatorName: room.creatorName,
    open: open(room),
    count: room.people.length,
    createdAt: room.createdAt,
    ...(room.closedAt ? { closedAt: room.closedAt, closeReason: room.closeReason || 'host' } : {}),
    ...(room.people.length === 0 && open(room) ? { emptyClosesAt: new Date((room.emptySince || Date.now()) + EMPTY_MS).toISOString() } : {}),
    inside: room.people.includes(me) && (!state.seatedIn || state.seatedIn(room.channelId, me)),
  });
  const userOf = (uid) => {
    const u = memberRecord(uid);
    return { id: uid, username: u.username, displayName: u.displayName, avatarId: u.avatarId || null };
  };
  // Everybody the room concerns: its host and its people.
  const concerned = (room) => [...new Set([room.hostId, ...room.people].filter(Boolean))];
  const pushRoom = (room, event, data) => {
    for (const uid of concerned(room)) pushUser(uid, event, data);
  };

  const closeRoom = (room, reason) => {
    if (!open(room)) return;
    const told = [...new Set([...concerned(room), ...(room.knocks || []).map((k) => k.user.id)])];
    room.closedAt = new Date().toISOString();
    room.closeReason = reason;
    room.knocks = [];
    clearTimers(room);
    for (const uid of told) pushUser(uid, 'call-room:closed', { roomId: room.id, name: room.name, reason });
    for (const uid of room.people) leaveVoice(room, uid);
    room.people = [];
    // The channel a room of its own was seated in goes with it.
    const seat = world().servers.get(room.serverId);
    if (room.ownChannel && seat) {
      seat.channels = seat.channels.filter((c) => c.id !== room.channelId);
      pushServer(seat, 'channel:deleted', { id: room.channelId, serverId: seat.id });
    }
  };
  // Out of the room's voice channel: the user's client is told it lost the channel, and the seat goes.
  const leaveVoice = (room, uid) => {
    if (!state.seatedIn || !state.seatedIn(room.channelId, uid)) return;
    pushUser(uid, 'voice:access-lost', { channelId: room.channelId, reason: 'call_room' });
    if (state.leaveVoiceSeat) state.leaveVoiceSeat(room.channelId, uid);
  };
  const clearTimers = (room) => {
    const t = timers.get(room.id);
    if (t) for (const x of Object.values(t)) if (x) clearTimeout(x);
    timers.delete(room.id);
  };
  const timerOf = (room) => {
    if (!timers.has(room.id)) timers.set(room.id, {});
    return timers.get(room.id);
  };
  const armDay = (room) => {
    const t = timerOf(room);
    if (t.day) clearTimeout(t.day);
    const left = Math.max(0, Date.parse(room.closesAt) - Date.now());
    t.day = setTimeout(() => closeRoom(room, 'day'), Math.min(left, 2 ** 31 - 1));
    t.day.unref();
  };
  const armEmpty = (room) => {
    const t = timerOf(room);
    if (t.empty) clearTimeout(t.empty);
    t.empty = null;
    if (room.people.length > 0) {
      room.emptySince = null;
      return;
    }
    room.emptySince = Date.now();
    t.empty = setTimeout(() => closeRoom(room, 'empty'), state.options.callRoomEmptyMs || EMPTY_MS);
    t.empty.unref();
  };
  for (const room of rooms()) if (open(room)) armDay(room);

  // Whoever comes by the link or the channel: let in, or a knock the host answers.
  const seatGuest = (room, me) => {
    const seat = world().servers.get(room.serverId);
    if (seat && !isMember(seat, me)) {
      const m = { ...memberRecord(me), guest: true };
      m.roleIds = withDefaultRole(seat, m.roleIds);
      seat.members.push(m);
      pushServer(seat, 'server:member-joined', { serverId: seat.id, ...m });
    }
  };
  const enter = (room, me, via) => {
    if (!open(room)) throw new Error('call_room_closed');
    if ((room.removed || []).includes(me)) throw new Error('call_room_removed');
    if (room.askWithLink && room.hostId !== me && !room.people.includes(me)) {
      const retry = (room.retry || {})[me];
      if (retry && retry > Date.now()) throw new Error('call_room_too_often');
      const guest = !!(state.accounts && (state.accounts.users.get(me) || {}).guestAccount);
      const seat = world().servers.get(room.serverId);
      const knock = { roomId: room.id, user: userOf(me), guest, via, ...(seat && via !== 'link' ? { serverName: seat.name } : {}), at: new Date().toISOString() };
      room.knocks = (room.knocks || []).filter((k) => k.user.id !== me).concat([knock]);
      pushUser(room.hostId, 'call-room:knock', knock);
      return { waiting: true, roomId: room.id };
    }
    if (!room.people.includes(me)) room.people.push(me);
    seatGuest(room, me);
    armEmpty(room);
    return { waiting: false, room: record(room) };
  };

  h('call-room:resolve', (p, socket) => {
    need(p, 'code');
    if (!CODE.test(p.code)) throw new Error('call_room_link_dead');
    const room = byCode(p.code);
    if (!room) throw new Error('call_room_link_dead');
    return card(room, meOf(socket));
  });
  h('call-room:mine', (p, socket) => {
    const me = meOf(socket);
    const mine = rooms().filter((r) => open(r) && (r.hostId === me || r.creatorId === me || r.people.includes(me)));
    return {
      rooms: mine.map(record),
      knocks: mine.filter((r) => r.hostId === me).flatMap((r) => r.knocks || []),
    };
  });
  h('call-room:create', (p, socket) => {
    const me = meOf(socket);
    const existing = rooms().find((r) => open(r) && r.creatorId === me);
    if (existing && !(p && p.replace === true)) throw new Error('call_room_exists');
    if (existing) closeRoom(existing, 'replaced');
    const seatServer = world().servers.get(state.options.callRoomServer || '200');
    if (!seatServer) throw new Error('call_room_failed');
    const u = memberRecord(me);
    const id = `cr-${crypto.randomBytes(4).toString('hex')}`;
    const channelId = `${id}-voice`;
    const name = `${u.displayName || u.username}'s call`;
    const seat = channelRecord(channelId, name, 'voice', 900 + rooms().length, null, { callRoomId: id, chat: true });
    seatServer.channels.push(seat);
    const createdAt = new Date().toISOString();
    const room = { id, code: newCode((c) => !!byCode(c)), channelId, ownChannel: true, serverId: seatServer.id, name, creatorId: me, creatorName: u.displayName || u.username, hostId: me, askWithLink: p && p.askWithLink === false ? false : true, people: [me], knocks: [], createdAt, closesAt: new Date(Date.now() + DAY_MS).toISOString(), closedAt: null };
    rooms().push(room);
    seatGuest(room, me);
    if (pushChannelCreated) pushChannelCreated(seatServer, seat);
    armDay(room);
    return record(room);
  });
  h('call-room:join', (p, socket) => {
    need(p, 'code');
    if (!CODE.test(p.code)) throw new Error('call_room_link_dead');
    const room = byCode(p.code);
    if (!room) throw new Error('call_room_link_dead');
    return enter(room, meOf(socket), 'link');
  });
  h('call-room:knock', (p, socket) => {
    need(p, 'channelId');
    const room = rooms().find((r) => r.channelId === p.channelId && open(r));
    if (!room) throw new Error('call_room_closed');
    return enter(room, meOf(socket), 'server');
  });
  h('call-room:knock-cancel', (p, socket) => {
    need(p, 'roomId');
    const room = byId(p.roomId);
    const me = meOf(socket);
    if (!room) throw new Error('call_room_not_found');
    const had = (room.knocks || []).some((k) => k.user.id === me);
    room.knocks = (room.knocks || []).filter((k) => k.user.id !== me);
    if (had) pushUser(room.hostId, 'call-room:knock-gone', { roomId: room.id, userId: me });
    // Let in meanwhile: taking the request back leaves the room too.
    if (room.people.includes(me) && room.hostId !== me) {
      room.people = room.people.filter((x) => x !== me);
      armEmpty(room);
    }
    return undefined;
  });

  // The host's steps: anybody else is refused.
  const hosted = (p, socket) => {
    need(p, 'roomId');
    const room = byId(p.roomId);
    if (!open(room)) throw new Error('call_room_closed');
    if (room.hostId !== meOf(socket)) throw new Error('call_room_not_host');
    return room;
  };
  const inRoom = (room, p) => {
    need(p, 'userId');
    if (!room.people.includes(p.userId)) throw new Error('call_room_not_found');
  };
  const answerKnocks = (room, p) => {
    const knocks = room.knocks || [];
    const answered = p.all === true ? knocks : knocks.filter((k) => k.user.id === p.userId);
    if (answered.length === 0) throw new Error('call_room_not_found');
    const admit = p.all === true || p.admit === true;
    room.knocks = knocks.filter((k) => !answered.includes(k));
    for (const k of answered) {
      const uid = k.user.id;
      if (admit) {
        if (!room.people.includes(uid)) room.people.push(uid);
        seatGuest(room, uid);
      } else {
        if (!room.retry) room.retry = {};
        room.retry[uid] = Date.now() + RETRY_MS;
      }
      pushUser(room.hostId, 'call-room:knock-gone', { roomId: room.id, userId: uid });
      pushUser(uid, 'call-room:answered', admit
        ? { roomId: room.id, admitted: true, room: record(room) }
        : { roomId: room.id, admitted: false, reason: 'declined', retryAt: new Date(room.retry[uid]).toISOString() });
    }
    armEmpty(room);
  };
  h('call-room:answer', (p, socket) => {
    answerKnocks(hosted(p, socket), p);
    return undefined;
  });
  // The test control's knock of a user who came by a room's link, as that user's client would make it.
  state.callRoomKnock = (code, uid) => {
    const room = byCode(code);
    return room ? enter(room, uid, 'link') : { error: 'call_room_link_dead' };
  };
  // The test control's answer in the host's place.
  state.callRoomAnswer = (roomId, userId, admit) => {
    const room = byId(roomId);
    if (open(room)) answerKnocks(room, { userId, admit });
  };
  h('call-room:update', (p, socket) => {
    const room = hosted(p, socket);
    if (typeof p.name === 'string') {
      if (!p.name.trim() || p.name.length > 100) throw new Error('call_room_bad_name');
      room.name = p.name.trim();
      const seat = world().servers.get(room.serverId);
      const channel = seat && seat.channels.find((c) => c.id === room.channelId);
      if (channel && room.ownChannel) {
        channel.name = room.name;
        pushServer(seat, 'channel:updated', { ...channel, serverId: seat.id });
      }
    }
    if (typeof p.askWithLink === 'boolean') room.askWithLink = p.askWithLink;
    pushRoom(room, 'call-room:updated', record(room));
    return record(room);
  });
  h('call-room:new-link', (p, socket) => {
    const room = hosted(p, socket);
    room.code = newCode((c) => !!byCode(c));
    pushRoom(room, 'call-room:updated', record(room));
    return record(room);
  });
  h('call-room:close', (p, socket) => {
    closeRoom(hosted(p, socket), 'host');
    return undefined;
  });
  h('call-room:make-host', (p, socket) => {
    const room = hosted(p, socket);
    inRoom(room, p);
    room.hostId = p.userId;
    // The knocks wait on the new host now.
    for (const k of room.knocks || []) pushUser(p.userId, 'call-room:knock', k);
    pushRoom(room, 'call-room:updated', record(room));
    return record(room);
  });
  h('call-room:remove', (p, socket) => {
    const room = hosted(p, socket);
    inRoom(room, p);
    if (p.userId === room.hostId) throw new Error('call_room_failed');
    room.people = room.people.filter((x) => x !== p.userId);
    room.removed = [...new Set([...(room.removed || []), p.userId])];
    pushUser(p.userId, 'call-room:removed', { roomId: room.id, name: room.name });
    leaveVoice(room, p.userId);
    armEmpty(room);
    return undefined;
  });
  h('call-room:turn-off', (p, socket) => {
    const room = hosted(p, socket);
    inRoom(room, p);
    if (!['mic', 'camera', 'screen'].includes(p.what)) throw new Error('call_room_failed');
    pushUser(p.userId, 'call-room:turn-off', { roomId: room.id, what: p.what });
    return undefined;
  });

  registerGuestRooms({ state, world, rooms, byCode, open, record, card, closeRoom, armDay, seatGuest, enter, memberRecord, pushChannelCreated });

  // A user who leaves the voice channel a call room seats is no longer among its people (lib/voice.js).
  const leftVoiceChannel = (channelId, uid) => {
    for (const room of rooms()) {
      if (room.channelId !== channelId || !open(room) || !room.people.includes(uid)) continue;
      room.people = room.people.filter((x) => x !== uid);
      armEmpty(room);
    }
  };
  // Whether a user may sit in a voice channel: a call room's only its people and host.
  const mayEnterVoice = (channelId, uid) => {
    const room = rooms().find((r) => r.channelId === channelId && open(r));
    return !room || room.hostId === uid || room.people.includes(uid);
  };
  return { leftVoiceChannel, mayEnterVoice, rooms, record };
}

// What the guest routes (lib/guest_access.js) ask of the rooms: a room a guest opens, seated like a room of
// one's own and known by the device's creator token, the card of a code, and the guest's first step in.
function registerGuestRooms(g) {
  g.state.guestCallRooms = {
    // The open room this device made before (its creator token), or null.
    ofToken: (token) => (token ? g.rooms().find((r) => g.open(r) && r.creatorToken === token) || null : null),
    summary: (room) => ({ code: room.code, name: room.name, count: room.people.length }),
    byCode: (code) => (CODE.test(code || '') ? g.byCode(code) || null : null),
    isOpen: (room) => g.open(room),
    record: (room) => g.record(room),
    // The host's new guest account takes the old one's place as host and creator.
    passHost(room, uid) {
      const old = room.hostId;
      room.people = room.people.filter((p) => p !== old);
      room.hostId = uid;
      room.creatorId = uid;
      g.seatGuest(room, uid);
    },
    create(uid, { title, token, replace }) {
      const old = this.ofToken(token);
      if (old && replace) g.closeRoom(old, 'replaced');
      const seatServer = g.world().servers.get(g.state.options.callRoomServer || '200');
      if (!seatServer) throw new Error('call_room_failed');
      const u = g.memberRecord(uid);
      const id = `cr-${crypto.randomBytes(4).toString('hex')}`;
      const channelId = `${id}-voice`;
      const name = title || `${u.displayName || u.username}'s call`;
      const seat = channelRecord(channelId, name, 'voice', 900 + g.rooms().length, null, { callRoomId: id, chat: true });
      seatServer.channels.push(seat);
      const room = { id, code: newCode((c) => !!g.byCode(c)), channelId, ownChannel: true, serverId: seatServer.id, name, creatorId: uid, creatorName: u.displayName || u.username, creatorToken: token, hostId: uid, askWithLink: true, people: [], knocks: [], createdAt: new Date().toISOString(), closesAt: new Date(Date.now() + DAY_MS).toISOString(), closedAt: null };
      g.rooms().push(room);
      // The creator comes in by the room's link like everybody else, and is let in as its host.
      g.seatGuest(room, uid);
      if (g.pushChannelCreated) g.pushChannelCreated(seatServer, seat);
      g.armDay(room);
      return room;
    },
  };
}

module.exports = { registerCallRooms, seedCallRooms, CODE };
