'use strict';
// The development media server: rooms in the LiveKit signalling protocol (version 16) over WebSocket at
// "<path>/rtc", protobuf messages from @livekit/protocol, a publisher and a subscriber peer connection per
// participant (werift), RTP of every published track forwarded to every other participant that subscribes
// to it (msid "participantSid|trackSid"). Loopback only: the peer connections bind and announce 127.0.0.1.
//
// Joins carry the backend's access token (HS256 JWT signed with TALEMO_MEDIA_SECRET) as "access_token".
// A resume ("reconnect=1", "sid=<participant sid>" with a token of the same identity) takes the seat back
// over a new signalling connection: the peer connections stay, the answer is a ReconnectResponse, and the
// client's SyncState puts back what it changed while it was away (paused tracks, subscriptions, mutes).
//
// Test control (POST "/__test/media/<name>", JSON bodies):
//   switches { dropSignal?, joinDelayMs?, upgradeDelayMs?, failConnects?, pingInterval?, pingTimeout?, media?, holdClose?,
//              departureTimeoutMs?, refuseResume? }
//     dropSignal: no further answer to pings nor to resumes (the client's ping time-out fires)
//     upgradeDelayMs: how long the signalling socket's upgrade is held before it is answered
//     departureTimeoutMs: how long a participant whose signalling connection closed without a leave keeps
//       its seat, its tracks and its peer connections, waiting for a resume (what the server would have
//       sent meanwhile is sent after the resume's answer); 0 lets it go at once
//     refuseResume: a resume is answered with a leave that asks for a full reconnect
//     subscriberPrimary: the join names the subscriber connection the primary one, and the server offers
//       it at once (with its data channel) before any track needs it
//     transceiverReuse: as the real server does, an unsubscribed track's send transceiver is set inactive
//       and kept, and the next track of its kind for that participant takes it over (the m-line goes from
//       inactive back to sendonly, which webrtcbin 1.22 cannot follow)
//     holdClose: a participant that leaves is never let go: the server writes nothing more to it and keeps
//       its connection open (the client's close handshake never completes) until 30 s later
//     failConnects: the next N WebSocket connects are refused with 503
//     media: false answers signalling only (no peer connections)
//     offerWithJoin: with subscriberPrimary, the join is held back until the subscriber's first offer is made, and the two go out
//       in one write, so the client reads the offer in the same read as the join (a busy client does)
//     noRedFor: identities whose connections are offered Opus alone, without redundant audio (as a client that
//       does not know it)
//     dropEvery: { identity: N } every Nth audio packet forwarded to that viewer is lost on the way
//     holdPublisherAnswers: the answers to publisher offers are kept (the room listing counts them as
//       "heldAnswers") until the switch is cleared, which sends them
//   permission { identity, canPublish }   a permission update to the participant and the room
//   kick { identity, reason, action? }    a server leave with a LiveKit DisconnectReason name, then close;
//                                         action "RESUME" asks the client to resume (the seat is kept)
//   dropSocket { identity }               the participant's signalling connection breaks (no close frame)
//   bot { room, identity, name?, frequency?, volume? }   a participant publishing an Opus sine
//   videoBot { room, identity, name?, source: "camera" | "screen", width?, height?, fps?, pattern? }
//                                         a participant publishing a VP8 test picture as camera or screen
//   unbot { room, identity }
// GET "/__test/media/rooms" reads every room: participants, tracks (with their simulcast layers),
// subscriptions, disabled tracks, the layer forwarded of each received simulcast track, the counts of
// forwarded packets and the last client leave reason.

const crypto = require('crypto');
const { WebSocketServer } = require('ws');
const { readJson, sendJson } = require('../http_util');
const { SineBot, vp8TestPicture } = require('./sine_bot');

const MEDIA_SECRET = process.env.TALEMO_MEDIA_SECRET || 'talemo-dev-media-secret';
const PROTOCOL_VERSION = 16;

let lk = null;
let werift = null;
// @livekit/protocol is an ES module; it is loaded once before the first connection is accepted.
async function loadModules() {
  if (!lk) lk = await import('@livekit/protocol');
  if (!werift) werift = require('werift');
}

function randomId(prefix) {
  return prefix + crypto.randomBytes(6).toString('base64url');
}

function base64urlDecode(text) {
  return Buffer.from(text.replace(/-/g, '+').replace(/_/g, '/'), 'base64');
}

// The claims of a valid token, or null: signature, algorithm, not-before and expiry are checked.
function verifyToken(token) {
  if (typeof token !== 'string') return null;
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  try {
    const head = JSON.parse(base64urlDecode(parts[0]).toString('utf8'));
    if (head.alg !== 'HS256') return null;
    const want = crypto.createHmac('sha256', MEDIA_SECRET).update(`${parts[0]}.${parts[1]}`).digest();
    const got = base64urlDecode(parts[2]);
    if (got.length !== want.length || !crypto.timingSafeEqual(got, want)) return null;
    const claims = JSON.parse(base64urlDecode(parts[1]).toString('utf8'));
    const now = Math.floor(Date.now() / 1000);
    if (typeof claims.exp === 'number' && now >= claims.exp) return null;
    if (typeof claims.nbf === 'number' && now < claims.nbf) return null;
    if (!claims.sub || !claims.video || !claims.video.room || claims.video.roomJoin !== true) return null;
    return claims;
  } catch (_) {
    return null;
  }
}

// Only loopback candidates leave this server, in the SDP and by trickle.
function loopbackOnlySdp(sdp) {
  return sdp
    .split('\r\n')
    .filter((line) => !line.startsWith('a=candidate:') || / 127\.0\.0\.1 /.test(line))
    .join('\r\n');
}

function msidsByMid(sdp) {
  const out = new Map();
  let mid = null;
  for (const line of sdp.split(/\r?\n/)) {
    if (line.startsWith('m=')) mid = null;
    else if (line.startsWith('a=mid:')) mid = line.slice(6).trim();
    else if (line.startsWith('a=msid:') && mid !== null) {
      const [stream, track] = line.slice(7).trim().split(' ');
      out.set(mid, { stream, track: track || stream });
    } else if (/^a=ssrc:\d+ msid:/.test(line) && mid !== null && !out.has(mid)) {
      const [stream, track] = line.slice(line.indexOf('msid:') + 5).trim().split(' ');
      out.set(mid, { stream, track: track || stream });
    }
  }
  return out;
}

// Each media section of an SDP with a mid, as [mid, its lines].
function sectionsByMid(sdp) {
  const out = [];
  let lines = null;
  let mid = null;
  const flush = () => {
    if (lines && mid !== null) out.push([mid, lines]);
  };
  for (const line of sdp.split(/\r?\n/)) {
    if (line.startsWith('m=')) {
      flush();
      lines = [];
      mid = null;
    } else if (lines) {
      if (line.startsWith('a=mid:')) mid = line.slice(6).trim();
      lines.push(line.trim());
    }
  }
  flush();
  return out;
}

// The media sections of a publisher's offer that send nothing ("inactive" or "recvonly"): a track it
// withdrew (the client's unpublish removes the sender, so its media section no longer sends).
function withdrawnMids(sdp) {
  return new Set(
    sectionsByMid(sdp)
      .filter(([, lines]) => lines.includes('a=inactive') || lines.includes('a=recvonly'))
      .map(([mid]) => mid),
  );
}

