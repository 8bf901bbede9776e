'use strict';
// REST API under "/api/". Every request is logged for the tests; scripted answers (set through the
// test-control API) take precedence over the real routes.

const { readBody, sendJson, sendJsonText } = require('./http_util');
const { takeScript, keepHeld } = require('./state');

// Buffers what a route writes into `res` (head, body, end); once the route has ended its answer, `keep` gets
// the function that writes it all out.
function holdResponse(res, keep) {
  const calls = [];
  const record = (name, result) =>
    function (...args) {
      calls.push([name, args]);
      if (name === 'end') keep(send);
      return result === undefined ? this : result;
    };
  const send = () => {
    delete res.writeHead;
    delete res.write;
    delete res.end;
    for (const [name, args] of calls) res[name](...args);
  };
  res.writeHead = record('writeHead');
  res.write = record('write', true);
  res.end = record('end');
}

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
    if (script.handle) {
      // The real route answers: after `delayMs`, and kept back under `hold` once it has answered.
      if (script.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, script.delayMs));
      if (script.hold) holdResponse(res, (send) => keepHeld(state, script.hold, send));
      return false;
    }
    const answer = () => {
      if (script.drop) {
        req.socket.destroy();
        return;
      }
      if (script.rawBody !== undefined) sendJsonText(res, script.status, script.rawBody, script.headers);
      else sendJson(res, script.status, script.body === undefined ? {} : script.body, script.headers);
    };
    if (script.hold) keepHeld(state, script.hold, answer);
    else if (script.delayMs > 0) setTimeout(answer, script.delayMs);
    else answer();
    return true;
  });

  router.add('GET', '/api/health', (req, res) => sendJson(res, 200, { ok: true, name: 'talemo-devserver' }));
}

module.exports = { registerRest };
