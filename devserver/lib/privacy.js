'use strict';
// Privacy of each user: the eight levels (who may send a friend request, find them, message, call, video
// call, see them online, hear them in voice, see their profile links), invisible mode and the three
// exception lists, with "privacy:get", "privacy:set" and the exception operations. Every change answers the
// whole record and pushes "privacy:updated" to the user's other sockets; block changes push
// "blocks:updated" likewise (the friends model calls `state.pushBlocksUpdated`). `state.privacyAllows`
// answers whether a level lets another user through, for the models that decide (direct messages, friend
// requests). Test control: POST "/__test/privacy/set" { userId, ...changes } changes a record as another
// device would.

const { sendJson, readJson } = require('./http_util');
const { ANNA, BORIS } = require('./demo_world');

const ME = '15018393600002'; // alice: a socket without an account
const LEVELS = ['everyone', 'friends', 'friends_of_friends', 'mutual_servers', 'nobody'];
const LEVEL_KEYS = ['friendRequests', 'search', 'dms', 'calls', 'videoCalls', 'online', 'voice', 'links'];
const SCOPES = { dms: 'dmExceptions', calls: 'callExceptions', video_calls: 'videoCallExceptions' };
const GRACE = '205';
const BOB = '200';

function defaultRecord() {
  const out = {};
  for (const k of LEVEL_KEYS) out[k] = 'everyone';
  out.invisible = false;
  for (const list of Object.values(SCOPES)) out[list] = [];
  return out;
}

// The demo world: Grace takes direct messages from her friends only; Anna from friends of friends, and
// from Bob whatever the level, and shows herself online to her friends; Boris's record predates the voice
// and links levels.
function seededRecords() {
  const records = new Map();
  const grace = defaultRecord();
  grace.dms = 'friends';
  records.set(GRACE, grace);
  const anna = defaultRecord();
  anna.dms = 'friends_of_friends';
  anna.dmExceptions = [BOB];
  anna.online = 'friends';
  records.set(ANNA, anna);
  const boris = defaultRecord();
  delete boris.voice;
  delete boris.links;
  records.set(BORIS, boris);
  return records;
}

function registerPrivacy(router, state, gateway) {
  let records = state.options.seed ? seededRecords() : new Map();
  if (state.persist) {
    state.persist.section('privacy', () => [...records.entries()], (saved) => {
      records = new Map(saved);
    });
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    records = state.options.seed ? seededRecords() : new Map();
  };

  const meOf = (socket) => (state.accountOf && state.accountOf(socket)) || ME;
  const recordOf = (uid) => {
    if (!records.has(uid)) records.set(uid, defaultRecord());
    return records.get(uid);
  };
  const userOf = (uid) => (state.userOf ? state.userOf(uid) : { id: uid, username: `user${uid}` });
  const known = (uid) => (state.userExists ? state.userExists(uid) : true);
  const wire = (uid) => {
    const r = recordOf(uid);
    const out = {};
    for (const k of LEVEL_KEYS) out[k] = r[k] === undefined ? null : r[k];
    out.invisible = !!r.invisible;
    for (const list of Object.values(SCOPES)) out[list] = r[list].map(userOf);
    return out;
  };
  const toOthers = (uid, socket, event) =>
    gateway.pushWhere((s) => meOf(s) === uid && (!socket || s.id !== socket.id), event, {});
  state.pushBlocksUpdated = (uid, socket) => toOthers(uid, socket, 'blocks:updated');

  // Whether `viewerId` passes `ownerId`'s level of `key` (an exception of the key's list lets them through).
  state.privacyAllows = (ownerId, viewerId, key) => {
    if (ownerId === viewerId) return true;
    const r = records.get(ownerId) || defaultRecord();
    const list = key === 'dms' ? 'dmExceptions' : key === 'calls' ? 'callExceptions' : key === 'videoCalls' ? 'videoCallExceptions' : null;
    if (list && r[list].includes(viewerId)) return true;
    const friendsOf = (uid) => (state.friendsOf ? state.friendsOf(uid) : new Set());
    switch (r[key] || 'everyone') {
      case 'nobody':
        return false;
      case 'friends':
        return friendsOf(ownerId).has(viewerId);
      case 'friends_of_friends': {
        if (friendsOf(ownerId).has(viewerId)) return true;
        const theirs = friendsOf(viewerId);
        return [...friendsOf(ownerId)].some((f) => theirs.has(f));
      }
      case 'mutual_servers':
        if (friendsOf(ownerId).has(viewerId)) return true;
        return !!(state.mutualServers && state.mutualServers(ownerId, viewerId).length > 0);
      default:
        return true;
    }
  };
  state.isInvisible = (uid) => records.has(uid) && !!records.get(uid).invisible;
  // The presence `viewerId` is shown of `ownerId`: offline in invisible mode, and offline to whoever their
  // "online" level leaves out; `status` otherwise. Without a viewer only invisible mode counts.
  state.presenceFor = (ownerId, viewerId, status) => {
    if (state.isInvisible(ownerId)) return 'offline';
    if (viewerId !== undefined && !state.privacyAllows(ownerId, viewerId, 'online')) return 'offline';
    return status;
  };

  const h = (name, fn) => gateway.handle(name, fn);
  h('privacy:get', (p, socket) => wire(meOf(socket)));
  // Exactly one key: one of the eight levels with a level string, or "invisible" with a boolean.
  h('privacy:set', (p, socket) => {
    const me = meOf(socket);
    const keys = Object.keys(p || {});
    if (keys.length !== 1) throw new Error('invalid_level');
    const [key] = keys;
    const value = p[key];
    if (key === 'invisible') {
      if (typeof value !== 'boolean') throw new Error('invalid_level');
    } else if (!LEVEL_KEYS.includes(key) || !LEVELS.includes(value)) {
      throw new Error('invalid_level');
    }
    recordOf(me)[key] = value;
    toOthers(me, socket, 'privacy:updated');
    return wire(me);
  });
  const exception = (add) => (p, socket) => {
    const me = meOf(socket);
    const list = SCOPES[p && p.scope];
    if (!list) throw new Error('invalid_scope');
    const uid = p && p.userId;
    if (typeof uid !== 'string' || uid === '' || uid === me || !known(uid)) throw new Error('User not found');
    const r = recordOf(me);
    r[list] = r[list].filter((x) => x !== uid);
    if (add) r[list].push(uid);
    toOthers(me, socket, 'privacy:updated');
    return wire(me);
  };
  h('privacy:exception:add', exception(true));
  h('privacy:exception:remove', exception(false));

  router.add('POST', '/__test/privacy/set', async (req, res) => {
    const body = await readJson(req);
    const uid = body.userId || ANNA;
    const r = recordOf(uid);
    for (const k of [...LEVEL_KEYS, 'invisible', ...Object.values(SCOPES)]) {
      if (body[k] !== undefined) r[k] = body[k];
    }
    toOthers(uid, null, 'privacy:updated');
    sendJson(res, 200, { ok: true, record: wire(uid) });
  });
}

module.exports = { registerPrivacy, LEVELS, LEVEL_KEYS };