// An offer's "bundle-only" media sections carry port 0 (they ride on the bundle's transport); werift
// takes port 0 for a rejected section and never starts receiving on it, so they are given the bundle's
// placeholder port 9 before werift reads the offer.
function acceptBundleOnly(sdp) {
  const sections = sdp.split(/\r\n(?=m=)/);
  return sections
    .map((section) => (/\r\na=bundle-only(\r\n|$)/.test(section) ? section.replace(/^(m=\w+) 0 /, '$1 9 ') : section))
    .join('\r\n');
}

// Whether a VP8 RTP payload starts a key frame (RFC 7741: the payload descriptor, then the first byte of
// the VP8 payload header with its inverted key frame bit).
function isVp8KeyFrame(payload) {
  if (!payload || payload.length < 2) return false;
  const first = payload[0];
  const start = (first & 0x10) !== 0 && (first & 0x0f) === 0;
  if (!start) return false;
  let i = 1;
  if (first & 0x80) {
    const ext = payload[i++];
    if (ext & 0x80) i += payload[i] & 0x80 ? 2 : 1; // picture id
    if (ext & 0x40) i += 1; // TL0PICIDX
    if (ext & 0x30) i += 1; // TID / KEYIDX
  }
  return i < payload.length && (payload[i] & 0x01) === 0;
}

// What a viewer is sent of a received packet: a copy of its own (the sender rewrites the header in place,
// so viewers sharing one packet saw each other's numbering) without the publisher's header extensions.
// Their ids are those the publisher connection negotiated, which name other extensions (or none) on the
// viewer's connection; the sender writes the viewer connection's own and would keep the publisher's
// beside them, or let them overwrite its own where the ids meet.
function forwardedCopy(rtp) {
  const copy = werift.RtpPacket.deSerialize(rtp.serialize());
  copy.header.extensions = [];
  return copy;
}

// Redundant audio ("red/48000/2", RFC 2198) travels under this payload type, its blocks Opus at 111.
const RED_PAYLOAD_TYPE = 63;
const OPUS_PAYLOAD_TYPE = 111;

// The primary (last) block of a redundant audio packet as a plain Opus packet, or null when it does not parse.
function primaryOf(rtp) {
  let red;
  try {
    red = werift.Red.deSerialize(rtp.payload);
  } catch (_) {
    return null;
  }
  const last = red.blocks[red.blocks.length - 1];
  if (!last) return null;
  const copy = forwardedCopy(rtp);
  copy.header.payloadType = last.blockPT;
  copy.payload = last.block;
  return copy;
}

// Counts the redundant audio packets of a track that carry, ahead of their own block, the block of the packet
// before (same bytes, its timestamp distance): what a receiver rebuilds a lost packet from.
function countRepeat(track, rtp) {
  let red;
  try {
    red = werift.Red.deSerialize(rtp.payload);
  } catch (_) {
    return;
  }
  const blocks = red.blocks;
  const last = blocks[blocks.length - 1];
  if (!last) return;
  const before = blocks.length >= 2 ? blocks[blocks.length - 2] : null;
  const previous = track.lastRedBlock;
  if (before && previous && before.block.equals(previous.block) &&
      before.timestampOffset === ((rtp.header.timestamp - previous.timestamp) >>> 0))
    track.redRepeats = (track.redRepeats || 0) + 1;
  track.lastRedBlock = { block: Buffer.from(last.block), timestamp: rtp.header.timestamp };
}

// Whether a sender's connection negotiated redundant audio as the codec it sends.
function sendsRed(sender) {
  return !!(sender && sender.codec && String(sender.codec.name).toLowerCase() === 'red');
}

// The simulcast layer to send a viewer: the smallest that covers the size it asked for, else the largest.
function pickLayer(layers, size) {
  const sorted = [...layers].sort((a, b) => a.width * a.height - b.width * b.height);
  if (!size) return sorted[sorted.length - 1].rid;
  const fit = sorted.find((l) => l.width >= size.width && l.height >= size.height);
  return (fit || sorted[sorted.length - 1]).rid;
}

// The rid each simulcast quality is sent under (LOW, MEDIUM, HIGH), as clients that leave the rid out of
// their add-track's layers send them.
const RID_OF_QUALITY = ['q', 'h', 'f'];

const AUDIO_LEVEL_URI = 'urn:ietf:params:rtp-hdrext:ssrc-audio-level';
// A microphone whose packets say at least -50 dBov speaks, and keeps speaking for half a second after the
// last such packet.
const SPEAKING_DBOV = 50;
const SPEAKING_HOLD_MS = 500;

// The audio-level extension's id in each media section of an SDP.
function audioLevelIdsByMid(sdp) {
  const out = new Map();
  for (const [mid, lines] of sectionsByMid(sdp)) {
    const line = lines.find((l) => l.startsWith('a=extmap:') && l.includes(AUDIO_LEVEL_URI));
    if (line) out.set(mid, parseInt(line.slice(9), 10));
  }
  return out;
}

