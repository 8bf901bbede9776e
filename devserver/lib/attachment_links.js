'use strict';

// Signed attachment links: "/api/media/attachments/<path>?ex=<expiry>&is=<issued>&hm=<signature>", the
// expiry and issue time in hexadecimal seconds, the signature an HMAC-SHA256 over the path and the expiry
// with a key made for this run or kept beside "--state" (not over the issue time: a client renews a link by taking the fresh "ex" and
// "hm" into the link it has). A GET answers 403 once the link has expired or when it was not signed
// here; the gateway's "attachments:refresh" signs the same path again for the links it is given.

const crypto = require('crypto');

const PREFIX = '/api/media/attachments/';
const LIFETIME_S = 24 * 3600;
let key = crypto.randomBytes(32);

const hex = (n) => Math.max(0, Math.floor(n)).toString(16);
const mac = (path, ex) => crypto.createHmac('sha256', key).update(`${path}\n${ex}`).digest('hex');

// The signing key as hexadecimal (kept beside "--state", so that links outlive a restart), and taking one
// back; a value that is not 32 bytes of hexadecimal is ignored.
function keyHex() {
  return key.toString('hex');
}
function useKey(value) {
  if (typeof value === 'string' && /^[0-9a-f]{64}$/.test(value)) key = Buffer.from(value, 'hex');
}

// A signed link of `path` (below PREFIX) issued at `issuedMs` (default now), valid for a day.
function signAttachment(path, issuedMs = Date.now()) {
  const full = PREFIX + path;
  const is = hex(issuedMs / 1000);
  const ex = hex(issuedMs / 1000 + LIFETIME_S);
  return `${full}?ex=${ex}&is=${is}&hm=${mac(full, ex)}`;
}

// The path below PREFIX of a well-formed attachment link (absolute or not), or null.
function attachmentPath(link) {
  let url;
  try {
    url = new URL(link, 'http://127.0.0.1');
  } catch {
    return null;
  }
  if (!url.pathname.startsWith(PREFIX)) return null;
  const path = url.pathname.slice(PREFIX.length);
  return path && !path.split('/').some((s) => s === '' || s === '.' || s === '..') ? path : null;
}

// 'ok', 'expired' or 'forged' for a request's pathname and query (URLSearchParams).
function checkSigned(pathname, query, nowMs = Date.now()) {
  const ex = query.get('ex') || '';
  const hm = query.get('hm') || '';
  if (!/^[0-9a-f]{1,12}$/.test(ex) || !/^[0-9a-f]{64}$/.test(hm)) return 'forged';
  const want = Buffer.from(mac(pathname, ex), 'hex');
  if (!crypto.timingSafeEqual(want, Buffer.from(hm, 'hex'))) return 'forged';
  return parseInt(ex, 16) * 1000 <= nowMs ? 'expired' : 'ok';
}

// The answer to "attachments:refresh" {urls}: {urls} of the same length, a fresh link of the same host
// and path for each attachment link whose object `exists`, null for anything else.
function refreshLinks(payload, exists) {
  const urls = payload && Array.isArray(payload.urls) ? payload.urls.slice(0, 100) : null;
  if (!urls) throw new Error('urls is required');
  return {
    urls: urls.map((link) => {
      if (typeof link !== 'string') return null;
      const path = attachmentPath(link);
      if (!path || !exists(path)) return null;
      const fresh = signAttachment(path);
      const url = new URL(link, 'http://127.0.0.1');
      return /^https?:\/\//i.test(link) ? `${url.origin}${fresh}` : fresh;
    }),
  };
}

module.exports = { PREFIX, LIFETIME_S, signAttachment, attachmentPath, checkSigned, refreshLinks, keyHex, useKey };
