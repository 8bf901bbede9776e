'use strict';
// A tiny router and body helpers for the development backend.

const ASKED_KEPT = 5000;

class Router {
  constructor() {
    this.routes = [];
    this.hooks = [];
    // What the server was asked, outside the test-control API: "METHOD /path?query", the latest
    // ASKED_KEPT of them (tests read it as "GET /__test/asked").
    this.asked = [];
  }
  // A hook runs before the routes; it returns true when it answered the request itself.
  before(hook) {
    this.hooks.push(hook);
  }
  // path: exact text or a RegExp whose groups become req.params.
  add(method, path, handler) {
    this.routes.push({ method, path, handler });
  }
  async handle(req, res) {
    if (!req.url.startsWith('/__test/')) {
      this.asked.push(`${req.method} ${req.url}`);
      if (this.asked.length > ASKED_KEPT) this.asked.splice(0, this.asked.length - ASKED_KEPT);
    }
    const url = new URL(req.url, 'http://localhost');
    req.pathname = url.pathname;
    req.query = url.searchParams;
    try {
      for (const hook of this.hooks) if (await hook(req, res)) return;
    } catch (err) {
      if (!res.headersSent) sendJson(res, 500, { error: String(err && err.message ? err.message : err) });
      return;
    }
    for (const r of this.routes) {
      if (r.method !== req.method && r.method !== '*') continue;
      let params = null;
      if (typeof r.path === 'string') {
        if (r.path !== url.pathname) continue;
        params = [];
      } else {
        const m = r.path.exec(url.pathname);
        if (!m) continue;
        params = m.slice(1).map(decodeURIComponent);
      }
      req.params = params;
      try {
        await r.handler(req, res);
      } catch (err) {
        if (!res.headersSent) sendJson(res, 500, { error: String(err && err.message ? err.message : err) });
      }
      return;
    }
    sendJson(res, 404, { error: 'not_found' });
  }
}

function readBody(req, limit = 64 * 1024 * 1024) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > limit) {
        reject(new Error('body_too_large'));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

async function readJson(req) {
  const buf = await readBody(req);
  if (buf.length === 0) return {};
  return JSON.parse(buf.toString('utf8'));
}

function sendJson(res, status, body, headers = {}) {
  sendJsonText(res, status, JSON.stringify(body), headers);
}

// A JSON answer whose text is given as is.
function sendJsonText(res, status, text, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

module.exports = { Router, readBody, readJson, sendJson, sendJsonText };
