'use strict';
// Test-control endpoints of the account REST routes, under "/__test/rest/".

const { readJson, sendJson } = require('./http_util');

function registerRestControl(router, state, helpers) {
  const acc = () => state.accounts;
  const post = (path, fn) =>
    router.add('POST', `/__test/rest${path}`, async (req, res) => {
      const body = await readJson(req);
      const out = await fn(body);
      sendJson(res, 200, out === undefined ? { ok: true } : out);
    });
  const get = (path, fn) => router.add('GET', `/__test/rest${path}`, (req, res) => sendJson(res, 200, fn(req)));

  // { email, password, username?, displayName? }: adds a user; answers with its public record.
  post('/users', (b) => helpers.addUser(b));
  // { accessTtlSec?, rotateRefresh?, refreshDelayMs? }
  post('/auth', (b) => {
    if (typeof b.accessTtlSec === 'number') acc().accessTtlSec = b.accessTtlSec;
    if (typeof b.refreshDelayMs === 'number') acc().refreshDelayMs = b.refreshDelayMs;
    if (typeof b.rotateRefresh === 'boolean') acc().rotateRefresh = b.rotateRefresh;
  });
  // Every access token issued so far stops working (REST and gateway); sessions stay.
  post('/expire-access', () => {
    for (const token of acc().access.keys()) state.tokens.delete(token);
    acc().access.clear();
  });
  // Every session is revoked: refreshes fail from now on.
  post('/revoke-sessions', () => {
    for (const s of acc().sessions.values()) s.revoked = true;
  });
  get('/sessions', () =>
    [...acc().sessions.values()].map((s) => ({ id: s.id, userId: s.userId, revoked: s.revoked, deviceId: s.deviceId })),
  );
  // ?path=/api/media/upload filters.
  get('/uploads', (req) => {
    const path = req.query.get('path');
    return acc().uploads.filter((u) => !path || u.path === path);
  });
}

module.exports = { registerRestControl };