function createMediaServer(httpServer, router, options = {}) {
  const path = options.path || '/media';
  const rooms = new Map(); // name -> { name, sid, participants: Map<sid, Participant>, bots: Map<identity, SineBot> }
  const switches = {
    dropSignal: false,
    joinDelayMs: 0,
    upgradeDelayMs: 0,
    failConnects: 0,
    pingInterval: 5,
    pingTimeout: 15,
    media: true,
    holdClose: false,
    departureTimeoutMs: 10000,
    refuseResume: false,
    transceiverReuse: false,
    subscriberPrimary: false,
    offerWithJoin: false,
    noRedFor: [],
    holdPublisherAnswers: false,
    dropEvery: {},
  };
  const lastLeave = new Map(); // identity -> reason name of its last client leave
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });
  const log = (line) => {
    if (process.env.TALEMO_MEDIA_LOG) process.stderr.write(`media: ${line}\n`);
  };

  const roomOf = (name) => {
    let room = rooms.get(name);
    if (!room) {
      room = { name, sid: randomId('RM_'), participants: new Map(), bots: new Map(), createdAt: Date.now() };
      rooms.set(name, room);
      room.speakerTimer = setInterval(() => updateSpeakers(room), 200);
      room.speakerTimer.unref();
    }
    return room;
  };

  const roomInfo = (room) =>
    new lk.Room({
      sid: room.sid,
      name: room.name,
      numParticipants: room.participants.size,
      creationTime: BigInt(Math.floor(room.createdAt / 1000)),
    });

  const participantInfo = (p) =>
    new lk.ParticipantInfo({
      sid: p.sid,
      identity: p.identity,
      name: p.name,
      state: p.gone ? lk.ParticipantInfo_State.DISCONNECTED : lk.ParticipantInfo_State.ACTIVE,
      tracks: [...p.tracks.values()].map((t) => t.info),
      joinedAt: BigInt(Math.floor(p.joinedAt / 1000)),
      version: ++p.version,
      permission: new lk.ParticipantPermission({
        canSubscribe: true,
        canPublish: p.canPublish,
        canPublishData: true,
      }),
      isPublisher: p.tracks.size > 0,
      region: 'dev',
    });

  // While a participant is away (its connection closed, waiting for a resume) its messages are kept for
  // the resume, up to a bound.
  const send = (p, message) => {
    if (p.heldWithJoin) {
      p.heldWithJoin.push(message);
      return;
    }
    if (p.away) {
      if (p.pending.length < 1000) p.pending.push(message);
      return;
    }
    if (!p.ws || p.ws.readyState !== 1) return;
    p.ws.send(new lk.SignalResponse({ message }).toBinary());
  };

  // Active speakers from the audio levels the participants' microphones send: every change goes to the room
  // as a SpeakersChanged of the participants that changed (the bots speak all the time).
  const updateSpeakers = (room, gone) => {
    const now = Date.now();
    const changed = [];
    for (const p of gone ? [gone] : room.participants.values()) {
      if (p.bot) continue;
      let level = 127;
      let speaking = false;
      for (const t of p.tracks.values()) {
        if (t.info.type !== lk.TrackType.AUDIO || t.info.muted || !t.loudAt) continue;
        if (now - t.loudAt < SPEAKING_HOLD_MS && !p.gone) {
          speaking = true;
          level = Math.min(level, t.level);
        }
      }
      if (speaking === (p.speaking === true)) continue;
      p.speaking = speaking;
      changed.push(new lk.SpeakerInfo({ sid: p.sid, level: speaking ? 10 ** (-level / 20) : 0, active: speaking }));
    }
    if (!changed.length) return;
    for (const other of room.participants.values()) {
      if (!other.bot) send(other, { case: 'speakersChanged', value: new lk.SpeakersChanged({ speakers: changed }) });
    }
  };

  const broadcastUpdate = (room, changed, exceptSid) => {
    for (const other of room.participants.values()) {
      if (other.sid === exceptSid) continue;
      send(other, { case: 'update', value: new lk.ParticipantUpdate({ participants: [participantInfo(changed)] }) });
    }
  };

  // --- subscriber side -------------------------------------------------------------------------------

  // Adds a send transceiver on `p`'s subscriber connection for `track` of `owner`, once.
  const addDownTrack = (p, owner, track) => {
    if (p.down.has(track.info.sid)) return;
    const entry = { owner: owner.sid, track, transceiver: null, local: null, disabled: false, packets: 0 };
    p.down.set(track.info.sid, entry);
    p.subscribed.add(track.info.sid);
    if (p.sub) {
      const kind = track.info.type === lk.TrackType.VIDEO ? 'video' : 'audio';
      const local = new werift.MediaStreamTrack({ kind });
      const reused = switches.transceiverReuse ? p.freeTransceivers.findIndex((t) => t.kind === kind) : -1;
      let transceiver;
      if (reused >= 0) {
        transceiver = p.freeTransceivers.splice(reused, 1)[0];
        transceiver.sender.replaceTrack(local).catch(() => {});
        transceiver.setDirection('sendonly');
        entry.reused = true;
      } else {
        transceiver = p.sub.addTransceiver(local, { direction: 'sendonly' });
      }
      transceiver.sender.streamIds = [`${owner.sid}|${track.info.sid}`];
      transceiver.sender.trackId = track.info.sid;
      entry.local = local;
      entry.transceiver = transceiver;
      // A viewer that cannot decode (it joined between key frames, or lost the one it was sent before its
      // connection was up) asks for a key frame: the publisher is asked for one of the layer it is sent.
      entry.pli = transceiver.sender.onPictureLossIndication.subscribe(() => {
        const now = Date.now();
        if (!track.requestKeyframe || now - (entry.pliAt || 0) < 250) return;
        entry.pliAt = now;
        track.requestKeyframe(entry.rid || undefined);
      });
      negotiateSubscriber(p);
    }
    send(p, { case: 'trackSubscribed', value: new lk.TrackSubscribed({ trackSid: track.info.sid }) });
    // A viewer's decoder starts at a key frame: ask the publisher for one.
    if (track.requestKeyframe) setTimeout(() => track.requestKeyframe(), 300).unref();
  };

  const removeDownTrack = (p, trackSid) => {
    const entry = p.down.get(trackSid);
    if (!entry) return;
    p.down.delete(trackSid);
    if (entry.pli) entry.pli.unSubscribe();
    if (entry.transceiver && p.sub) {
      entry.transceiver.sender.replaceTrack(null).catch(() => {});
      if (switches.transceiverReuse) {
        entry.transceiver.setDirection('inactive');
        p.freeTransceivers.push(entry.transceiver);
      } else {
        p.sub.removeTrack(entry.transceiver.sender);
      }
      negotiateSubscriber(p);
    }
  };

  const negotiateSubscriber = async (p) => {
    if (!p.sub || p.gone) return;
    if (p.negotiating) {
      p.renegotiate = true;
      return;
    }
    p.negotiating = true;
    try {
      const offer = await p.sub.createOffer();
      await p.sub.setLocalDescription(offer);
      const sdp = loopbackOnlySdp(p.sub.localDescription.sdp);
      const held = p.heldWithJoin;
      p.heldWithJoin = null;
      const socket = held && p.ws && p.ws._socket;
      if (socket) socket.cork();
      for (const message of held || []) send(p, message);
      send(p, { case: 'offer', value: new lk.SessionDescription({ type: 'offer', sdp, id: ++p.offerId }) });
      if (socket) process.nextTick(() => socket.uncork());
    } catch (error) {
      p.negotiating = false;
      const held = p.heldWithJoin;
      p.heldWithJoin = null;
      for (const message of held || []) send(p, message);
      log(`subscriber offer failed: ${error.message}`);
    }
  };

  // A simulcast track's packets arrive per layer (`rid`); each viewer gets one layer, chosen by the size
  // it asked for in its track settings, and is moved to another only at a key frame of that layer (asked
  // for when the choice changes), its packets continuing the numbering of the layer before.
  // A redundant audio packet (`red`) goes as it came to the viewers whose connection negotiated redundant
  // audio, and as its primary Opus block to the others; a plain Opus packet goes to a viewer with redundant
  // audio as a redundant audio packet of that one block (its publisher sent no redundancy to pass on).
  const forward = (room, owner, trackSid, rtp, rid, red = false) => {
    const track = owner.tracks.get(trackSid);
    if (!track) return;
    track.packets++;
    if (red) {
      track.redPackets = (track.redPackets || 0) + 1;
      countRepeat(track, rtp);
    }
    let primary;
    if (rid) {
      track.layerPackets[rid] = (track.layerPackets[rid] || 0) + 1;
      track.layerSsrcs[rid] = rtp.header.ssrc;
    }
    if (track.info.muted) return;
    const layered = rid && track.layers.length > 1;
    for (const p of room.participants.values()) {
      if (p.sid === owner.sid) continue;
      const entry = p.down.get(trackSid);
      if (!entry || entry.disabled || !entry.local) continue;
      if (layered) {
        const want = pickLayer(track.layers, p.dimensions.get(trackSid));
        if (entry.rid !== want && rid === want && isVp8KeyFrame(rtp.payload)) {
          if (entry.rid) {
            const sender = entry.transceiver.sender;
            const timestampOffset = sender.timestampOffset;
            sender.replaceRTP(rtp.header);
            sender.timestampOffset = timestampOffset; // the layers share their timestamps
          }
          entry.rid = want;
        } else if (entry.rid !== want && Date.now() - (entry.keyframeAskedAt || 0) > 500) {
          entry.keyframeAskedAt = Date.now();
          if (track.requestKeyframe) track.requestKeyframe(want);
        }
        if (rid !== entry.rid) continue;
      }
      entry.packets++;
      const every = switches.dropEvery[p.identity];
      if (every && track.info.type === lk.TrackType.AUDIO && entry.packets % every === 0) continue;
      const sender = entry.transceiver && entry.transceiver.sender;
      if (track.info.type === lk.TrackType.AUDIO && sendsRed(sender)) {
        if (red) {
          sender.redRedundantPayloadType = undefined; // already redundant: sent unchanged
          entry.redPackets = (entry.redPackets || 0) + 1;
          entry.local.writeRtp(forwardedCopy(rtp));
          continue;
        }
        // Plain Opus goes as a redundant audio packet of its one (primary) block.
        sender.redRedundantPayloadType = undefined;
        entry.redPackets = (entry.redPackets || 0) + 1;
        const wrapped = forwardedCopy(rtp);
        wrapped.payload = Buffer.concat([Buffer.from([rtp.header.payloadType & 0x7f]), rtp.payload]);
        entry.local.writeRtp(wrapped);
        continue;
      } else if (red) {
        if (primary === undefined) primary = primaryOf(rtp);
        if (!primary) continue;
        entry.local.writeRtp(forwardedCopy(primary));
        continue;
      }
      entry.local.writeRtp(forwardedCopy(rtp));
    }
  };

  // --- participants ----------------------------------------------------------------------------------

  // Audio offers redundant audio ahead of Opus, unless `withRed` is false.
  const newPeer = (withRed = true) =>
    new werift.RTCPeerConnection({
      headerExtensions: { video: [werift.useSdesRTPStreamId()] },
      iceInterfaceAddresses: { udp4: '127.0.0.1' },
      iceAdditionalHostAddresses: ['127.0.0.1'],
      iceUseIpv6: false,
      codecs: {
        audio: [
          ...(withRed
            ? [
                new werift.RTCRtpCodecParameters({
                  mimeType: 'audio/red',
                  clockRate: 48000,
                  channels: 2,
                  payloadType: RED_PAYLOAD_TYPE,
                  parameters: `${OPUS_PAYLOAD_TYPE}/${OPUS_PAYLOAD_TYPE}`,
                }),
              ]
            : []),
          new werift.RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2, payloadType: OPUS_PAYLOAD_TYPE }),
        ],
        video: [
          new werift.RTCRtpCodecParameters({
            mimeType: 'video/VP8',
            clockRate: 90000,
            payloadType: 96,
            rtcpFeedback: [{ type: 'nack' }, { type: 'nack', parameter: 'pli' }, { type: 'ccm', parameter: 'fir' }],
          }),
        ],
      },
    });

  const attachTrickle = (p, pc, target) => {
    pc.onIceCandidate.subscribe((candidate) => {
      if (!candidate || !candidate.candidate || !/ 127\.0\.0\.1 /.test(candidate.candidate)) return;
      const init = JSON.stringify({ candidate: candidate.candidate, sdpMid: candidate.sdpMid, sdpMLineIndex: candidate.sdpMLineIndex });
      send(p, { case: 'trickle', value: new lk.TrickleRequest({ candidateInit: init, target }) });
    });
  };

  const join = (room, p) => {
    room.participants.set(p.sid, p);
    p.joined = true;
    if (switches.media) {
      p.sub = newPeer(!switches.noRedFor.includes(p.identity));
      attachTrickle(p, p.sub, lk.SignalTarget.SUBSCRIBER);
      if (switches.offerWithJoin && switches.subscriberPrimary) p.heldWithJoin = [];
    }
    send(p, {
      case: 'join',
      value: new lk.JoinResponse({
        room: roomInfo(room),
        participant: participantInfo(p),
        otherParticipants: [...room.participants.values()].filter((o) => o.sid !== p.sid).map(participantInfo),
        serverVersion: '1.8.0-dev',
        serverRegion: 'dev',
        subscriberPrimary: switches.subscriberPrimary && !!p.sub,
        pingInterval: switches.pingInterval,
        pingTimeout: switches.pingTimeout,
        serverInfo: new lk.ServerInfo({ version: '1.8.0-dev', protocol: PROTOCOL_VERSION, region: 'dev', nodeId: 'ND_dev' }),
      }),
    });
    broadcastUpdate(room, p, p.sid);
    if (switches.subscriberPrimary && p.sub) {
      p.sub.createDataChannel('_reliable', { ordered: true });
      negotiateSubscriber(p);
    }
    for (const other of room.participants.values()) {
      if (other.sid === p.sid) continue;
      for (const track of other.tracks.values()) if (p.autoSubscribe) addDownTrack(p, other, track);
    }
    for (const bot of room.bots.values()) bot.demand();
    // The bots play all the time: the newcomer hears them as active speakers.
    const speaking = [...room.bots.values()].map((bot) => new lk.SpeakerInfo({ sid: bot.participant.sid, level: bot.volume, active: true }));
    if (speaking.length) send(p, { case: 'speakersChanged', value: new lk.SpeakersChanged({ speakers: speaking }) });
    log(`join ${room.name} ${p.identity} ${p.sid}`);
  };

  // The connection stays open and silent: what the server would write or close is swallowed, then it is
  // dropped for real 30 s later.
  const holdConnection = (socket) => {
    const { destroy } = socket;
    socket.write = () => true;
    socket.end = () => socket;
    socket.destroy = () => socket;
    setTimeout(() => destroy.call(socket), 30000).unref();
  };

  const leave = (room, p, reason) => {
    if (p.gone) return;
    p.gone = true;
    p.away = false;
    p.pending = [];
    clearTimeout(p.pingTimer);
    clearTimeout(p.departureTimer);
    room.participants.delete(p.sid);
    if (p.speaking) updateSpeakers(room, p);
    for (const other of room.participants.values()) {
      for (const sid of p.tracks.keys()) removeDownTrack(other, sid);
      send(other, { case: 'update', value: new lk.ParticipantUpdate({ participants: [participantInfo(p)] }) });
    }
    try {
      if (p.pub) p.pub.close();
      if (p.sub) p.sub.close();
    } catch (_) {}
    if (reason) lastLeave.set(p.identity, reason);
    if (p.ws && p.ws.readyState === 1) p.ws.close();
    for (const bot of room.bots.values()) bot.demand();
    log(`leave ${room.name} ${p.identity} ${reason || ''}`);
  };

  const bindMid = (p, mid, track) => {
    track.info.mid = mid;
    p.midTracks.set(mid, track);
    if (track.info.type === lk.TrackType.VIDEO) {
      // Of one layer, or of every layer.
      track.requestKeyframe = (rid) => {
        const receiver = p.receivers.get(mid);
        if (!receiver) return;
        const ssrcs = rid ? [track.layerSsrcs[rid]] : Object.values(track.layerSsrcs).concat(track.ssrc ? [track.ssrc] : []);
        for (const ssrc of ssrcs) if (ssrc) receiver.sendRtcpPLI(ssrc).catch(() => {});
      };
    }
  };

  // A track its publisher withdrew: it leaves the room, every subscriber's copy goes, and the publisher
  // is told it is unpublished.
  const unpublishTrack = (room, p, track) => {
    const sid = track.info.sid;
    p.tracks.delete(sid);
    if (track.info.mid) p.midTracks.delete(track.info.mid);
    for (const other of room.participants.values()) {
      if (other.sid === p.sid) continue;
      other.subscribed.delete(sid);
      removeDownTrack(other, sid);
    }
    broadcastUpdate(room, p, p.sid);
    send(p, { case: 'trackUnpublished', value: new lk.TrackUnpublishedResponse({ trackSid: sid }) });
    if (p.speaking) updateSpeakers(room);
    log(`unpublish ${room.name} ${p.identity} ${sid}`);
  };

  const onPublisherOffer = async (room, p, desc) => {
    if (!p.pub) {
      p.pub = newPeer(!switches.noRedFor.includes(p.identity));
      attachTrickle(p, p.pub, lk.SignalTarget.PUBLISHER);
      p.pub.connectionStateChange.subscribe((state) => log(`publisher ${p.identity} ${state}`));
      p.pub.ontrack = ({ track: remote, transceiver }) => {
        const msid = p.offerMsids.get(transceiver.mid);
        // By the msid's track or stream id (the add-track's cid); an offer without msid takes the one
        // published track of the media section's kind that has no media section yet, as long as there is
        // exactly one.
        let track = [...p.tracks.values()].find((t) => msid && (t.cid === msid.track || t.cid === msid.stream));
        if (!track) {
          const kind = transceiver.kind === 'video' ? lk.TrackType.VIDEO : lk.TrackType.AUDIO;
          const waiting = [...p.tracks.values()].filter((t) => !t.info.mid && t.info.type === kind);
          if (waiting.length === 1) track = waiting[0];
        }
        if (!track) {
          log(`publisher track without a matching add-track: mid=${transceiver.mid}`);
          return;
        }
        const mid = transceiver.mid;
        bindMid(p, mid, track);
        p.receivers.set(mid, transceiver.receiver);
        const levelId = p.levelIds.get(mid);
        // The media section's track is looked up per packet: a withdrawn track leaves it, and the next
        // track of its kind may take it over in a later offer.
        const onRtp = (rtp, rid, red = false) => {
          const current = p.midTracks.get(mid);
          if (!current) return;
          if (!rid && remote.ssrc) current.ssrc = remote.ssrc;
          if (levelId) {
            const ext = rtp.header.extensions.find((e) => e.id === levelId);
            if (ext && ext.payload.length) {
              current.level = ext.payload[0] & 0x7f;
              if (current.level <= SPEAKING_DBOV) current.loudAt = Date.now();
            }
          }
          forward(room, p, current.info.sid, rtp, rid, red);
        };
        // A simulcast media section (its "a=rid" lines) delivers each layer on a track of its own.
        const layers = transceiver.receiver.tracks.filter((t) => t.rid);
        // Redundant audio is taken as it arrives, before the receiver unpacks it into Opus packets without
        // their header extensions (the level among them); what it unpacks is not forwarded again.
        const receiver = transceiver.receiver;
        receiver.onRedPacket = (rtp) => onRtp(rtp, null, true);
        if (!receiver.redTaken) {
          receiver.redTaken = true;
          const handle = receiver.handleRTP.bind(receiver);
          receiver.handleRTP = (packet, extensions, t) => {
            const codec = receiver.codecs[packet.header.payloadType];
            if (!codec || String(codec.name).toLowerCase() !== 'red') return handle(packet, extensions, t);
            receiver.onRedPacket(packet);
            receiver.unpackingRed = true;
            try {
              return handle(packet, extensions, t);
            } finally {
              receiver.unpackingRed = false;
            }
          };
        }
        if (layers.length) for (const layer of layers) layer.onReceiveRtp.subscribe((rtp) => onRtp(rtp, layer.rid));
        else
          remote.onReceiveRtp.subscribe((rtp) => {
            if (!receiver.unpackingRed) onRtp(rtp, null);
          });
      };
    }
    for (const [mid, msid] of msidsByMid(desc.sdp)) p.offerMsids.set(mid, msid);
    for (const [mid, id] of audioLevelIdsByMid(desc.sdp)) p.levelIds.set(mid, id);
    const withdrawn = withdrawnMids(desc.sdp);
    for (const mid of withdrawn) {
      const track = p.midTracks.get(mid);
      if (track) unpublishTrack(room, p, track);
    }
    // A media section that was withdrawn and now carries the msid of a newly added track serves it.
    for (const [mid, msid] of msidsByMid(desc.sdp)) {
      if (withdrawn.has(mid) || p.midTracks.has(mid) || !p.receivers.has(mid)) continue;
      const track = [...p.tracks.values()].find((t) => !t.info.mid && (t.cid === msid.track || t.cid === msid.stream));
      if (track) bindMid(p, mid, track);
    }
    await p.pub.setRemoteDescription({ type: 'offer', sdp: loopbackOnlySdp(acceptBundleOnly(desc.sdp)) });
    const answer = await p.pub.createAnswer();
    await p.pub.setLocalDescription(answer);
    // A withdrawn media section stays the client's: werift would hand its transceiver to the next media
    // section the client offers (and then miss the withdrawn one in that offer), which only the offering
    // side may do.
    for (const transceiver of p.pub.getTransceivers()) {
      if (withdrawn.has(transceiver.mid)) transceiver.usedForSender = true;
    }
    const sdp = loopbackOnlySdp(p.pub.localDescription.sdp);
    const sendAnswer = () =>
      send(p, { case: 'answer', value: new lk.SessionDescription({ type: 'answer', sdp, id: desc.id }) });
    if (switches.holdPublisherAnswers) (p.heldAnswers = p.heldAnswers || []).push(sendAnswer);
    else sendAnswer();
  };

  const onRequest = async (room, p, request) => {
    const { case: kind, value } = request.message;
    switch (kind) {
      case 'offer':
        if (p.media) await onPublisherOffer(room, p, value);
        break;
      case 'answer':
        if (p.sub) {
          await p.sub.setRemoteDescription({ type: 'answer', sdp: loopbackOnlySdp(value.sdp) });
          p.negotiating = false;
          if (p.renegotiate) {
            p.renegotiate = false;
            negotiateSubscriber(p);
          }
        }
        break;
      case 'trickle': {
        const pc = value.target === lk.SignalTarget.SUBSCRIBER ? p.sub : p.pub;
        if (!pc) break;
        let init;
        try {
          init = JSON.parse(value.candidateInit);
        } catch (_) {
          break;
        }
        // Only loopback candidates are taken: a browser also offers its other interfaces' addresses, and
        // this server sends nowhere else.
        if (init && init.candidate && / 127\.0\.0\.1 /.test(init.candidate)) {
          await pc.addIceCandidate(init).catch((error) => log(`candidate of ${p.identity} refused: ${error.message}`));
        }
        break;
      }
      case 'addTrack': {
        if (!p.canPublish) {
          send(p, {
            case: 'requestResponse',
            value: new lk.RequestResponse({ reason: lk.RequestResponse_Reason.NOT_ALLOWED, message: 'publish not allowed' }),
          });
          break;
        }
        const already = [...p.tracks.values()].find((t) => t.cid === value.cid);
        // Browser clients name a layer by its quality only; its packets carry the rid of that quality.
        const layers = (value.layers || []).map((l) => ({ quality: l.quality, width: l.width, height: l.height, rid: l.rid || RID_OF_QUALITY[l.quality] || '' }));
        const track = already || {
          cid: value.cid,
          packets: 0,
          layers,
          layerPackets: {},
          layerSsrcs: {},
          info: new lk.TrackInfo({
            sid: randomId('TR_'),
            type: value.type,
            name: value.name,
            muted: value.muted,
            source: value.source,
            mimeType: value.type === lk.TrackType.VIDEO ? 'video/VP8' : 'audio/opus',
            width: value.width,
            height: value.height,
            disableDtx: value.disableDtx,
            stereo: value.stereo,
            simulcast: layers.length > 1,
            layers: (value.layers || []).map((l) => new lk.VideoLayer(l)),
          }),
        };
        p.tracks.set(track.info.sid, track);
        send(p, { case: 'trackPublished', value: new lk.TrackPublishedResponse({ cid: value.cid, track: track.info }) });
        if (!already) {
          broadcastUpdate(room, p, p.sid);
          for (const other of room.participants.values()) {
            if (other.sid !== p.sid && other.autoSubscribe) addDownTrack(other, p, track);
          }
        }
        break;
      }
      case 'mute': {
        const track = p.tracks.get(value.sid);
        if (!track) break;
        track.info.muted = value.muted;
        broadcastUpdate(room, p, p.sid);
        break;
      }
      case 'subscription': {
        const sids = [...value.trackSids, ...value.participantTracks.flatMap((pt) => pt.trackSids)];
        for (const sid of sids) {
          const owner = [...room.participants.values()].find((o) => o.tracks.has(sid));
          if (value.subscribe) {
            if (owner && owner.sid !== p.sid) addDownTrack(p, owner, owner.tracks.get(sid));
            else send(p, { case: 'subscriptionResponse', value: new lk.SubscriptionResponse({ trackSid: sid, err: lk.SubscriptionError.SE_TRACK_NOTFOUND }) });
          } else {
            p.subscribed.delete(sid);
            removeDownTrack(p, sid);
          }
        }
        break;
      }
      case 'trackSetting':
        for (const sid of value.trackSids) {
          const entry = p.down.get(sid);
          if (entry) entry.disabled = value.disabled;
          // The size asked for picks the layer of a simulcast track (see `forward`).
          if (value.width && value.height) p.dimensions.set(sid, { width: value.width, height: value.height });
          else p.dimensions.delete(sid);
          if (value.disabled) p.disabled.add(sid);
          else p.disabled.delete(sid);
        }
        break;
      case 'leave': {
        const name = lk.DisconnectReason[value.reason] || String(value.reason);
        if (switches.holdClose && p.ws && p.ws._socket) holdConnection(p.ws._socket);
        leave(room, p, name);
        break;
      }
      case 'syncState': {
        // What the client changed while it was away: its paused tracks, subscriptions and mutes.
        const disabled = new Set(value.trackSidsDisabled);
        for (const [sid, entry] of p.down) {
          entry.disabled = disabled.has(sid);
          if (entry.disabled) p.disabled.add(sid);
          else p.disabled.delete(sid);
        }
        // Subscriptions are only added: a track published while the client was away may not be in its
        // list yet.
        if (value.subscription && value.subscription.subscribe) {
          for (const sid of value.subscription.trackSids) {
            const owner = [...room.participants.values()].find((o) => o.tracks.has(sid));
            if (owner && owner.sid !== p.sid) addDownTrack(p, owner, owner.tracks.get(sid));
          }
        }
        let changed = false;
        for (const published of value.publishTracks) {
          const track = published.track && p.tracks.get(published.track.sid);
          if (track && track.info.muted !== published.track.muted) {
            track.info.muted = published.track.muted;
            changed = true;
          }
        }
        if (changed) broadcastUpdate(room, p, p.sid);
        p.resumes = (p.resumes || 0) + 1;
        log(`sync ${room.name} ${p.identity} disabled=${disabled.size}`);
        break;
      }
      case 'pingReq':
        if (!switches.dropSignal) {
          send(p, { case: 'pongResp', value: new lk.Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }) });
        }
        armPingTimer(room, p);
        break;
      case 'ping':
        if (!switches.dropSignal) send(p, { case: 'pong', value: BigInt(Date.now()) });
        armPingTimer(room, p);
        break;
      default:
        break;
    }
  };

  // A participant whose pings stop for the ping time-out is dropped.
  const armPingTimer = (room, p) => {
    clearTimeout(p.pingTimer);
    p.pingTimer = setTimeout(() => leave(room, p, 'SIGNAL_CLOSE'), switches.pingTimeout * 1000);
    p.pingTimer.unref();
  };

  // The signalling connection of `p` closed without a leave: the seat waits for a resume.
  const goAway = (room, p) => {
    if (p.gone || p.away) return;
    if (!(switches.departureTimeoutMs > 0)) return leave(room, p, 'SIGNAL_CLOSE');
    p.away = true;
    p.ws = null;
    clearTimeout(p.pingTimer);
    p.departureTimer = setTimeout(() => leave(room, p, 'SIGNAL_CLOSE'), switches.departureTimeoutMs);
    p.departureTimer.unref();
    log(`away ${room.name} ${p.identity}`);
  };

  const wireSocket = (room, p, ws) => {
    ws.on('message', (data) => {
      if (p.ws !== ws) return;
      let request;
      try {
        request = lk.SignalRequest.fromBinary(new Uint8Array(data));
      } catch (error) {
        log(`unreadable request: ${error.message}`);
        return;
      }
      onRequest(room, p, request).catch((error) => log(`request ${request.message.case} failed: ${error.message}`));
    });
    ws.on('close', () => {
      if (p.ws !== ws) return;
      if (p.gone) leave(room, p, null);
      else if (p.joined) goAway(room, p);
      else leave(room, p, 'SIGNAL_CLOSE');
    });
  };

  const resume = (ws, claims, query) => {
    const sid = query.get('sid') || '';
    const room = rooms.get(String(claims.video.room));
    const p = room && room.participants.get(sid);
    const refuse = (reason, action) => {
      ws.send(
        new lk.SignalResponse({
          message: { case: 'leave', value: new lk.LeaveRequest({ canReconnect: true, reason, action }) },
        }).toBinary(),
      );
      ws.close();
    };
    if (!p || p.bot || p.gone || p.identity !== String(claims.sub)) {
      log(`resume refused: no seat ${sid}`);
      return refuse(lk.DisconnectReason.STATE_MISMATCH, lk.LeaveRequest_Action.RECONNECT);
    }
    if (switches.refuseResume) return refuse(lk.DisconnectReason.STATE_MISMATCH, lk.LeaveRequest_Action.RECONNECT);
    if (switches.dropSignal) {
      // The silent server: the resume is never answered.
      ws.on('close', () => {});
      return;
    }
    const previous = p.ws;
    clearTimeout(p.departureTimer);
    p.away = false;
    p.ws = ws;
    if (previous && previous.readyState === 1) previous.terminate();
    wireSocket(room, p, ws);
    armPingTimer(room, p);
    send(p, {
      case: 'reconnect',
      value: new lk.ReconnectResponse({
        serverInfo: new lk.ServerInfo({ version: '1.8.0-dev', protocol: PROTOCOL_VERSION, region: 'dev', nodeId: 'ND_dev' }),
      }),
    });
    const pending = p.pending;
    p.pending = [];
    for (const message of pending) send(p, message);
    log(`resume ${room.name} ${p.identity} ${p.sid} replayed=${pending.length}`);
  };

  const accept = async (ws, claims, query) => {
    await loadModules();
    if (query.get('reconnect') === '1') return resume(ws, claims, query);
    const room = roomOf(String(claims.video.room));
    // A second connection with the same identity replaces the first.
    for (const other of room.participants.values()) {
      if (other.identity === String(claims.sub)) {
        send(other, {
          case: 'leave',
          value: new lk.LeaveRequest({ canReconnect: false, reason: lk.DisconnectReason.DUPLICATE_IDENTITY, action: lk.LeaveRequest_Action.DISCONNECT }),
        });
        leave(room, other, null);
      }
    }
    const p = {
      sid: randomId('PA_'),
      identity: String(claims.sub),
      name: String(claims.name || ''),
      canPublish: claims.video.canPublish !== false,
      autoSubscribe: query.get('auto_subscribe') !== '0',
      media: switches.media,
      ws,
      joinedAt: Date.now(),
      version: 0,
      tracks: new Map(),
      down: new Map(),
      subscribed: new Set(),
      disabled: new Set(),
      offerMsids: new Map(),
      levelIds: new Map(),
      midTracks: new Map(),
      receivers: new Map(),
      dimensions: new Map(),
      freeTransceivers: [],
      offerId: 0,
      pub: null,
      sub: null,
      gone: false,
      joined: false,
      away: false,
      pending: [],
    };
    wireSocket(room, p, ws);
    armPingTimer(room, p);
    const delay = switches.joinDelayMs;
    if (delay > 0) setTimeout(() => !p.gone && join(room, p), delay);
    else join(room, p);
  };

  httpServer.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://localhost');
    if (!url.pathname.startsWith(`${path}/`)) return;
    const refuse = (status, text) => {
      socket.write(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      socket.destroy();
    };
    // Only the two-connection signalling path is served: a client that tries the single-connection
    // path ("/rtc/v1") first is told it is not here, and falls back (see the validate answers below).
    if (url.pathname !== `${path}/rtc`) return refuse(404, 'Not Found');
    if (switches.failConnects > 0) {
      switches.failConnects--;
      return refuse(503, 'Service Unavailable');
    }
    const auth = req.headers.authorization || '';
    const token = url.searchParams.get('access_token') || (auth.startsWith('Bearer ') ? auth.slice(7) : '');
    const claims = verifyToken(token);
    if (!claims) return refuse(401, 'Unauthorized');
    // The modules are loaded before the upgrade is answered: a message the client sends as the socket opens
    // (a leave) finds its listener.
    const upgrade = () => loadModules().then(() => {
      if (socket.destroyed) return;
      wss.handleUpgrade(req, socket, head, (ws) => {
        accept(ws, claims, url.searchParams).catch((error) => {
          log(`accept failed: ${error.message}`);
          ws.close();
        });
      });
    }, (error) => {
      log(`upgrade failed: ${error.message}`);
      socket.destroy();
    });
    if (switches.upgradeDelayMs > 0) {
      // A client that gives up while its upgrade is held is let go, not seated.
      socket.on('error', () => socket.destroy());
      const held = setTimeout(upgrade, switches.upgradeDelayMs);
      socket.once('close', () => clearTimeout(held));
      socket.once('end', () => { clearTimeout(held); socket.destroy(); });
    } else {
      upgrade();
    }
  });

  // --- bots ------------------------------------------------------------------------------------------

  // A bot is a participant without signalling: its track is published in the room and its RTP comes from
  // an encoder process; it encodes only while a real participant is in the room.
  const addBot = async ({ room: roomName, identity, name, frequency, volume }) => {
    await loadModules();
    const room = roomOf(roomName);
    if (room.bots.has(identity)) return room.bots.get(identity).participant;
    const p = {
      sid: randomId('PA_'),
      identity,
      name: name || `Bot ${identity}`,
      canPublish: true,
      bot: true,
      joinedAt: Date.now(),
      version: 0,
      tracks: new Map(),
      down: new Map(),
      subscribed: new Set(),
      disabled: new Set(),
      gone: false,
    };
    const track = {
      cid: 'sine',
      packets: 0,
      info: new lk.TrackInfo({
        sid: randomId('TR_'),
        type: lk.TrackType.AUDIO,
        name: 'microphone',
        source: lk.TrackSource.MICROPHONE,
        mimeType: 'audio/opus',
      }),
    };
    p.tracks.set(track.info.sid, track);
    room.participants.set(p.sid, p);
    const bot = new SineBot({
      frequency: frequency || 440,
      volume: volume === undefined ? 0.3 : volume,
      onRtp: (rtp) => forward(room, p, track.info.sid, werift.RtpPacket.deSerialize(rtp)),
      wanted: () => [...room.participants.values()].some((o) => !o.bot),
      log,
    });
    bot.participant = p;
    room.bots.set(identity, bot);
    broadcastUpdate(room, p, p.sid);
    for (const other of room.participants.values()) {
      if (!other.bot && other.autoSubscribe) addDownTrack(other, p, track);
    }
    bot.demand();
    return p;
  };

  // A camera or screen bot: a VP8 test picture published as a camera or screen-share track.
  const addVideoBot = async ({ room: roomName, identity, name, source, width, height, fps, pattern }) => {
    await loadModules();
    const room = roomOf(roomName);
    if (room.bots.has(identity)) return room.bots.get(identity).participant;
    const screen = source === 'screen';
    const size = { width: Number(width) || (screen ? 1280 : 640), height: Number(height) || (screen ? 720 : 360) };
    const rate = Number(fps) || (screen ? 15 : 30);
    const p = {
      sid: randomId('PA_'),
      identity,
      name: name || `Bot ${identity}`,
      canPublish: true,
      bot: true,
      joinedAt: Date.now(),
      version: 0,
      tracks: new Map(),
      down: new Map(),
      subscribed: new Set(),
      disabled: new Set(),
      gone: false,
    };
    const track = {
      cid: screen ? 'screen' : 'camera',
      packets: 0,
      info: new lk.TrackInfo({
        sid: randomId('TR_'),
        type: lk.TrackType.VIDEO,
        name: screen ? 'screen-share-video' : 'camera',
        source: screen ? lk.TrackSource.SCREEN_SHARE : lk.TrackSource.CAMERA,
        mimeType: 'video/VP8',
        width: size.width,
        height: size.height,
      }),
    };
    p.tracks.set(track.info.sid, track);
    room.participants.set(p.sid, p);
    const bot = new SineBot({
      onRtp: (rtp) => forward(room, p, track.info.sid, werift.RtpPacket.deSerialize(rtp)),
      wanted: () => [...room.participants.values()].some((o) => !o.bot),
      log,
      encoderArgs: () => vp8TestPicture({ pattern: pattern || (screen ? 'smpte' : 'ball'), ...size, fps: rate }),
    });
    bot.participant = p;
    room.bots.set(identity, bot);
    broadcastUpdate(room, p, p.sid);
    for (const other of room.participants.values()) {
      if (!other.bot && other.autoSubscribe) addDownTrack(other, p, track);
    }
    bot.demand();
    return p;
  };

  const removeBot = (roomName, identity) => {
    const room = rooms.get(roomName);
    const bot = room && room.bots.get(identity);
    if (!bot) return false;
    bot.stop();
    room.bots.delete(identity);
    leave(room, bot.participant, null);
    return true;
  };

  // --- test control ----------------------------------------------------------------------------------

  // The connected participant of an identity (a seat waiting for a resume is not reached this way).
  const byIdentity = (identity) => {
    for (const room of rooms.values()) {
      for (const p of room.participants.values()) if (p.identity === identity && !p.bot && !p.away) return { room, p };
    }
    return null;
  };

  // Gives or takes the publish permission of a connected participant (in `room` when named) and tells
  // the participant and the room; false when there is no such participant.
  const setPermission = (identity, canPublish, room) => {
    const found = byIdentity(identity);
    if (!found || (room && found.room.name !== room)) return false;
    if (found.p.canPublish === canPublish) return true;
    found.p.canPublish = canPublish;
    const info = participantInfo(found.p);
    send(found.p, { case: 'update', value: new lk.ParticipantUpdate({ participants: [info] }) });
    broadcastUpdate(found.room, found.p, found.p.sid);
    return true;
  };

  if (router) {
    // After a failed connect, browser clients ask why over HTTP from the page's origin: "/rtc/validate"
    // answers whether the token would be let in (as the connect would), "/rtc/v1/validate" that the
    // single-connection path is not served, which makes them fall back to "/rtc". Any origin may ask.
    const validateAnswer = (res, status, text) => {
      res.writeHead(status, { 'content-type': 'text/plain', 'access-control-allow-origin': '*' });
      res.end(text);
    };
    router.add('GET', `${path}/rtc/validate`, (req, res) => {
      if (!verifyToken(req.query.get('access_token'))) return validateAnswer(res, 401, 'invalid token');
      return validateAnswer(res, 200, 'success');
    });
    router.add('GET', `${path}/rtc/v1/validate`, (req, res) => validateAnswer(res, 404, 'v1 signalling is not served'));
    router.add('POST', '/__test/media/switches', async (req, res) => {
      const body = await readJson(req);
      for (const key of Object.keys(switches)) if (key in body) switches[key] = body[key];
      if (!switches.holdPublisherAnswers)
        for (const room of rooms.values())
          for (const p of room.participants.values()) for (const answer of p.heldAnswers?.splice(0) || []) answer();
      sendJson(res, 200, { switches });
    });
    router.add('POST', '/__test/media/permission', async (req, res) => {
      const body = await readJson(req);
      if (!setPermission(String(body.identity), body.canPublish === true, body.room)) {
        return sendJson(res, 404, { error: 'no such participant' });
      }
      sendJson(res, 200, { ok: true });
    });
    router.add('POST', '/__test/media/kick', async (req, res) => {
      const body = await readJson(req);
      const found = byIdentity(String(body.identity));
      if (!found) return sendJson(res, 404, { error: 'no such participant' });
      const reason = lk.DisconnectReason[body.reason || 'PARTICIPANT_REMOVED'];
      const resuming = body.action === 'RESUME';
      const action = resuming ? lk.LeaveRequest_Action.RESUME : lk.LeaveRequest_Action.DISCONNECT;
      send(found.p, { case: 'leave', value: new lk.LeaveRequest({ canReconnect: resuming, reason, action }) });
      const ws = found.p.ws;
      if (resuming) {
        // From the leave on, the client reads nothing more on this connection: what happens in the room
        // meanwhile waits for the resume instead of going into the released socket.
        goAway(found.room, found.p);
        setTimeout(() => ws && ws.close(), 50);
      } else {
        setTimeout(() => leave(found.room, found.p, null), 50);
      }
      sendJson(res, 200, { ok: true });
    });
    router.add('POST', '/__test/media/dropSocket', async (req, res) => {
      const body = await readJson(req);
      const found = byIdentity(String(body.identity));
      if (!found || !found.p.ws) return sendJson(res, 404, { error: 'no such connection' });
      // The seat is away at once: a socket being torn down drops what is sent into it before its close
      // event comes.
      const ws = found.p.ws;
      goAway(found.room, found.p);
      ws.terminate();
      sendJson(res, 200, { ok: true });
    });
    router.add('POST', '/__test/media/bot', async (req, res) => {
      const body = await readJson(req);
      if (!body.room || !body.identity) return sendJson(res, 400, { error: 'room and identity are required' });
      const p = await addBot(body);
      sendJson(res, 200, { sid: p.sid, trackSids: [...p.tracks.keys()] });
    });
    router.add('POST', '/__test/media/videoBot', async (req, res) => {
      const body = await readJson(req);
      if (!body.room || !body.identity) return sendJson(res, 400, { error: 'room and identity are required' });
      const p = await addVideoBot(body);
      sendJson(res, 200, { sid: p.sid, trackSids: [...p.tracks.keys()] });
    });
    router.add('POST', '/__test/media/unbot', async (req, res) => {
      const body = await readJson(req);
      sendJson(res, 200, { removed: removeBot(String(body.room), String(body.identity)) });
    });
    router.add('GET', '/__test/media/rooms', (req, res) => {
      const out = [];
      for (const room of rooms.values()) {
        out.push({
          name: room.name,
          participants: [...room.participants.values()].map((p) => ({
            sid: p.sid,
            identity: p.identity,
            bot: p.bot === true,
            canPublish: p.canPublish,
            tracks: [...p.tracks.values()].map((t) => ({
              sid: t.info.sid,
              cid: t.cid,
              muted: t.info.muted,
              packets: t.packets,
              redPackets: t.redPackets || 0,
              // Of those, the packets that also carry the one before them.
              redRepeats: t.redRepeats || 0,
              kind: t.info.type === lk.TrackType.VIDEO ? 'video' : 'audio',
              source: lk.TrackSource[t.info.source],
              width: t.info.width,
              height: t.info.height,
              layers: (t.layers || []).map((l) => ({ ...l, packets: (t.layerPackets || {})[l.rid] || 0 })),
            })),
            // The simulcast layer each received track is forwarded in.
            layersForwarded: Object.fromEntries([...p.down].filter(([, e]) => e.rid).map(([sid, e]) => [sid, e.rid])),
            subscribed: [...p.subscribed],
            disabled: [...p.disabled],
            away: p.away === true,
            subscriberState: p.sub ? p.sub.connectionState : null,
            publisherState: p.pub ? p.pub.connectionState : null,
            heldAnswers: (p.heldAnswers || []).length,
            speaking: p.speaking === true,
            dimensions: Object.fromEntries(p.dimensions || []),
            reused: [...(p.down || new Map()).entries()].filter(([, e]) => e.reused).map(([sid]) => sid),
            resumes: p.resumes || 0,
            received: Object.fromEntries([...p.down.entries()].map(([sid, e]) => [sid, e.packets])),
            // Per received track, the packets it was sent as redundant audio.
            receivedRed: Object.fromEntries([...p.down.entries()].map(([sid, e]) => [sid, e.redPackets || 0])),
          })),
        });
      }
      sendJson(res, 200, { rooms: out, lastLeave: Object.fromEntries(lastLeave) });
    });
  }

  return {
    addBot,
    addVideoBot,
    removeBot,
    setPermission,
    close() {
      for (const room of rooms.values()) {
        for (const bot of room.bots.values()) bot.stop();
        for (const p of [...room.participants.values()]) leave(room, p, null);
      }
      wss.close();
    },
  };
}

module.exports = { createMediaServer, verifyToken };
