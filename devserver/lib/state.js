'use strict';
// In-memory state of the development backend, reset by the test-control API.

function freshScripts() {
  return {
    // Scripted acknowledgements per operation name: a queue of { reply, rawReply, delayMs, noReply, times }.
    ops: new Map(),
    // Scripted handshake refusals: a queue of { message, times }.
    refusals: [],
    // Acknowledgements and REST answers held by name (a script's `hold`) until the test releases them:
    // name -> [send].
    held: new Map(),
    handshakeDelayMs: 0,
    // Fields of the next Engine.IO open packet as raw JSON texts, or null.
    openFields: null,
    // Scripted REST answers per "METHOD path": a queue of { status, body, rawBody, headers, delayMs, drop, times,
    // hold, handle }.
    rest: new Map(),
  };
}

function createState(options = {}) {
  const state = {
    options,
    tokens: new Set(['dev-token']),
    features: [],
    scripts: freshScripts(),
    received: [],
    restReceived: [],
    nextSeq: 1,
    handshakes: 0, // namespace handshakes that reached the server, delayed or not
    handshakeAgents: [], // the User-Agent header of each of them
    reset() {
      state.tokens = new Set(['dev-token']);
      state.features = [];
      state.scripts = freshScripts();
      state.received = [];
      state.restReceived = [];
      state.nextSeq = 1;
      state.handshakes = 0;
      state.handshakeAgents = [];
    },
  };
  return state;
}

// Takes the first scripted entry of a queue, consuming one use of it.
function takeScript(queue) {
  if (!queue || queue.length === 0) return null;
  const entry = queue[0];
  if (entry.times !== undefined && entry.times !== null) {
    entry.times -= 1;
    if (entry.times <= 0) queue.shift();
  }
  return entry;
}

// Keeps an answer (a function that sends it) under a hold's name until POST /__test/release names it.
function keepHeld(state, name, send) {
  const held = state.scripts.held.get(name) || [];
  held.push(send);
  state.scripts.held.set(name, held);
}

module.exports = { createState, takeScript, keepHeld };
