'use strict';
// The attachment uploads of the development backend: "POST /api/media/upload" (multipart, the file in the
// part "file", voice and video notes with their form fields) keeps the file and serves it back under
// "/api/media/objects/uploads/<id>/<name>". Tests control how an upload goes under "/__test/uploads/":
// the rate at which the body is read (the client's progress follows it), a pause until resumed, a dropped
// connection after some bytes, and the status answered once the body is read (400/403/413 refusals,
// 408/429/5xx for retries, with "retryAfter").
//
// A sealed upload (the field "sealed" = "1": a safe's file, opaque here) is served under an expiring signed
// link ("uploads/<id>/<name>" below the attachment links' prefix) with byte ranges. With "--state FILE" the
// uploads are kept on disk in "FILE.uploads/" and outlive a restart (with the links' signing key). Tests
// switch how sealed files (these and the demo safes') are served ("/__test/uploads/serve"): the range
// ignored (the whole file with 200), a body of the wrong length, or links refused as expired; and whether
// the seeded sample videos trickle (their first bytes at once, then a few bytes now and then).

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { serveSample, sendRanged, sampleFile } = require('./media_samples');
const { seededFile } = require('./safe_seed');
const busboy = require('busboy');
const { readJson, sendJson } = require('./http_util');
const { takeScript } = require('./state');
const { pngSize } = require('./servers');
const { seedPicture } = require('./message_seed');
const links = require('./attachment_links');
const { newObjectId } = require('./object_ids');

const MAX_BYTES = 25 * 1024 * 1024;
const KEPT_BYTES = 256 * 1024 * 1024; // files kept in memory at most; the oldest go first
const STATUS_TEXT = {
  400: ['Invalid upload', 'invalid_upload'],
  403: ['Missing permission to attach files', 'forbidden'],
  408: ['Request timeout', 'timeout'],
  413: ['File too large', 'file_too_large'],
  415: ['Unsupported file type', 'wrong_type'],
  429: ['Too many uploads', 'rate_limited'],
  500: ['Internal error', 'internal'],
  502: ['Bad gateway', 'bad_gateway'],
  503: ['Service unavailable', 'unavailable'],
};

// Answers a GET of a sample video slowly: the whole length announced, the first `first` bytes at once, then
// `bytes` every `everyMs` until the end or until the client lets go (ranges ignored).
function sendTrickled(res, name, { first, bytes, everyMs }) {
  const body = fs.readFileSync(sampleFile(name));
  res.writeHead(200, { 'content-type': 'video/mp4', 'content-length': body.length });
  let sent = Math.min(first, body.length);
  res.write(body.subarray(0, sent));
  const timer = setInterval(() => {
    if (res.destroyed || sent >= body.length) {
      clearInterval(timer);
      if (!res.destroyed) res.end();
      return;
    }
    const next = Math.min(body.length, sent + bytes);
    res.write(body.subarray(sent, next));
    sent = next;
  }, everyMs);
  res.on('close', () => clearInterval(timer));
  return true;
}

// Answers a GET of a seeded sample video or picture; false when there is no such one.
function serveSeed(req, res, name) {
  if (serveSample(req, res, name)) return true;
  const bytes = seedPicture(name);
  if (!bytes) return false;
  res.writeHead(200, { 'content-type': 'image/png', 'content-length': bytes.length, 'cache-control': 'max-age=86400' });
  res.end(bytes);
  return true;
}

