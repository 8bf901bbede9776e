'use strict';
// Test-control endpoints used by the tests of the client's own Socket.IO implementation: binary pushes,
// raw Engine.IO messages, a silenced heartbeat, a scripted open packet, the transports the server accepts,
// and an echo operation. Only ever served on loopback.

const { Socket: EngineSocket } = require('engine.io');
const { readJson, sendJson } = require('./http_util');

// The open packet's JSON text with the given fields replaced by (or added as) raw JSON texts.
function withRawFields(text, fields) {
  const open = JSON.parse(text);
  const names = [...new Set([...Object.keys(open), ...Object.keys(fields)])];
  const parts = names.map((k) => `${JSON.stringify(k)}:${k in fields ? fields[k] : JSON.stringify(open[k])}`);
  return `{${parts.join(',')}}`;
}

function registerSocketIoControl(router, state, gateway, options = {}) {
  // "--transports polling" makes the server refuse WebSocket connections (and offer no upgrade).
  if (Array.isArray(options.transports) && options.transports.length > 0) {
    gateway.io.engine.opts.transports = options.transports;
  }

  // Answers with its own payload, binary values included (they come back as a binary acknowledgement).
  gateway.handle('test:echo', (payload) => payload);

  const route = (path, fn) =>
    router.add('POST', `/__test/sio${path}`, async (req, res) => {
      const out = fn(await readJson(req));
      sendJson(res, 200, out === undefined ? { ok: true } : out);
    });
  const targets = (socketId) => gateway.sockets().filter((s) => !socketId || s.id === socketId);

  // { event, data?, key?, base64, socketId? }: pushes `data` with the decoded bytes under `key` ("bytes").
  route('/push-binary', (b) => {
    const payload = Object.assign({}, b.data || {}, { [b.key || 'bytes']: Buffer.from(b.base64 || '', 'base64') });
    gateway.push(b.event, payload, b.socketId);
  });

  // { messages: [{ text } | { base64 }], socketId? }: writes raw Engine.IO messages (text or binary).
  route('/raw', (b) => {
    for (const s of targets(b.socketId)) {
      for (const m of b.messages || []) s.conn.write(m.base64 !== undefined ? Buffer.from(m.base64, 'base64') : m.text);
    }
  });

  // { fields: { name: "raw JSON text" } }: the open packet of the next Engine.IO handshake carries these
  // fields as given (values no server would send: "9223372036854775807", deep nesting); the server's own
  // heartbeat keeps its settings.
  route('/open-packet', (b) => {
    state.scripts.openFields = b.fields || {};
  });
  const sendPacket = EngineSocket.prototype.sendPacket;
  EngineSocket.prototype.sendPacket = function (type, data, ...rest) {
    const fields = state.scripts.openFields;
    if (type === 'open' && fields && this.server === gateway.io.engine) {
      state.scripts.openFields = null;
      return sendPacket.call(this, type, withRawFields(data, fields), ...rest);
    }
    return sendPacket.call(this, type, data, ...rest);
  };

  // { socketId? }: the server stops sending heartbeats and stops expecting answers to them.
  route('/silence', (b) => {
    for (const s of targets(b.socketId)) {
      const conn = s.conn;
      clearTimeout(conn.pingIntervalTimer);
      clearTimeout(conn.pingTimeoutTimer);
      conn.pingIntervalTimer = null;
      conn.pingTimeoutTimer = null;
      conn.schedulePing = () => {};
      conn.resetPingTimeout = () => {};
    }
  });
}

module.exports = { registerSocketIoControl };
