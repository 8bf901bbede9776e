'use strict';
// REST API under "/api/". Every request is logged for the tests; scripted answers (set through the
// test-control API) take precedence over the real routes.

const { readBody, sendJson, sendJsonText } = require('./http_util');
const { takeScript } = require('./state');

function registerRest(router, state) {
  // Scripted answers and the request log come first.
  router.before(async (req, res) => {
    if (!req.pathname.startsWith('/api/')) return false;
    const entry = {
      method: req.method,
      path: req.pathname,
      headers: req.headers,
      rawHeaders: req.rawHeaders,
      at: Date.now(),
    };
    // JSON bodies are read here (and kept on req.rawBody for the routes) so the log shows them.
    if (/^application\/json/i.test(req.headers['content-type'] || '')) {
      req.rawBody = await readBody(req);
      try {
        entry.body = req.rawBody.length ? JSON.parse(req.rawBody.toString('utf8')) : null;
      } catch (e) {
        entry.body = req.rawBody.toString('utf8');
      }
    }
    state.restReceived.push(entry);
    const script = takeScript(state.scripts.rest.get(`${req.method} ${req.pathname}`));
    if (!script) return false;
    const answer = () => {
      if (script.drop) {
        req.socket.destroy();
        return;
      }
      if (script.rawBody !== undefined) sendJsonText(res, script.status, script.rawBody, script.headers);
      else sendJson(res, script.status, script.body === undefined ? {} : script.body, script.headers);
    };
    if (script.delayMs > 0) setTimeout(answer, script.delayMs);
    else answer();
    return true;
  });

  router.add('GET', '/api/health', (req, res) => sendJson(res, 200, { ok: true, name: 'talemo-devserver' }));
}

module.exports = { registerRest };
