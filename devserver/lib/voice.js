'use strict';
// Voice rooms of the development backend: one room per voice channel ("voice:") and per direct conversation
// ("call:"), each a list of seats (muted, deafened, streaming, video, joined-at, hidden) in arrival order.
// Joins answer a media-server token (HS256 JWT signed with the secret the development media server shares,
// TALEMO_MEDIA_SECRET) and the roster; every change is pushed to the other members of the server or
// conversation. A channel whose members are not shown ("showMembers": false) is reported to the others by
// its head count only ("voice:count"). A second join of the same user from another socket takes the seat
// over: the first socket gets "voice:session-replaced". Seats of a socket that goes away are given back
// after a grace period (a recovery join from the new socket keeps them).
//
// Test control: POST "/__test/voice/seat" { channelId | conversationId, userId, muted?, deafened?, hidden?,
// streaming?, videoOn?, joinedAt? } seats a user without a socket (a bot); POST "/__test/voice/unseat"
// { channelId | conversationId, userId }; GET "/__test/voice/rooms" reads every room. Failures, held and late
// acknowledgements, pushes and forced disconnects go through the generic "/__test/script".

const crypto = require('crypto');
const { readJson, sendJson } = require('./http_util');

const GRACE_MS = Number(process.env.TALEMO_DEV_VOICE_GRACE_MS || 15000);
// An unanswered direct call stops ringing after this long ("call:ring-stop" with reason "timeout").
const RING_MS = Number(process.env.TALEMO_DEV_CALL_RING_MS || 45000);
// The demo people who are rung in direct calls: Bob answers after 5 s, Carol declines, Mallory never answers.
const CALL_BOTS = {
  200: { answerAfterMs: Number(process.env.TALEMO_DEV_CALL_BOT_ANSWER_MS || 5000) },
  201: { declineAfterMs: 1500 },
  209: {},
};
const MEDIA_SECRET = process.env.TALEMO_MEDIA_SECRET || 'talemo-dev-media-secret';
const MEDIA_KEY = process.env.TALEMO_MEDIA_KEY || 'talemo-dev';
const TOKEN_TTL_S = 6 * 3600;

function base64url(value) {
  return Buffer.from(value).toString('base64').replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
}

// A media-server access token in the form the LiveKit protocol reads.
function mediaToken(identity, name, room, canPublish) {
  const now = Math.floor(Date.now() / 1000);
  const head = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = base64url(
    JSON.stringify({
      iss: MEDIA_KEY,
      sub: identity,
      name,
      nbf: now - 5,
      exp: now + TOKEN_TTL_S,
      video: { room, roomJoin: true, canPublish, canPublishData: true, canSubscribe: true },
    }),
  );
  const sig = base64url(crypto.createHmac('sha256', MEDIA_SECRET).update(`${head}.${body}`).digest());
  return `${head}.${body}.${sig}`;
}

// The demo world's seats (with `--seed`): two friends of the demo accounts in "Hangout", three people in the
// count-only "Stage". Each sat down the given minutes before the world was seeded, so the channel timers read
// a plausible call length rather than the days since a fixed date.
const DEMO_SEATS = [
  { channelId: '236', userId: '200', muted: false, streaming: true, minutesAgo: 42 },
  { channelId: '236', userId: '201', muted: true, videoOn: true, minutesAgo: 37 },
  { channelId: '242', userId: '1001', minutesAgo: 95 },
  { channelId: '242', userId: '1002', minutesAgo: 94 },
  { channelId: '242', userId: '1003', minutesAgo: 93 },
];

