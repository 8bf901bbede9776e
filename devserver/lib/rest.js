'use strict';
// REST API under "/api/". Every request is logged for the tests; scripted answers (set through the
// test-control API) take precedence over the real routes.

const { sendJson } = require('./http_util');
const { takeScript } = require('./state');

function registerRest(router, state) {
  // Scripted answers and the request log come first.
  router.before(async (req, res) => {
    if (!req.pathname.startsWith('/api/')) return false;
    state.restReceived.push({
      method: req.method,
      path: req.pathname,
      headers: req.headers,
      at: Date.now(),
    });
    const script = takeScript(state.scripts.rest.get(`${req.method} ${req.pathname}`));
    if (!script) return false;
    const answer = () => {
      if (script.drop) {
        req.socket.destroy();
        return;
      }
      sendJson(res, script.status, script.body === undefined ? {} : script.body, script.headers);
    };
    if (script.delayMs > 0) setTimeout(answer, script.delayMs);
    else answer();
    return true;
  });

  router.add('GET', '/api/health', (req, res) => sendJson(res, 200, { ok: true, name: 'talemo-devserver' }));
}

module.exports = { registerRest };