function registerMediaUploads(router, state, accountApi, gateway) {
  let scripts = [];
  let paused = new Set(); // the requests held by a pause, resumed together
  // id -> { bytes (none when kept on disk), size, contentType, filename, userId, sealed }
  let files = new Map();
  let keptBytes = 0;
  let log = [];
  const noSwitches = () => ({ ignoreRange: false, wrongLength: false, expireLinks: 0, trickle: null });
  let serving = noSwitches();
  const stateFile = state.options && state.options.stateFile;
  const folder = stateFile ? `${stateFile}.uploads` : null;
  const diskPath = (id) => path.join(folder, id);
  const forget = (id) => {
    const old = files.get(id);
    if (!old) return;
    files.delete(id);
    keptBytes -= old.size;
    if (folder) fs.rmSync(diskPath(id), { force: true });
  };
  const reset = state.reset;
  state.reset = () => {
    reset();
    scripts = [];
    for (const r of paused) r.resume();
    paused = new Set();
    for (const id of [...files.keys()]) forget(id);
    keptBytes = 0;
    log = [];
    serving = noSwitches();
  };
  const newId = newObjectId;

  // The uploads' records (their bytes are the files of the folder) and the links' key outlive a restart.
  if (state.persist) {
    state.persist.section(
      'uploads',
      () => (folder ? [...files.entries()].map(([id, f]) => [id, { ...f, bytes: undefined }]) : []),
      (saved) => {
        if (!folder || !Array.isArray(saved)) return;
        for (const [id, f] of saved) {
          if (typeof id !== 'string' || !/^\d+$/.test(id) || !f || !fs.existsSync(diskPath(id))) continue;
          files.set(id, { ...f, id, bytes: null });
          keptBytes += f.size || 0;
        }
      },
    );
    state.persist.section('attachmentLinks', () => links.keyHex(), (saved) => links.useKey(saved));
  }

  const keep = (id, file) => {
    if (folder) {
      fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
      fs.writeFileSync(diskPath(id), file.bytes, { mode: 0o600 });
      file = { ...file, bytes: null };
    }
    files.set(id, file);
    keptBytes += file.size;
    for (const oldId of [...files.keys()]) {
      if (keptBytes <= KEPT_BYTES) break;
      forget(oldId);
    }
    if (state.persist) state.persist.changed();
  };
  const bytesOf = (f) => {
    if (f.bytes) return f.bytes;
    try {
      return fs.readFileSync(diskPath(f.id));
    } catch {
      return null;
    }
  };

  // A sealed file under the test's switches: links refused as expired (a count), the range ignored, or a
  // body of the wrong length (the part asked for as a whole answer, or the whole file less its last byte).
  const sendSealed = (req, res, bytes) => {
    if (serving.expireLinks > 0) {
      serving.expireLinks -= 1;
      sendJson(res, 403, { message: 'This link has expired', code: 'link_expired' });
      return true;
    }
    const type = 'application/octet-stream';
    if (serving.ignoreRange) {
      res.writeHead(200, { 'content-type': type, 'content-length': bytes.length });
      res.end(bytes);
      return true;
    }
    if (serving.wrongLength) {
      // The part asked for, but as a whole answer (200, no content range): a body of another length than
      // the file's; without a range, the file less its last byte.
      const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range || '');
      const start = range ? Math.min(Number(range[1]), bytes.length) : 0;
      const end = range && range[2] ? Math.min(Number(range[2]) + 1, bytes.length) : bytes.length - (range ? 0 : 1);
      const body = bytes.subarray(start, Math.max(start, end));
      res.writeHead(200, { 'content-type': type, 'content-length': body.length });
      res.end(body);
      return true;
    }
    return sendRanged(req, res, bytes, type);
  };

  // Reads the multipart body under the script's rate, pause and drop; resolves with the parsed parts.
  const receive = (req, script, entry) =>
    new Promise((resolve, reject) => {
      let bb;
      try {
        bb = busboy({ headers: req.headers, defParamCharset: 'utf8', limits: { fileSize: MAX_BYTES + 1 } });
      } catch (e) {
        reject(e);
        return;
      }
      const parts = [];
      bb.on('field', (name, value, info) => parts.push({ kind: 'field', name, value, mimeType: info.mimeType }));
      bb.on('file', (name, stream, info) => {
        const part = { kind: 'file', name, filename: info.filename, mimeType: info.mimeType, chunks: [], size: 0 };
        parts.push(part);
        stream.on('data', (d) => {
          part.size += d.length;
          if (part.size <= MAX_BYTES) part.chunks.push(d);
        });
        stream.on('limit', () => {
          part.tooLarge = true;
        });
      });
      bb.on('error', reject);
      bb.on('close', () => resolve(parts));
      const rate = script && script.bytesPerSecond > 0 ? script.bytesPerSecond : 0;
      if (script && script.paused) {
        req.pause();
        paused.add(req);
      }
      req.on('data', (chunk) => {
        entry.received += chunk.length;
        if (script && script.dropAfterBytes > 0 && entry.received >= script.dropAfterBytes) {
          entry.dropped = true;
          req.socket.destroy();
          reject(new Error('dropped'));
          return;
        }
        bb.write(chunk);
        if (rate > 0) {
          req.pause();
          setTimeout(() => {
            if (!paused.has(req)) req.resume();
          }, Math.ceil((chunk.length * 1000) / rate));
        }
      });
      req.on('end', () => bb.end());
      req.on('aborted', () => reject(new Error('aborted')));
      req.on('error', reject);
    });

  const handleUpload = accountApi.authed(async (req, res, who) => {
    const script = takeScript(scripts);
    const entry = { at: Date.now(), userId: who.user.id, received: 0, contentLength: Number(req.headers['content-length'] || 0) };
    log.push(entry);
    let parts;
    try {
      parts = await receive(req, script, entry);
    } catch (e) {
      entry.result = e.message;
      if (!res.headersSent && !req.socket.destroyed) sendJson(res, 400, { message: 'Invalid upload', code: 'invalid_upload' });
      return;
    }
    // The same record the other upload routes keep ("/__test/rest/uploads"): the parts in order, with the
    // file's size and hash, and whether the announced length was exact.
    const lengthHeader = req.headers['content-length'];
    for (const p of parts) {
      if (p.kind === 'file') p.sha256 = crypto.createHash('sha256').update(Buffer.concat(p.chunks)).digest('hex');
    }
    accountApi.acc().uploads.push({
      path: req.pathname,
      query: Object.fromEntries(req.query.entries()),
      userId: who.user.id,
      contentType: req.headers['content-type'] || null,
      contentLength: lengthHeader === undefined ? null : Number(lengthHeader),
      received: entry.received,
      lengthMatches: lengthHeader !== undefined && Number(lengthHeader) === entry.received,
      parts: parts.map((p) =>
        p.kind === 'field'
          ? { kind: 'field', name: p.name, value: p.value, mimeType: p.mimeType }
          : {
              kind: 'file', name: p.name, filename: p.filename, mimeType: p.mimeType, size: p.size,
              sha256: p.sha256,
            },
      ),
    });
    const fields = Object.fromEntries(parts.filter((p) => p.kind === 'field').map((p) => [p.name, p.value]));
    const file = parts.find((p) => p.kind === 'file' && p.name === 'file');
    entry.fields = fields;
    entry.filename = file ? file.filename : null;
    entry.size = file ? file.size : 0;
    if (script && script.status) {
      const [text, code] = STATUS_TEXT[script.status] || ['Upload failed', 'failed'];
      const body = { message: script.error || text, code };
      const headers = {};
      if (script.retryAfter) {
        body.retryAfter = script.retryAfter;
        headers['Retry-After'] = String(script.retryAfter);
      }
      entry.result = script.status;
      sendJson(res, script.status, body, headers);
      return;
    }
    if (!file) {
      entry.result = 400;
      sendJson(res, 400, { message: 'file is required', code: 'no_file' });
      return;
    }
    if (file.tooLarge || file.size > MAX_BYTES) {
      entry.result = 413;
      sendJson(res, 413, { message: 'File too large', code: 'file_too_large', maxSizeBytes: MAX_BYTES });
      return;
    }
    const bytes = Buffer.concat(file.chunks);
    const id = newId();
    const name = file.filename || 'file';
    const objectKey = `uploads/${id}/${encodeURIComponent(name)}`;
    const size = pngSize(bytes.subarray(0, 24));
    const sealed = fields.sealed === '1';
    keep(id, { id, bytes, size: bytes.length, contentType: file.mimeType, filename: name, userId: who.user.id, sealed });
    entry.result = 200;
    entry.id = id;
    entry.sha256 = file.sha256;
    entry.sealed = sealed;
    sendJson(res, 200, {
      id,
      objectKey,
      originalFilename: file.filename || null,
      contentType: file.mimeType,
      sizeBytes: bytes.length,
      url: sealed ? links.signAttachment(objectKey) : `/api/media/objects/${objectKey}`,
      width: size ? size.width : null,
      height: size ? size.height : null,
    });
  });

  // Ahead of the account routes' own upload route and of the demo pictures.
  router.before(async (req, res) => {
    if (req.method === 'POST' && req.pathname === '/api/media/upload') {
      await handleUpload(req, res);
      return true;
    }
    if (req.method === 'GET' && req.pathname.startsWith('/api/media/objects/seed/')) {
      const name = req.pathname.slice('/api/media/objects/seed/'.length);
      if (serving.trickle && /\.mp4$/.test(name) && sampleFile(name)) return sendTrickled(res, name, serving.trickle);
      return serveSeed(req, res, name);
    }
    // Signed links of the same pictures and videos: refused once expired or when not signed here.
    if (req.method === 'GET' && req.pathname.startsWith(`${links.PREFIX}seed/`)) {
      const check = links.checkSigned(req.pathname, req.query);
      if (check !== 'ok') {
        sendJson(res, 403, { message: check === 'expired' ? 'This link has expired' : 'Invalid signature', code: `link_${check}` });
        return true;
      }
      return serveSeed(req, res, req.pathname.slice(`${links.PREFIX}seed/`.length));
    }
    // The sealed files of the demo safes, under signed links as well.
    const safe = req.method === 'GET' && new RegExp(`^${links.PREFIX}safe/(\\d+)/file\\.vsf$`).exec(req.pathname);
    if (safe) {
      const check = links.checkSigned(req.pathname, req.query);
      if (check !== 'ok') {
        sendJson(res, 403, { message: check === 'expired' ? 'This link has expired' : 'Invalid signature', code: `link_${check}` });
        return true;
      }
      const bytes = seededFile(state.safeSeed, safe[1]);
      if (!bytes) {
        sendJson(res, 404, { message: 'Not found', code: 'not_found' });
        return true;
      }
      return sendSealed(req, res, bytes);
    }
    // Sealed uploads, under signed links only.
    const signed = req.method === 'GET' && new RegExp(`^${links.PREFIX}uploads/(\\d+)/[^/]*$`).exec(req.pathname);
    if (signed) {
      const check = links.checkSigned(req.pathname, req.query);
      const f = files.get(signed[1]);
      const bytes = f && f.sealed ? bytesOf(f) : null;
      if (check !== 'ok') {
        sendJson(res, 403, { message: check === 'expired' ? 'This link has expired' : 'Invalid signature', code: `link_${check}` });
        return true;
      }
      if (!bytes) {
        sendJson(res, 404, { message: 'Not found', code: 'not_found' });
        return true;
      }
      return sendSealed(req, res, bytes);
    }
    const m = req.method === 'GET' && /^\/api\/media\/objects\/uploads\/(\d+)\/[^/]*$/.exec(req.pathname);
    if (!m) return false;
    const f = files.get(m[1]);
    const bytes = f && !f.sealed ? bytesOf(f) : null;
    if (!bytes) {
      sendJson(res, 404, { message: 'Not found', code: 'not_found' });
      return true;
    }
    return sendRanged(req, res, bytes, f.contentType || 'application/octet-stream');
  });

  // Signs again every link of a seeded picture or video it is given (the client asks before they expire).
  const seedExists = (path) => {
    const safe = /^safe\/(\d+)\/file\.vsf$/.exec(path);
    if (safe) return !!(state.safeSeed && state.safeSeed.files.has(safe[1]));
    const upload = /^uploads\/(\d+)\/[^/]+$/.exec(path);
    if (upload) return !!(files.get(upload[1]) && files.get(upload[1]).sealed);
    return path.startsWith('seed/') && (!!sampleFile(path.slice(5)) || !!seedPicture(path.slice(5)));
  };
  if (gateway) gateway.handle('attachments:refresh', (p) => links.refreshLinks(p, seedExists));

  // ---- test control
  const post = (path, fn) =>
    router.add('POST', `/__test/uploads${path}`, async (req, res) => {
      const out = await fn(await readJson(req));
      sendJson(res, 200, out === undefined ? { ok: true } : out);
    });
  // { status?, error?, retryAfter?, bytesPerSecond?, paused?, dropAfterBytes?, times? (default 1; 0 for
  // every later upload) }
  post('/script', (b) => {
    const times = b.times === undefined ? 1 : b.times === 0 ? undefined : b.times;
    scripts.push({
      status: b.status || 0,
      error: b.error,
      retryAfter: b.retryAfter || 0,
      bytesPerSecond: b.bytesPerSecond || 0,
      paused: !!b.paused,
      dropAfterBytes: b.dropAfterBytes || 0,
      times,
    });
  });
  // How sealed files are served from now on: { ignoreRange?, wrongLength? (both stay until turned off),
  // expireLinks? (the next n requests are refused as expired), trickle? ({ first, bytes, everyMs }: the
  // sample videos send their first `first` bytes, then `bytes` every `everyMs`; null: at once again) };
  // the switches as they stand.
  post('/serve', (b) => {
    if (b.trickle !== undefined) {
      const t = b.trickle;
      serving.trickle = t && typeof t === 'object'
        ? { first: Math.max(0, Number(t.first) || 0), bytes: Math.max(1, Number(t.bytes) || 1), everyMs: Math.max(10, Number(t.everyMs) || 1000) }
        : null;
    }
    if (b.ignoreRange !== undefined) serving.ignoreRange = !!b.ignoreRange;
    if (b.wrongLength !== undefined) serving.wrongLength = !!b.wrongLength;
    if (b.expireLinks !== undefined) serving.expireLinks = Math.max(0, Number(b.expireLinks) || 0);
    return { ...serving };
  });
  // Every paused upload reads on.
  post('/resume', () => {
    const held = [...paused];
    paused = new Set();
    for (const r of held) r.resume();
    return { resumed: held.length };
  });
  // What the uploads received: bytes read so far, fields, file name and size, the answered status.
  router.add('GET', '/__test/uploads', (req, res) => sendJson(res, 200, log));
}

module.exports = { registerMediaUploads };
