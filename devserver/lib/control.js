'use strict';
// Test-control API under "/__test/": tests script replies, push events, drop connections and read back what
// the server received. Only ever served on loopback.

const { readJson, sendJson } = require('./http_util');

function registerControl(router, state, gateway) {
  const post = (path, fn) =>
    router.add('POST', `/__test${path}`, async (req, res) => {
      const body = await readJson(req);
      const out = await fn(body, req);
      sendJson(res, 200, out === undefined ? { ok: true } : out);
    });
  const get = (path, fn) => router.add('GET', `/__test${path}`, (req, res) => sendJson(res, 200, fn(req)));

  post('/reset', () => {
    state.reset();
  });

  // { event, reply?, rawReply?, error?, data?, delayMs?, hold?, noReply?, disconnect?, reset?, times? }: the
  // next acknowledgement(s) of `event`. `reply` is sent as the whole envelope, `rawReply` as the envelope's
  // JSON text exactly as given; otherwise `error` gives {ok:false,error}, else {ok:true,data}; `disconnect`
  // drops the socket instead of answering; `reset` resets its TCP connections in the same turn as the call is
  // read (as a server process killed then, or a relay that resets); `hold` keeps the answer until POST
  // /release names it. With `handle: true`
  // the operation's own handler answers, shaped by `delayMs`, `ackDelayMs`, `noReply`, `disconnect`, `push`
  // ("before" | "after") and `hold` (handled at once, acknowledged on release), see lib/gateway.js.
  post('/script', (b) => {
    if (typeof b.event !== 'string') throw new Error('event required');
    let reply = b.reply;
    if (reply === undefined) reply = b.error !== undefined ? { ok: false, error: b.error } : { ok: true, data: b.data };
    if (b.rawReply !== undefined && typeof b.rawReply !== 'string') throw new Error('rawReply must be a text');
    if (b.push !== undefined && b.push !== 'before' && b.push !== 'after') throw new Error('push must be "before" or "after"');
    const queue = state.scripts.ops.get(b.event) || [];
    queue.push({
      reply,
      rawReply: b.rawReply,
      delayMs: b.delayMs || 0,
      noReply: !!b.noReply,
      times: b.times,
      handle: !!b.handle,
      ackDelayMs: b.ackDelayMs || 0,
      disconnect: !!b.disconnect,
      reset: !!b.reset,
      push: b.push,
      hold: typeof b.hold === 'string' && b.hold ? b.hold : null,
    });
    state.scripts.ops.set(b.event, queue);
  });
  // { hold }: sends the acknowledgements and REST answers a script with this `hold` name kept back; answers
  // how many.
  post('/release', (b) => {
    const held = state.scripts.held.get(String(b.hold || '')) || [];
    state.scripts.held.delete(String(b.hold || ''));
    for (const send of held) send();
    return { released: held.length };
  });
  // How many answers each hold keeps back now: { name: count } (a test waits for its flow's answer to be held).
  get('/held', () => Object.fromEntries([...state.scripts.held].map(([name, sends]) => [name, sends.length])));

  // { message, times? }: refuse the next handshake(s) with this error text.
  post('/refuse', (b) => {
    state.scripts.refusals.push({ message: b.message || 'refused', times: b.times === undefined ? 1 : b.times });
  });
  post('/handshake-delay', (b) => {
    state.scripts.handshakeDelayMs = Number(b.delayMs || 0);
  });
  // { tokens: [...] } replaces the accepted handshake tokens; { add: "t" } adds one.
  post('/tokens', (b) => {
    if (Array.isArray(b.tokens)) state.tokens = new Set(b.tokens);
    if (typeof b.add === 'string') state.tokens.add(b.add);
  });
  post('/features', (b) => {
    state.features = Array.isArray(b.features) ? b.features : [];
  });

  // { code, userId }: that user comes by the call room's link (lib/call_rooms.js): a knock, or let in.
  post('/call-rooms/knock', (b) => (state.callRoomKnock ? state.callRoomKnock(b.code, b.userId) : undefined));
  // { roomId, userId, admit? }: the call room's host answers that person's knock (lib/call_rooms.js).
  post('/call-rooms/answer', (b) => {
    if (state.callRoomAnswer) state.callRoomAnswer(b.roomId, b.userId, b.admit !== false);
  });
  // { event, data, socketId? }: push an event to connected clients.
  post('/push', (b) => {
    gateway.push(b.event, b.data, b.socketId);
  });
  // { mode: "server" | "transport", socketId? }
  post('/drop', (b) => {
    gateway.drop(b.mode || 'server', b.socketId);
  });

  get('/handshakes', () => ({ count: state.handshakes, userAgents: state.handshakeAgents }));
  get('/sockets', () =>
    gateway.sockets().map((s) => ({ id: s.id, auth: s.data.auth || null, transport: s.conn.transport.name })),
  );
  // ?event=name filters; ?since=seq returns only later entries.
  get('/received', (req) => {
    const event = req.query.get('event');
    const since = Number(req.query.get('since') || 0);
    return state.received.filter((r) => (!event || r.event === event) && r.seq > since);
  });

  // REST scripting: { method, path, status, body?, rawBody?, headers?, delayMs?, drop?, hold?, handle?, times? }.
  // `rawBody` is sent as the JSON body's text exactly as given; `hold` keeps the answer until POST /release
  // names it. With `handle: true` the real route answers (after `delayMs`; kept back under `hold`).
  post('/rest/script', (b) => {
    const key = `${(b.method || 'GET').toUpperCase()} ${b.path}`;
    const queue = state.scripts.rest.get(key) || [];
    if (b.rawBody !== undefined && typeof b.rawBody !== 'string') throw new Error('rawBody must be a text');
    queue.push({
      status: b.status || 200,
      body: b.body,
      rawBody: b.rawBody,
      headers: b.headers || {},
      delayMs: b.delayMs || 0,
      drop: !!b.drop,
      hold: typeof b.hold === 'string' && b.hold ? b.hold : null,
      handle: !!b.handle,
      times: b.times === undefined ? 1 : b.times,
    });
    state.scripts.rest.set(key, queue);
  });
  get('/rest/received', (req) => {
    const path = req.query.get('path');
    return state.restReceived.filter((r) => !path || r.path === path);
  });
}

module.exports = { registerControl };
