'use strict';
// The Socket.IO gateway: handshake with auth, acknowledged operations, pushed events, and a log of every
// received operation with its raw JSON text (so tests can check key order).

const { Server } = require('socket.io');
const { takeScript, keepHeld } = require('./state');

const FRAME_LIMIT = 65536;
// A handler's answer that is the whole acknowledgement (keys beside "data"), made by `envelope`.
const ENVELOPE = Symbol('envelope');

// Resets the TCP connections that carry `socket` at once, without a close of any protocol: the WebSocket's,
// or the long-polling requests' (the poll waiting and the POST being read). The engine's session then ends on
// its own as its connections close.
function resetConnections(socket) {
  const transport = socket.conn.transport;
  const raw = [transport.socket && transport.socket._socket, transport.req && transport.req.socket,
    transport.dataReq && transport.dataReq.socket];
  for (const s of raw) {
    if (s && !s.destroyed) s.resetAndDestroy();
  }
}

function attachGateway(httpServer, state) {
  const io = new Server(httpServer, {
    maxHttpBufferSize: FRAME_LIMIT,
    pingInterval: Number(process.env.TALEMO_DEV_PING_INTERVAL_MS || 25000),
    pingTimeout: Number(process.env.TALEMO_DEV_PING_TIMEOUT_MS || 20000),
    serveClient: false,
  });
  // Operation handlers of the demo world, by operation name: (payload, socket) => data (or a Promise).
  const handlers = new Map();

  io.use((socket, next) => {
    state.handshakes += 1;
    state.handshakeAgents.push(socket.handshake.headers['user-agent'] || null);
    const proceed = () => {
      const refusal = takeScript(state.scripts.refusals);
      if (refusal) return next(new Error(refusal.message));
      const auth = socket.handshake.auth || {};
      if (typeof auth.token !== 'string' || !state.tokens.has(auth.token)) {
        return next(new Error('Invalid token'));
      }
      socket.data.auth = auth;
      next();
    };
    if (state.scripts.handshakeDelayMs > 0) setTimeout(proceed, state.scripts.handshakeDelayMs);
    else proceed();
  });

  io.on('connection', (socket) => {
    // Raw text of each incoming event's arguments and its acknowledgement id, in arrival order.
    const rawQueue = [];
    socket.conn.on('packet', (packet) => {
      if (packet.type !== 'message' || typeof packet.data !== 'string') return;
      const data = packet.data;
      if (data[0] !== '2') return; // Socket.IO EVENT packets only
      const start = data.indexOf('[');
      if (start >= 0) rawQueue.push({ raw: data.slice(start), ackId: data.slice(1, start) });
      // A call scripted to reset its connection does so as its packet is read, before anything is answered
      // (a long-polling request's own answer included).
      if (start >= 0 && state.scripts.ops.size > 0) {
        let name = null;
        try {
          name = JSON.parse(data.slice(start))[0];
        } catch (e) {
          name = null;
        }
        const queue = typeof name === 'string' ? state.scripts.ops.get(name) : null;
        if (queue && queue.length > 0 && queue[0].reset && !queue[0].handle) resetConnections(socket);
      }
    });

    socket.onAny((event, ...args) => {
      const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
      const { raw = null, ackId = '' } = rawQueue.shift() || {};
      state.received.push({
        seq: state.nextSeq++,
        socketId: socket.id,
        event,
        payload: args.length > 0 ? args[0] : null,
        raw,
        acked: ack !== null,
        at: Date.now(),
      });
      if (!ack) return;
      replyTo(event, args.length > 0 ? args[0] : null, socket, ack, ackId);
    });

    socket.emit('gateway:ready', { features: state.features });
  });

  function replyTo(event, payload, socket, ack, ackId) {
    const script = takeScript(state.scripts.ops.get(event));
    if (script && !script.handle) {
      api.scripted(event, payload, socket, script);
      if (script.reset) {
        resetConnections(socket);
        return;
      }
      if (script.disconnect) {
        socket.disconnect(true);
        return;
      }
      if (script.noReply) return;
      // A raw reply is written as the acknowledgement frame's text, as no JSON serializer would write it.
      const send =
        script.rawReply !== undefined ? () => socket.conn.write(`3${ackId}[${script.rawReply}]`) : () => ack(script.reply);
      if (script.hold) keepHeld(state, script.hold, send);
      else if (script.delayMs > 0) setTimeout(send, script.delayMs);
      else send();
      return;
    }
    const handler = handlers.get(event);
    if (!handler) {
      ack({ ok: false, error: `Unknown operation: ${event}` });
      return;
    }
    // A script entry with `handle` runs the real handler and shapes its answer: `delayMs` before handling,
    // `ackDelayMs` between handling and the acknowledgement (a late one, after the client gave up), `noReply`
    // (handled, never acknowledged), `disconnect` (handled, then the socket is dropped instead of the
    // acknowledgement), `push` "before" or "after" (default) the acknowledgement for the events the handler
    // defers with `ctx.defer(fn)`, `hold` (handled, the acknowledgement and the deferred events kept until
    // POST /__test/release names the hold).
    const ctx = { deferred: [], defer: (fn) => ctx.deferred.push(fn) };
    const flush = () => {
      for (const fn of ctx.deferred.splice(0)) fn();
    };
    const pushFirst = !!script && script.push === 'before';
    const run = () =>
      Promise.resolve()
        .then(() => handler(payload, socket, ctx))
        .then(
          (data) => (data && data[ENVELOPE] ? data[ENVELOPE] : data === undefined ? { ok: true } : { ok: true, data }),
          (err) => ({ ok: false, error: String(err && err.message ? err.message : err) }),
        )
        .then((reply) => {
          api.afterOperation();
          if (script && (script.noReply || script.disconnect)) {
            flush();
            if (script.disconnect) socket.disconnect(true);
            return;
          }
          const answer = () => {
            if (pushFirst) flush();
            ack(reply);
            flush();
          };
          if (script && script.hold) keepHeld(state, script.hold, answer);
          else if (script && script.ackDelayMs > 0) {
            if (pushFirst) flush();
            setTimeout(answer, script.ackDelayMs);
          } else answer();
        });
    if (script && script.delayMs > 0) setTimeout(run, script.delayMs);
    else run();
  }

  function sockets() {
    return [...io.of('/').sockets.values()];
  }

  const api = {
    io,
    handlers,
    // Called after every operation a handler answered (the state file is written a moment later).
    afterOperation() {},
    // Called when a script entry answers an operation in place of its handler (the message journal).
    scripted() {},
    handle(name, fn) {
      handlers.set(name, fn);
    },
    // A handler returns envelope({ ok: true, data, ... }) to answer with keys beside "data".
    envelope(reply) {
      return { [ENVELOPE]: reply };
    },
    sockets,
    push(event, data, socketId) {
      for (const s of sockets()) if (!socketId || s.id === socketId) s.emit(event, data);
    },
    // An event to the sockets the predicate picks (the sockets of one user, of a server's members).
    pushWhere(pick, event, data) {
      for (const s of sockets()) if (pick(s)) s.emit(event, data);
    },
    // mode "server": a Socket.IO disconnect from the server; "transport": the underlying connection closes.
    drop(mode, socketId) {
      for (const s of sockets()) {
        if (socketId && s.id !== socketId) continue;
        if (mode === 'transport') s.conn.close();
        else s.disconnect(true);
      }
    },
    close() {
      io.close();
    },
  };
  return api;
}

module.exports = { attachGateway, FRAME_LIMIT };
