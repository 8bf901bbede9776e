'use strict';
// The mutes of the signed-in user: servers, channels and users silenced until an instant or until cleared.
// "mute:set" answers the stored mute and pushes "mute:updated"; "mute:clear" removes it and pushes
// "mute:cleared"; "mutes:list" lists them.

const SOURCE_TYPES = new Set(['server', 'channel', 'user']);

function registerMutes(router, state, gateway) {
  let mutes = new Map(); // "type:id" -> mute
  const reset = state.reset;
  state.reset = () => {
    reset();
    mutes = new Map();
  };
  const source = (p) => {
    const type = p && p.sourceType;
    const id = p && p.sourceId;
    if (!SOURCE_TYPES.has(type)) throw new Error('sourceType is invalid');
    if (typeof id !== 'string' || id === '') throw new Error('sourceId is required');
    return { type, id };
  };
  gateway.handle('mute:set', (p) => {
    const { type, id } = source(p);
    const until = typeof p.mutedUntil === 'string' && p.mutedUntil !== '' ? p.mutedUntil : null;
    const mute = { sourceType: type, sourceId: id, mutedUntil: until, createdAt: new Date().toISOString() };
    mutes.set(`${type}:${id}`, mute);
    gateway.push('mute:updated', mute);
    return mute;
  });
  gateway.handle('mute:clear', (p) => {
    const { type, id } = source(p);
    mutes.delete(`${type}:${id}`);
    gateway.push('mute:cleared', { sourceType: type, sourceId: id });
    return { ok: true };
  });
  gateway.handle('mutes:list', () => [...mutes.values()]);
}

module.exports = { registerMutes };
