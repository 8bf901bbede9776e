'use strict';
// Test-control additions for the gateway connection: the probe operation with a black-out switch, bursts of
// pushed events, large replies and the server's own CPU time (for benchmarks).

const { sendJson, readJson } = require('./http_util');

const blobs = new Map();

// Records shaped like a conversation's messages (texts, ids, times, optional and nested fields, some
// non-ASCII), as many as fill `bytes` bytes of JSON text.
function benchBlob(bytes) {
  const cached = blobs.get(bytes);
  if (cached) return cached;
  const messages = [];
  let size = 32;
  for (let i = 0; size < bytes; i++) {
    const message = {
      id: String(1200000000000 + i),
      conversationId: '1234567890',
      authorId: String(5000 + (i % 37)),
      content: `message ${i}: ${'lorem ipsum dolor sit amet, '.repeat(1 + (i % 5))}grüße ✓`,
      createdAt: 1700000000000 + i * 1000,
      editedAt: i % 7 === 0 ? 1700000000500 + i * 1000 : null,
      pinned: i % 11 === 0,
      reactions: i % 3 === 0 ? [{ emoji: '👍', count: 1 + (i % 4), me: false }] : [],
      mentions: i % 4 === 0 ? [String(5000 + (i % 5))] : [],
      attachments: [],
    };
    size += Buffer.byteLength(JSON.stringify(message)) + 1;
    messages.push(message);
  }
  const data = { messages, hasMore: false };
  if (blobs.size >= 4) blobs.clear();
  blobs.set(bytes, data);
  return data;
}

function registerGatewayControl(router, gateway) {
  // While blacked out, the probe operation is never acknowledged (the connection looks alive but is not).
  let pingBlackout = false;
  gateway.handle('gateway:ping', () => (pingBlackout ? new Promise(() => {}) : {}));

  // { bytes }: acknowledged with { ok: true, data } where data is a page of message-like records taking about
  // `bytes` bytes of JSON text (built once per size).
  gateway.handle('bench:blob', (payload) => benchBlob(Math.min(Math.max(Number(payload && payload.bytes) || 0, 0), 64 << 20)));

  // { event, count, data? }: `count` pushes of `event` to the calling socket, each with { seq, ...data }, then
  // the acknowledgement { count }: a burst that arrives while its caller awaits the reply.
  gateway.handle('bench:burst', (payload, socket) => {
    const p = payload && typeof payload === 'object' ? payload : {};
    if (typeof p.event !== 'string') throw new Error('event required');
    const count = Math.min(Math.max(Number(p.count) || 0, 0), 1000000);
    const extra = p.data && typeof p.data === 'object' ? p.data : {};
    for (let seq = 0; seq < count; seq++) socket.emit(p.event, { seq, ...extra });
    return { count };
  });

  const post = (path, fn) =>
    router.add('POST', `/__test${path}`, async (req, res) => {
      const body = await readJson(req);
      const out = await fn(body, req);
      sendJson(res, 200, out === undefined ? { ok: true } : out);
    });

  // { on: bool }
  post('/gateway/ping-blackout', (b) => {
    pingBlackout = !!b.on;
  });

  // { event, count, data?, socketId?, delayMs? }: `count` pushes of `event`, each with { seq, ...data }, in
  // order; after `delayMs` (answering at once) when given.
  post('/gateway/burst', (b) => {
    if (typeof b.event !== 'string') throw new Error('event required');
    const count = Number(b.count || 0);
    const extra = b.data && typeof b.data === 'object' ? b.data : {};
    const burst = () => {
      for (let seq = 0; seq < count; seq++) gateway.push(b.event, { seq, ...extra }, b.socketId);
    };
    if (Number(b.delayMs) > 0) setTimeout(burst, Number(b.delayMs));
    else burst();
    return { ok: true, count };
  });

  // The server's CPU time so far, in microseconds.
  router.add('GET', '/__test/gateway/cpu', (req, res) => {
    const u = process.cpuUsage();
    sendJson(res, 200, { userUs: u.user, systemUs: u.system });
  });
}

module.exports = { registerGatewayControl };
