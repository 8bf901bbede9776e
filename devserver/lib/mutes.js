'use strict';
// The mutes of the signed-in user: servers, channels and users silenced until an instant or until cleared.
// "mute:set" answers the stored mute and "mute:clear" removes it; both push "mute:updated" ({ sourceType,
// sourceId, mute }, `mute` null when lifted) to the user's sockets; "mutes:list" lists the mutes that have
// not ended. Each user has their own (a socket without an account shares one
// set, as the tests expect); the accounts of `--seed` start with a few.

const { seededMutes } = require('./demo_world');

const SOURCE_TYPES = new Set(['server', 'channel', 'user']);

function registerMutes(router, state, gateway) {
  const fresh = () => {
    const all = new Map(); // user id ("" for sockets without an account) -> Map "type:id" -> mute
    if (state.options.seed) {
      for (const [uid, list] of Object.entries(seededMutes())) {
        all.set(uid, new Map(list.map((m) => [`${m.sourceType}:${m.sourceId}`, m])));
      }
    }
    return all;
  };
  let byUser = fresh();
  if (state.persist) {
    state.persist.section('mutes', () => byUser, (saved) => {
      byUser = saved;
    });
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    byUser = fresh();
  };
  const meOf = (socket) => (state.accountOf && state.accountOf(socket)) || '';
  const mutesOf = (socket) => {
    const me = meOf(socket);
    if (!byUser.has(me)) byUser.set(me, new Map());
    return byUser.get(me);
  };
  const toUser = (socket, event, data) => {
    const me = meOf(socket);
    gateway.pushWhere((s) => meOf(s) === me, event, data);
  };
  const source = (p) => {
    const type = p && p.sourceType;
    const id = p && p.sourceId;
    if (!SOURCE_TYPES.has(type)) throw new Error('sourceType is invalid');
    if (typeof id !== 'string' || id === '') throw new Error('sourceId is required');
    return { type, id };
  };
  gateway.handle('mute:set', (p, socket) => {
    const { type, id } = source(p);
    const until = typeof p.mutedUntil === 'string' && p.mutedUntil !== '' ? p.mutedUntil : null;
    const mute = { sourceType: type, sourceId: id, mutedUntil: until, createdAt: new Date().toISOString() };
    mutesOf(socket).set(`${type}:${id}`, mute);
    toUser(socket, 'mute:updated', { sourceType: type, sourceId: id, mute });
    return mute;
  });
  gateway.handle('mute:clear', (p, socket) => {
    const { type, id } = source(p);
    mutesOf(socket).delete(`${type}:${id}`);
    toUser(socket, 'mute:updated', { sourceType: type, sourceId: id, mute: null });
    return { ok: true };
  });
  const active = (m) => !m.mutedUntil || Number.isNaN(Date.parse(m.mutedUntil)) || Date.parse(m.mutedUntil) > Date.now();
  gateway.handle('mutes:list', (p, socket) => [...mutesOf(socket).values()].filter(active));
}

module.exports = { registerMutes };