function registerVoice(router, state, gateway) {
  const rooms = new Map(); // room key -> { kind: 'channel' | 'call', id, serverId, seats: [seat] }
  const graceTimers = new Map(); // userId -> timeout
  const model = () => state.serversModel;
  const meOf = (socket) => model().meOf(socket);

  const place = (channelId) => {
    for (const s of model().world().servers.values()) {
      const c = s.channels.find((x) => x.id === channelId);
      if (c) return { server: s, channel: c };
    }
    return null;
  };
  const profileOf = (uid, server) => {
    const m = server ? server.members.find((x) => x.id === uid) : null;
    const p = m || (state.people && state.people.get(uid)) || { id: uid, username: `user${uid}`, displayName: `User ${uid}` };
    return {
      username: p.username,
      displayName: p.displayName || p.username,
      discriminator: p.discriminator || '0000',
      avatarId: p.avatarId || null,
    };
  };
  const participantOf = (seat) => {
    const out = {
      userId: seat.userId,
      displayName: seat.displayName,
      discriminator: seat.discriminator,
      username: seat.username,
      avatarId: seat.avatarId,
      muted: seat.muted,
      deafened: seat.deafened,
      streaming: seat.streaming,
      videoOn: seat.videoOn,
      joinedAt: seat.joinedAt,
      hidden: seat.hidden,
    };
    if (seat.stream) out.stream = seat.stream;
    return out;
  };
  const roomOf = (key) => rooms.get(key) || null;
  const hidesMembers = (channel) => channel && channel.type === 'voice' && channel.showMembers === false;

  // The channel's rights that voice reads: connect and speak, with the channel's overwrites of the roles.
  const voiceRights = (server, channel, uid) => {
    const rights = model().rightsOf(server, uid);
    const out = { connect: rights.has('connect'), speak: rights.has('speak') };
    if (server.ownerId === uid || rights.has('administrator')) return { connect: true, speak: true };
    const m = server.members.find((x) => x.id === uid);
    const roleIds = new Set([...(m ? m.roleIds : []), ...server.roles.filter((r) => r.isDefault).map((r) => r.id)]);
    for (const o of channel.permissionOverwrites || []) {
      const applies = (o.targetType === 'role' && roleIds.has(o.targetId)) || (o.targetType === 'member' && o.targetId === uid);
      if (!applies || !(o.permissionKey in out)) continue;
      out[o.permissionKey] = o.effect === 'allow';
    }
    return out;
  };

  // ---- broadcasting
  const channelAudience = (room) => {
    const s = model().world().servers.get(room.serverId);
    return (sock) => !!s && model().isMember(s, meOf(sock));
  };
  const callAudience = (room) => {
    const members = state.messages ? state.messages.membersOf(room.id) : null;
    return (sock) => !!members && members.includes(meOf(sock));
  };
  const broadcast = (room, event, data, exceptUid = null) => {
    const pick = room.kind === 'call' ? callAudience(room) : channelAudience(room);
    gateway.pushWhere((sock) => pick(sock) && meOf(sock) !== exceptUid, event, data);
  };
  const toUser = (uid, event, data) => gateway.pushWhere((sock) => meOf(sock) === uid, event, data);
  const channelHidden = (room) => {
    if (room.kind !== 'channel') return false;
    const p = place(room.id);
    return !!p && hidesMembers(p.channel);
  };
  // A change of a count-only channel reaches the others as its head count, the seated people in full.
  const announce = (room, event, data, actorUid) => {
    if (!channelHidden(room)) {
      broadcast(room, event, data);
      return;
    }
    const seated = new Set(room.seats.map((x) => x.userId));
    if (actorUid) seated.add(actorUid);
    const pick = channelAudience(room);
    gateway.pushWhere((sock) => pick(sock) && seated.has(meOf(sock)), event, data);
    gateway.pushWhere((sock) => pick(sock) && !seated.has(meOf(sock)), 'voice:count', {
      serverId: room.serverId,
      channelId: room.id,
      count: room.seats.length,
    });
  };
  const idKey = (room) => (room.kind === 'call' ? 'conversationId' : 'channelId');
  const prefix = (room) => (room.kind === 'call' ? 'call:' : 'voice:');

  // ---- seats
  const roomFor = (kind, id, serverId) => {
    let room = rooms.get(id);
    if (!room) {
      room = { kind, id, serverId: serverId || null, seats: [] };
      rooms.set(id, room);
    }
    return room;
  };
  const seatIn = (room, uid) => room.seats.find((x) => x.userId === uid) || null;
  // Co-presence: the time each user sat in a voice channel together with somebody else, per channel
  // (ms), added up for both of two seats when the first of them leaves.
  const together = new Map(); // channelId -> Map(userId -> ms)
  const addTogether = (channelId, uid, ms) => {
    if (!(ms > 0)) return;
    if (!together.has(channelId)) together.set(channelId, new Map());
    const of = together.get(channelId);
    of.set(uid, (of.get(uid) || 0) + ms);
  };
  const overlapMs = (a, b, now) => now - Math.max(Date.parse(a.joinedAt) || now, Date.parse(b.joinedAt) || now);
  const removeSeat = (room, uid) => {
    const before = room.seats.length;
    const leaving = seatIn(room, uid);
    if (leaving && room.kind === 'channel') {
      const now = Date.now();
      for (const x of room.seats) {
        if (x.userId === uid) continue;
        const ms = overlapMs(leaving, x, now);
        addTogether(room.id, uid, ms);
        addTogether(room.id, x.userId, ms);
      }
    }
    room.seats = room.seats.filter((x) => x.userId !== uid);
    if (room.seats.length === before) return false;
    const data = { [idKey(room)]: room.id, userId: uid };
    if (room.kind === 'channel') data.serverId = room.serverId;
    announce(room, `${prefix(room)}left`, data, uid);
    // Whoever leaves the channel of a call room leaves the room too (lib/servers.js keeps its people).
    if (room.kind === 'channel' && state.leftVoiceChannel) state.leftVoiceChannel(room.id, uid);
    if (room.kind === 'call' && room.seats.length > 0 && room.seats.every((x) => !x.socketId && CALL_BOTS[x.userId])) {
      // Nobody but demo bots is left: they hang up too, which ends the call.
      for (const x of [...room.seats]) removeSeat(room, x.userId);
    } else if (room.kind === 'call' && room.seats.length === 0) {
      stopRinging(room.id);
      rooms.delete(room.id);
      broadcast(room, 'call:ended', { conversationId: room.id });
      if (state.media) for (const bot of room.mediaBots || []) state.media.removeBot(`call-${room.id}`, bot);
      postCallRecord(room);
    } else if (room.seats.length === 0) rooms.delete(room.id);
    return true;
  };
  // A call that ended leaves its record in the conversation, as the caller's message of kind 1: "missed"
  // when nobody answered, else "duration:" and the seconds from the answer.
  function postCallRecord(room) {
    if (!state.messageSend || !room.callerId) return;
    const api = state.messageSend;
    const content = room.answeredAt ? `duration:${Math.max(0, Math.round((Date.now() - room.answeredAt) / 1000))}` : 'missed';
    api.publish(api.compose(room.id, room.callerId, { content, kind: 1 }), null);
  }
  // A call room's host removed a user, or the room closed: the user's seat in its channel goes.
  state.leaveVoiceSeat = (channelId, uid) => {
    const room = rooms.get(channelId);
    if (room && seatIn(room, uid)) removeSeat(room, uid);
  };
  // Whether a user sits in a voice channel now (lib/servers.js: a call room's card says "inside" only then).
  state.seatedIn = (channelId, uid) => {
    const room = rooms.get(channelId);
    return !!(room && seatIn(room, uid));
  };
  // Whether somebody sits in the direct call of a conversation now (lib/friends.js marks its chat).
  state.callRunning = (conversationId) => {
    const room = rooms.get(conversationId);
    return !!(room && room.kind === 'call' && room.seats.length > 0);
  };
  // Where a user sits (one seat at a time across every room).
  const seatsOf = (uid) => [...rooms.values()].filter((r) => seatIn(r, uid));
  const leaveAll = (uid, exceptKey = null) => {
    for (const r of seatsOf(uid)) if (r.id !== exceptKey) removeSeat(r, uid);
  };
  const addSeat = (room, uid, server, fields, socket) => {
    const seat = {
      userId: uid,
      ...profileOf(uid, server),
      muted: fields.muted === true,
      deafened: fields.deafened === true,
      streaming: false,
      stream: null,
      videoOn: false,
      joinedAt: fields.joinedAt || new Date().toISOString(),
      hidden: fields.hidden === true,
      socketId: socket ? socket.id : null,
    };
    if (fields.streaming === true) {
      seat.streaming = true;
      seat.stream = { streamId: `stream-${uid}-${Date.now()}`, startedAt: seat.joinedAt, sourceType: 'screen' };
    }
    if (fields.videoOn === true) seat.videoOn = true;
    room.seats.push(seat);
    const data = { [idKey(room)]: room.id, participant: participantOf(seat) };
    if (room.kind === 'channel') data.serverId = room.serverId;
    announce(room, `${prefix(room)}joined`, data, uid);
    return seat;
  };
  // A seat taken from another socket of the same user: the old socket stands down.
  const claim = (room, seat, socket) => {
    const old = seat.socketId;
    seat.socketId = socket.id;
    const timer = graceTimers.get(seat.userId);
    if (timer) {
      clearTimeout(timer);
      graceTimers.delete(seat.userId);
    }
    if (old && old !== socket.id && gateway.sockets().some((s) => s.id === old)) {
      gateway.push('voice:session-replaced', { [idKey(room)]: room.id }, old);
    }
  };
  const seatedBySocket = (room, socket, uid, notInText) => {
    const seat = seatIn(room, uid);
    if (!seat) throw new Error(notInText);
    return seat;
  };

  const need = (p, key) => {
    if (!p || typeof p[key] !== 'string' || p[key] === '') throw new Error(`${key} required`);
    return p[key];
  };
  const voicePlace = (p, socket) => {
    const channelId = need(p, 'channelId');
    const found = place(channelId);
    if (!found || found.channel.type !== 'voice') throw new Error('Channel not found');
    const uid = meOf(socket);
    if (!model().isMember(found.server, uid)) throw new Error('Not a server member');
    return { ...found, uid };
  };
  const rosterOf = (room) => (room ? room.seats.map(participantOf) : []);

  const h = (name, fn) => gateway.handle(name, fn);

  // ---- voice channels
  h('voice:join', (p, socket) => {
    const { server, channel, uid } = voicePlace(p, socket);
    const rights = voiceRights(server, channel, uid);
    if (!rights.connect) throw new Error('Missing permission');
    // A call room's channel takes its host and the people let in (lib/call_rooms.js); others knock.
    if (state.mayEnterVoice && !state.mayEnterVoice(channel.id, uid)) throw new Error('call_room_knock');
    let room = roomOf(channel.id);
    const mine = room ? seatIn(room, uid) : null;
    const limit = channel.room && typeof channel.room.userLimit === 'number' ? channel.room.userLimit : null;
    if (!mine && limit !== null && room && room.seats.length >= limit) throw new Error('Room is full');
    leaveAll(uid, channel.id);
    room = roomFor('channel', channel.id, server.id);
    if (mine) {
      claim(room, mine, socket);
      if (mine.muted !== (p.muted === true) || mine.deafened !== (p.deafened === true)) {
        mine.muted = p.muted === true;
        mine.deafened = p.deafened === true;
        announce(room, 'voice:state', { channelId: room.id, userId: uid, muted: mine.muted, deafened: mine.deafened }, uid);
      }
    } else {
      addSeat(room, uid, server, p, socket);
    }
    const profile = profileOf(uid, server);
    const member = server.members.find((x) => x.id === uid);
    const serverMuted = !!(member && member.voiceMuted);
    const out = {
      token: mediaToken(uid, profile.displayName, `voice-${channel.id}`, rights.speak && !serverMuted),
      url: mediaUrl(socket),
      roomName: `voice-${channel.id}`,
      serverId: server.id,
      participants: rosterOf(room),
    };
    if (!rights.speak) out.listenOnly = 'no_speak';
    else if (serverMuted) out.listenOnly = 'server_mute';
    return out;
  });
  // A server-wide voice mute takes the publish permission of the member's voice room away on the media
  // server (and an unmute gives it back where the channel lets the member speak).
  state.voiceServerMute = (server, uid, muted) => {
    if (!state.media) return;
    for (const room of rooms.values()) {
      if (room.kind !== 'channel' || room.serverId !== server.id || !seatIn(room, uid)) continue;
      const channel = (server.channels || []).find((c) => c.id === room.id);
      const speak = !muted && (!channel || voiceRights(server, channel, uid).speak);
      state.media.setPermission(uid, speak, `voice-${room.id}`);
    }
  };
  // A member moved by someone else (the servers' "voice:move", rights and rank checked there): the seat goes
  // to the target channel with its flags (mute, deafen and the camera, which follows its owner into the new
  // room), and the member's own sockets are told so that they follow.
  state.voiceMove = (server, uid, channel, actor) => {
    // The mover must be able to go there too (see and connect to it), as the client offers it.
    if (actor && actor !== uid && !voiceRights(server, channel, actor).connect) throw new Error('Missing permission');
    const from = seatsOf(uid).find((r) => r.kind === 'channel' && r.serverId === server.id);
    if (!from) throw new Error('Not in a voice channel');
    if (from.id === channel.id) return;
    if (!voiceRights(server, channel, uid).connect) throw new Error('Target has no access');
    const seat = seatIn(from, uid);
    removeSeat(from, uid);
    const room = roomFor('channel', channel.id, server.id);
    const moved = addSeat(room, uid, server, { muted: seat.muted, deafened: seat.deafened, videoOn: seat.videoOn }, null);
    moved.socketId = seat.socketId;
    gateway.pushWhere((sock) => meOf(sock) === uid, 'voice:move', {
      serverId: server.id,
      fromChannelId: from.id,
      channelId: channel.id,
      channelName: channel.name,
    });
  };
  h('voice:rejoin', (p, socket) => {
    const { server, channel, uid } = voicePlace(p, socket);
    const room = roomOf(channel.id);
    const seat = room ? seatIn(room, uid) : null;
    if (!seat) throw new Error('Not in this voice channel');
    claim(room, seat, socket);
    return { serverId: server.id, participants: rosterOf(room) };
  });
  h('voice:leave', (p, socket) => {
    const channelId = need(p, 'channelId');
    const room = roomOf(channelId);
    if (room) removeSeat(room, meOf(socket));
    return undefined;
  });
  const ownChannelSeat = (p, socket) => {
    const channelId = need(p, 'channelId');
    const room = roomOf(channelId);
    const uid = meOf(socket);
    if (!room || room.kind !== 'channel') throw new Error('Not in this voice channel');
    return { room, seat: seatedBySocket(room, socket, uid, 'Not in this voice channel'), uid };
  };
  h('voice:state', (p, socket) => {
    const { room, seat, uid } = ownChannelSeat(p, socket);
    seat.muted = p.muted === true;
    seat.deafened = p.deafened === true;
    announce(room, 'voice:state', { channelId: room.id, userId: uid, muted: seat.muted, deafened: seat.deafened }, uid);
    return undefined;
  });
  h('voice:speaking', (p, socket) => {
    const uid = meOf(socket);
    const room = seatsOf(uid).find((r) => r.kind === 'channel');
    if (!room) throw new Error('Not in this voice channel');
    announce(room, 'voice:speaking', { channelId: room.id, userId: uid, speaking: p && p.speaking === true }, uid);
    return undefined;
  });
  h('voice:video', (p, socket) => {
    const { room, seat, uid } = ownChannelSeat(p, socket);
    seat.videoOn = p.videoOn === true;
    announce(room, 'voice:video-state', { channelId: room.id, userId: uid, videoOn: seat.videoOn }, uid);
    return undefined;
  });
  h('voice:snapshot', (p, socket) => {
    const serverId = need(p, 'serverId');
    const s = model().world().servers.get(serverId);
    const uid = meOf(socket);
    if (!s || !model().isMember(s, uid)) throw new Error('Not a server member');
    const byChannel = [];
    for (const c of s.channels) {
      if (c.type !== 'voice') continue;
      const room = roomOf(c.id);
      if (!room || room.seats.length === 0) continue;
      if (hidesMembers(c) && !seatIn(room, uid)) byChannel.push({ channelId: c.id, participants: [], count: room.seats.length });
      else byChannel.push({ channelId: c.id, participants: rosterOf(room) });
    }
    return { byChannel };
  });
  // ---- own media: the camera and share connections of a seat, the share's start and stop, its viewers
  const ownMediaToken = (room, uid, suffix) => (socket) => {
    const profile = profileOf(uid, null);
    const roomName = `${room.kind === 'call' ? 'call' : 'voice'}-${room.id}`;
    const identity = `${uid}#${suffix}`;
    return { token: mediaToken(identity, profile.displayName, roomName, true), url: mediaUrl(socket), roomName, identity };
  };
  const streamStart = (room, seat, uid, p) => {
    const resumed = p.resume === true && seat.stream;
    seat.streaming = true;
    seat.stream = resumed
      ? seat.stream
      : { streamId: `stream-${uid}-${Date.now()}`, startedAt: new Date().toISOString(), sourceType: p.sourceType || undefined, title: p.title || undefined };
    const stream = JSON.parse(JSON.stringify(seat.stream));
    const event = room.kind === 'call' ? 'call:stream-state' : 'voice:stream-state';
    announce(room, event, { [idKey(room)]: room.id, userId: uid, streaming: true, stream }, uid);
    return { stream };
  };
  const streamStop = (room, seat, uid) => {
    seat.streaming = false;
    seat.stream = null;
    (room.viewers || new Map()).delete(uid);
    const event = room.kind === 'call' ? 'call:stream-state' : 'voice:stream-state';
    announce(room, event, { [idKey(room)]: room.id, userId: uid, streaming: false }, uid);
    return undefined;
  };
  h('voice:camera-publisher-token', (p, socket) => {
    const { room, uid } = ownChannelSeat(p, socket);
    return ownMediaToken(room, uid, 'camera')(socket);
  });
  h('voice:stream-publisher-token', (p, socket) => {
    const { room, uid } = ownChannelSeat(p, socket);
    return ownMediaToken(room, uid, 'screen')(socket);
  });
  // A pop-out window's own connection: it only watches, under an identity of its own.
  let viewerSerial = 0;
  // A direct call's stream pops out the same way: "channelId" then names the call's conversation.
  h('voice:stream-viewer-token', (p, socket) => {
    const callRoom = roomOf(need(p, 'channelId'));
    const { room, uid } =
      callRoom && callRoom.kind === 'call' ? ownCallSeat({ conversationId: callRoom.id }, socket) : ownChannelSeat(p, socket);
    const profile = profileOf(uid, null);
    const roomName = room.kind === 'call' ? `call-${room.id}` : `voice-${room.id}`;
    const identity = `${uid}#viewer-${++viewerSerial}`;
    return { token: mediaToken(identity, profile.displayName, roomName, false), url: mediaUrl(socket), roomName };
  });
  h('voice:stream:start', (p, socket) => {
    const { room, seat, uid } = ownChannelSeat(p, socket);
    return streamStart(room, seat, uid, p);
  });
  h('voice:stream:stop', (p, socket) => {
    const { room, seat, uid } = ownChannelSeat(p, socket);
    return streamStop(room, seat, uid);
  });
  // Who watches whose share: every change is reported to the room as "voice:stream-viewers".
  h('voice:stream:watch', (p, socket) => {
    const { room, uid } = ownChannelSeat(p, socket);
    const target = need(p, 'targetUserId');
    room.viewers = room.viewers || new Map();
    const list = room.viewers.get(target) || [];
    const next = p.watching === true ? [...new Set([...list, uid])] : list.filter((x) => x !== uid);
    room.viewers.set(target, next);
    broadcast(room, 'voice:stream-viewers', { channelId: room.id, userId: target, viewerIds: next });
    return undefined;
  });
  h('call:camera-publisher-token', (p, socket) => {
    const { room, uid } = ownCallSeat(p, socket);
    return ownMediaToken(room, uid, 'camera')(socket);
  });
  h('call:stream-publisher-token', (p, socket) => {
    const { room, uid } = ownCallSeat(p, socket);
    return ownMediaToken(room, uid, 'screen')(socket);
  });
  h('call:stream:start', (p, socket) => {
    const { room, seat, uid } = ownCallSeat(p, socket);
    return streamStart(room, seat, uid, { ...p, resume: false });
  });
  h('call:stream:stop', (p, socket) => {
    const { room, seat, uid } = ownCallSeat(p, socket);
    return streamStop(room, seat, uid);
  });
  // How strongly the user is drawn to each voice channel of their servers, from who they meet there: each
  // person in it now counts (a friend twice), and each minute the user has sat there with others a tenth.
  h('voice:affinity', (p, socket) => {
    const me = meOf(socket);
    const friends = state.friendsOf ? state.friendsOf(me) : new Set();
    const now = Date.now();
    const channels = [];
    for (const server of model().world().servers.values()) {
      if (!model().isMember(server, me)) continue;
      for (const channel of server.channels) {
        if (channel.type !== 'voice' || !voiceRights(server, channel, me).connect) continue;
        const room = rooms.get(channel.id);
        const mine = room ? seatIn(room, me) : null;
        let people = 0;
        let ms = (together.get(channel.id) && together.get(channel.id).get(me)) || 0;
        for (const x of room ? room.seats : []) {
          if (x.userId === me) continue;
          if (!x.hidden) people += friends.has(x.userId) ? 2 : 1;
          if (mine) ms += overlapMs(mine, x, now);
        }
        const score = Math.round((people + ms / 60000 / 10) * 100) / 100;
        if (score > 0) channels.push({ serverId: server.id, channelId: channel.id, score });
      }
    }
    return { channels };
  });
  h('voice:transport', () => undefined);

  // ---- direct calls
  const ringTimers = new Map(); // conversation id -> timeouts of its ring (time-out, bots)
  const stopRinging = (conversationId) => {
    for (const t of ringTimers.get(conversationId) || []) clearTimeout(t);
    ringTimers.delete(conversationId);
  };
  const ringLater = (conversationId, ms, fn) => {
    const list = ringTimers.get(conversationId) || [];
    list.push(setTimeout(fn, ms));
    ringTimers.set(conversationId, list);
  };
  // Rings the other members of a call that `caller` is in alone: bots act on their own, everybody stops
  // ringing after RING_MS.
  const ringOthers = (conversationId, caller, members, video) => {
    stopRinging(conversationId);
    const room = roomOf(conversationId);
    const seat = room ? seatIn(room, caller) : null;
    if (!seat) return;
    const rung = members.filter((m) => m !== caller && !seatIn(room, m));
    for (const other of rung) {
      toUser(other, 'call:ring', { conversationId, from: participantOf(seat), video, callKit: false });
      const bot = CALL_BOTS[other];
      if (bot && bot.answerAfterMs !== undefined) {
        ringLater(conversationId, bot.answerAfterMs, () => {
          const r = roomOf(conversationId);
          if (!r || !seatIn(r, caller) || seatIn(r, other)) return;
          stopRinging(conversationId);
          addSeat(r, other, null, {}, null);
          if (!r.answeredAt) r.answeredAt = Date.now();
          // The answering friend is heard: a tone from the call's media room while the call lasts.
          if (state.media && !process.env.TALEMO_MEDIA_NO_BOTS) {
            r.mediaBots = [...(r.mediaBots || []), other];
            state.media
              .addBot({ room: `call-${conversationId}`, identity: other, name: profileOf(other, null).displayName })
              .catch((e) => console.error(`call media bot: ${e.message}`));
          }
          toUser(caller, 'call:ring-stop', { conversationId, reason: 'accepted' });
        });
      } else if (bot && bot.declineAfterMs !== undefined) {
        ringLater(conversationId, bot.declineAfterMs, () => {
          const r = roomOf(conversationId);
          if (!r || !seatIn(r, caller)) return;
          stopRinging(conversationId);
          toUser(caller, 'call:ring-stop', { conversationId, reason: 'declined' });
        });
      }
    }
    if (rung.length === 0) return;
    ringLater(conversationId, RING_MS, () => {
      ringTimers.delete(conversationId);
      const r = roomOf(conversationId);
      if (!r) return;
      for (const m of members) if (!seatIn(r, m) || m === caller) toUser(m, 'call:ring-stop', { conversationId, reason: 'timeout' });
      // Whoever let it ring out has a missed call.
      if (state.notifications) {
        for (const m of members) {
          if (m !== caller && !seatIn(r, m)) state.notifications.add(m, { type: 'missed_call', actorId: caller, conversationId });
        }
      }
    });
  };
  const callPlace = (p, socket) => {
    const conversationId = need(p, 'conversationId');
    const uid = meOf(socket);
    const members = state.messages ? state.messages.membersOf(conversationId) : null;
    if (!members || !members.includes(uid)) throw new Error('Not in this call');
    return { conversationId, uid, members };
  };
  const callJoin = (conversationId, uid, socket, p, ring) => {
    leaveAll(uid, conversationId);
    const existing = roomOf(conversationId);
    const room = roomFor('call', conversationId, null);
    const mine = seatIn(room, uid);
    if (mine) claim(room, mine, socket);
    else addSeat(room, uid, null, p, socket);
    // Who called, and from when two talked: the call's record in the chat once it ends.
    if (!existing) room.callerId = uid;
    if (!room.answeredAt && room.seats.length >= 2) room.answeredAt = Date.now();
    const profile = profileOf(uid, null);
    const out = {
      token: mediaToken(uid, profile.displayName, `call-${conversationId}`, true),
      url: mediaUrl(socket),
      roomName: `call-${conversationId}`,
      participants: rosterOf(room),
    };
    if (ring && !existing) {
      ringOthers(conversationId, uid, state.messages.membersOf(conversationId) || [], p.video === true);
      out.ringing = true;
    } else if (!ring) {
      stopRinging(conversationId);
    }
    return out;
  };
  h('call:start', (p, socket) => {
    const { conversationId, uid } = callPlace(p, socket);
    // The peer's privacy levels for calls and video calls decide who may ring them.
    const dm = state.directChatGate ? state.directChatGate(conversationId, socket) : null;
    const video = p && p.video === true;
    if (dm && (video ? dm.videoCallsRestricted : dm.callsRestricted)) {
      throw new Error(`This user restricts who can ${video ? 'video call' : 'call'} them`);
    }
    return callJoin(conversationId, uid, socket, p, true);
  });
  h('call:accept', (p, socket) => {
    const { conversationId, uid } = callPlace(p, socket);
    if (!roomOf(conversationId)) throw new Error('Not in this call');
    return callJoin(conversationId, uid, socket, p, false);
  });
  h('call:rejoin', (p, socket) => {
    const { conversationId, uid } = callPlace(p, socket);
    const room = roomOf(conversationId);
    const seat = room ? seatIn(room, uid) : null;
    if (!seat) throw new Error('Not in this call');
    claim(room, seat, socket);
    return { participants: rosterOf(room), token: mediaToken(uid, seat.displayName, `call-${conversationId}`, true), url: mediaUrl(socket) };
  });
  h('call:decline', (p, socket) => {
    const { conversationId, uid, members } = callPlace(p, socket);
    stopRinging(conversationId);
    for (const other of members) if (other !== uid) toUser(other, 'call:ring-stop', { conversationId, reason: 'declined' });
    return undefined;
  });
  h('call:leave', (p, socket) => {
    const { conversationId, uid } = callPlace(p, socket);
    const room = roomOf(conversationId);
    if (room) removeSeat(room, uid);
    return undefined;
  });
  h('call:ring-again', (p, socket) => {
    const { conversationId, uid, members } = callPlace(p, socket);
    const room = roomOf(conversationId);
    const seat = room ? seatIn(room, uid) : null;
    if (!seat) throw new Error('Not in this call');
    ringOthers(conversationId, uid, members, false);
    return undefined;
  });
  const ownCallSeat = (p, socket) => {
    const { conversationId, uid } = callPlace(p, socket);
    const room = roomOf(conversationId);
    const seat = room ? seatIn(room, uid) : null;
    if (!seat) throw new Error('Not in this call');
    return { room, seat, uid };
  };
  h('call:state', (p, socket) => {
    const { room, seat, uid } = ownCallSeat(p, socket);
    seat.muted = p.muted === true;
    seat.deafened = p.deafened === true;
    broadcast(room, 'call:state', { conversationId: room.id, userId: uid, muted: seat.muted, deafened: seat.deafened });
    return undefined;
  });
  h('call:speaking', (p, socket) => {
    const { room, uid } = ownCallSeat(p, socket);
    broadcast(room, 'call:speaking', { conversationId: room.id, userId: uid, speaking: p.speaking === true }, uid);
    return undefined;
  });
  h('call:video', (p, socket) => {
    const { room, seat, uid } = ownCallSeat(p, socket);
    seat.videoOn = p.videoOn === true;
    broadcast(room, 'call:video-state', { conversationId: room.id, userId: uid, videoOn: seat.videoOn });
    return undefined;
  });
  h('call:info', (p, socket) => {
    const { conversationId } = callPlace(p, socket);
    return { participants: rosterOf(roomOf(conversationId)) };
  });

  // The media server's address as the client reached this backend.
  function mediaUrl(socket) {
    if (process.env.TALEMO_MEDIA_URL) return process.env.TALEMO_MEDIA_URL;
    const host = (socket && socket.handshake && socket.handshake.headers.host) || '127.0.0.1';
    return `ws://${host}/media`;
  }

  // A socket that goes away gives its seats back after the grace period, unless another socket claimed them.
  gateway.io.on('connection', (socket) => {
    socket.on('disconnect', () => {
      const uid = meOf(socket);
      for (const room of seatsOf(uid)) {
        const seat = seatIn(room, uid);
        if (!seat || seat.socketId !== socket.id) continue;
        clearTimeout(graceTimers.get(uid));
        graceTimers.set(
          uid,
          setTimeout(() => {
            graceTimers.delete(uid);
            const still = seatIn(room, uid);
            if (still && still.socketId === socket.id) removeSeat(room, uid);
          }, GRACE_MS).unref(),
        );
      }
    });
  });

  // ---- demo world and test control
  const seatBot = (b) => {
    if (b.conversationId) {
      const room = roomFor('call', b.conversationId, null);
      if (!seatIn(room, b.userId)) addSeat(room, b.userId, null, b, null);
      return;
    }
    const found = place(b.channelId);
    if (!found) throw new Error('Channel not found');
    leaveAll(b.userId, b.channelId);
    const room = roomFor('channel', found.channel.id, found.server.id);
    if (!seatIn(room, b.userId)) addSeat(room, b.userId, found.server, b, null);
  };
  const seedRooms = () => {
    rooms.clear();
    for (const t of graceTimers.values()) clearTimeout(t);
    graceTimers.clear();
    if (!state.options.seed) return;
    for (const b of DEMO_SEATS) {
      // A state file kept from an older demo world may lack a channel the seats name: that seat is skipped.
      try {
        const { minutesAgo, ...seat } = b;
        seatBot({ ...seat, joinedAt: new Date(Date.now() - minutesAgo * 60000).toISOString() });
      } catch (error) {
        console.warn(`voice: demo seat of ${b.userId} skipped: ${error.message}`);
      }
    }
  };
  seedRooms();
  const reset = state.reset;
  state.reset = () => {
    reset();
    seedRooms();
  };
  router.add('POST', '/__test/voice/seat', async (req, res) => {
    const b = await readJson(req);
    try {
      seatBot(b || {});
      sendJson(res, 200, { ok: true });
    } catch (err) {
      sendJson(res, 400, { ok: false, error: err.message });
    }
  });
  router.add('POST', '/__test/voice/unseat', async (req, res) => {
    const b = (await readJson(req)) || {};
    const room = roomOf(b.channelId || b.conversationId);
    sendJson(res, 200, { ok: true, removed: !!room && removeSeat(room, b.userId) });
  });
  // A move made by somebody with the right (the servers' "voice:move" checks rights and rank).
  router.add('POST', '/__test/voice/move', async (req, res) => {
    const b = (await readJson(req)) || {};
    const found = place(b.channelId);
    try {
      if (!found || found.channel.type !== 'voice') throw new Error('Channel not found');
      state.voiceMove(found.server, b.userId, found.channel);
      sendJson(res, 200, { ok: true });
    } catch (err) {
      sendJson(res, 400, { ok: false, error: err.message });
    }
  });
  router.add('GET', '/__test/voice/rooms', (req, res) =>
    sendJson(res, 200, {
      rooms: [...rooms.values()].map((r) => ({ kind: r.kind, id: r.id, serverId: r.serverId, seats: r.seats.map((x) => ({ ...participantOf(x), socketId: x.socketId })) })),
    }),
  );
}

module.exports = { registerVoice, mediaToken };
