'use strict';
// Test-control additions for the gateway connection: the probe operation with a black-out switch, bursts of
// pushed events and the server's own CPU time (for benchmarks).

const { sendJson, readJson } = require('./http_util');

function registerGatewayControl(router, gateway) {
  // While blacked out, the probe operation is never acknowledged (the connection looks alive but is not).
  let pingBlackout = false;
  gateway.handle('gateway:ping', () => (pingBlackout ? new Promise(() => {}) : {}));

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

  // { event, count, data?, socketId? }: `count` pushes of `event`, each with { seq, ...data }, in order.
  post('/gateway/burst', (b) => {
    if (typeof b.event !== 'string') throw new Error('event required');
    const count = Number(b.count || 0);
    const extra = b.data && typeof b.data === 'object' ? b.data : {};
    for (let seq = 0; seq < count; seq++) gateway.push(b.event, { seq, ...extra }, b.socketId);
    return { ok: true, count };
  });

  // The server's CPU time so far, in microseconds.
  router.add('GET', '/__test/gateway/cpu', (req, res) => {
    const u = process.cpuUsage();
    sendJson(res, 200, { userUs: u.user, systemUs: u.system });
  });
}

module.exports = { registerGatewayControl };
