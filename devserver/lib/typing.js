'use strict';
// Typing notices. A client emits "typing:start" ({ conversationId, kind }: "voice" while recording a voice
// note, "video" a video note, anything else text) and "typing:stop" ({ conversationId }); the other members
// of the conversation get "typing:start" / "typing:stop" with the typist's `userId`. A notice that is not
// renewed lapses after eight seconds with a "typing:stop"; a message of the typist ends it silently (the
// clients drop the typist on "message:new").

const LAPSE_MS = 8000;
const KINDS = new Set(['text', 'voice', 'video']);

function registerTyping(router, state, gateway) {
  const timers = new Map(); // "conversation\nuser" -> timeout
  const meOf = (socket) =>
    (state.accountOf && state.accountOf(socket)) || (state.serversSelf ? state.serversSelf() : '') || '';
  const toOthers = (conversationId, uid, event, data) => {
    const members = state.messages ? state.messages.membersOf(conversationId) : null;
    gateway.pushWhere((s) => {
      const other = meOf(s);
      if (other === uid) return false;
      return !members || members.includes(other);
    }, event, data);
  };
  const keyOf = (conversationId, uid) => `${conversationId}\n${uid}`;
  const end = (conversationId, uid, notify) => {
    const key = keyOf(conversationId, uid);
    const timer = timers.get(key);
    if (!timer) return;
    clearTimeout(timer);
    timers.delete(key);
    if (notify) toOthers(conversationId, uid, 'typing:stop', { conversationId, userId: uid });
  };
  const conversationOf = (p) => (p && typeof p.conversationId === 'string' && p.conversationId !== '' ? p.conversationId : null);

  gateway.io.on('connection', (socket) => {
    socket.on('typing:start', (p) => {
      const conversationId = conversationOf(p);
      if (!conversationId) return;
      const uid = meOf(socket);
      const kind = KINDS.has(p.kind) ? p.kind : 'text';
      const key = keyOf(conversationId, uid);
      clearTimeout(timers.get(key));
      timers.set(key, setTimeout(() => end(conversationId, uid, true), LAPSE_MS).unref());
      toOthers(conversationId, uid, 'typing:start', { conversationId, userId: uid, kind });
    });
    socket.on('typing:stop', (p) => {
      const conversationId = conversationOf(p);
      if (conversationId) end(conversationId, meOf(socket), true);
    });
  });
  if (state.messages) {
    const append = state.messages.append;
    state.messages.append = (conversationId, fields) => {
      const message = append(conversationId, fields);
      if (message.authorId) end(conversationId, message.authorId, false);
      return message;
    };
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    for (const t of timers.values()) clearTimeout(t);
    timers.clear();
  };
}

module.exports = { registerTyping };
