'use strict';
// Account and media REST routes of the development backend: sign-in with a long-lived session cookie,
// short-lived access tokens (JWT-shaped, also accepted by the gateway handshake), refresh with rotation,
// sign-out, sessions, and the multipart media uploads parsed with busboy. Every upload is recorded part by
// part for the tests (field order, sizes, digests, whether the body length matched Content-Length).

const crypto = require('crypto');
const servers = require('./servers');
const { pictureKind, cropPicture } = require('./picture_crop');
const busboy = require('busboy');
const { readBody, sendJson } = require('./http_util');
const { registerRestControl } = require('./control_rest');
const { newObjectId } = require('./object_ids');

const SESSION_COOKIE = 'talemo_session';
const SESSION_MAX_AGE = 30 * 24 * 3600;

function randomToken(bytes = 24) {
  return crypto.randomBytes(bytes).toString('base64url');
}

function createAccounts() {
  const accounts = {
    users: new Map(), // id -> user (with password)
    sessions: new Map(), // session id -> { id, userId, refresh, revoked, createdAt, userAgent, deviceId }
    access: new Map(), // access token -> { userId, sessionId, exp }
    accessTtlSec: 900,
    rotateRefresh: true,
    refreshDelayMs: 0,
    uploads: [],
    nextId: 1000,
  };
  addUser(accounts, {
    id: '15018393600002',
    username: 'alice',
    discriminator: '0001',
    displayName: 'Alice',
    email: 'alice@example.test',
    password: 'correct horse',
  });
  return accounts;
}

function addUser(accounts, u) {
  const user = {
    id: u.id || String(200000000000000000n + BigInt(accounts.nextId++)),
    username: u.username || 'user',
    discriminator: u.discriminator || '0000',
    displayName: u.displayName || u.username || 'User',
    email: u.email,
    password: u.password,
    locale: u.locale || 'en',
    ...(u.avatarId ? { avatarId: u.avatarId } : {}),
  };
  accounts.users.set(user.id, user);
  return user;
}

// Whether a password is the user's. A user read back from the state file holds only a salted scrypt hash of
// it ("passwordHash"); a password set since (a reset) is held as given until the next save.
function passwordMatches(user, password) {
  if (!user || typeof password !== 'string') return false;
  if (typeof user.password === 'string') return user.password === password;
  const m = /^scrypt\$([0-9a-f]+)\$([0-9a-f]+)$/.exec(user.passwordHash || '');
  if (!m) return false;
  const want = Buffer.from(m[2], 'hex');
  const got = crypto.scryptSync(password, Buffer.from(m[1], 'hex'), want.length);
  return crypto.timingSafeEqual(want, got);
}

function passwordHash(password) {
  const salt = crypto.randomBytes(16);
  return `scrypt$${salt.toString('hex')}$${crypto.scryptSync(password, salt, 32).toString('hex')}`;
}

function publicUser(user) {
  return {
    id: user.id,
    username: user.username,
    discriminator: user.discriminator,
    displayName: user.displayName,
    email: user.email,
    avatarId: user.avatarId || null,
    locale: user.locale,
    status: null,
    pokesEnabled: true,
    guestAccount: !!user.guestAccount,
  };
}

function cookieOf(req, name) {
  const header = req.headers.cookie || '';
  for (const part of header.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return null;
}

function sessionCookie(value, maxAge = SESSION_MAX_AGE) {
  return `${SESSION_COOKIE}=${value}; Path=/api/auth; HttpOnly; SameSite=Lax; Max-Age=${maxAge}`;
}

async function jsonBody(req) {
  const buf = req.rawBody !== undefined ? req.rawBody : await readBody(req);
  if (!buf || buf.length === 0) return {};
  return JSON.parse(buf.toString('utf8'));
}

function registerAccountRest(router, state) {
  state.accounts = createAccounts();
  // The account state is reset with the rest of the server's state.
  const baseReset = state.reset;
  state.reset = () => {
    for (const token of state.accounts.access.keys()) state.tokens.delete(token);
    baseReset();
    state.accounts = createAccounts();
  };
  const acc = () => state.accounts;
  // The signed-in account of a gateway socket (its handshake token is one of our access tokens), or null
  // for a socket that came in with a plain test token.
  state.accountOf = (socket) => {
    const entry = acc().access.get(((socket && socket.data && socket.data.auth) || {}).token);
    return entry ? entry.userId : null;
  };
  if (state.persist) {
    state.persist.section(
      'accounts',
      () => {
        const a = acc();
        // Passwords go to the file only as salted hashes.
        const users = new Map();
        for (const [id, u] of a.users) {
          const { password, ...rest } = u;
          if (typeof password === 'string') {
            if (!u.savedHash || u.savedHash.of !== password) {
              Object.defineProperty(u, 'savedHash', { value: { of: password, hash: passwordHash(password) }, writable: true, configurable: true });
            }
            rest.passwordHash = u.savedHash.hash;
          }
          users.set(id, rest);
        }
        return { users, sessions: a.sessions, access: a.access, nextId: a.nextId };
      },
      (saved) => {
        const a = acc();
        a.users = saved.users;
        a.sessions = saved.sessions;
        a.access = saved.access;
        a.nextId = saved.nextId;
        for (const token of a.access.keys()) state.tokens.add(token);
      },
    );
  }

  function issueAccess(session) {
    const now = Math.floor(Date.now() / 1000);
    const header = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');
    const claims = { sub: session.userId, sid: session.id, iat: now, exp: now + acc().accessTtlSec, jti: randomToken(6) };
    const payload = Buffer.from(JSON.stringify(claims)).toString('base64url');
    const token = `${header}.${payload}.${randomToken(16)}`;
    acc().access.set(token, { userId: session.userId, sessionId: session.id, exp: claims.exp });
    state.tokens.add(token);
    return token;
  }

  function openSession(user, req) {
    const session = {
      id: String(300000000000000000n + BigInt(acc().nextId++)),
      userId: user.id,
      refresh: randomToken(),
      revoked: false,
      createdAt: new Date().toISOString(),
      userAgent: req.headers['user-agent'] || null,
      deviceId: req.headers['x-device-id'] || null,
    };
    acc().sessions.set(session.id, session);
    return session;
  }

  function sessionByRefresh(value) {
    for (const s of acc().sessions.values()) if (s.refresh === value) return s;
    return null;
  }

  // The signed-in user of a request with a valid, unexpired bearer token; null otherwise.
  function bearer(req) {
    const m = /^Bearer (.+)$/.exec(req.headers.authorization || '');
    if (!m) return null;
    const entry = acc().access.get(m[1]);
    if (!entry || entry.exp * 1000 <= Date.now()) return null;
    const session = acc().sessions.get(entry.sessionId);
    if (!session || session.revoked) return null;
    // The last use follows the requests, written at most once a minute.
    const now = Date.now();
    if (!session.lastSeenAt || now - Date.parse(session.lastSeenAt) >= 60000) session.lastSeenAt = new Date(now).toISOString();
    return { user: acc().users.get(entry.userId), session };
  }

  const unauthorized = (res) => sendJson(res, 401, { message: 'Unauthorized', code: 'unauthorized' });
  const authed = (handler) => async (req, res) => {
    const who = bearer(req);
    if (!who) {
      // Drain the body first so the client reads the answer, not a reset connection.
      if (req.rawBody === undefined) await readBody(req).catch(() => null);
      unauthorized(res);
      return;
    }
    await handler(req, res, who);
  };

  router.add('POST', '/api/auth/login', async (req, res) => {
    const b = await jsonBody(req);
    // The account flows (lib/accounts.js) may refuse first: throttling, an account pending deletion.
    const refusal = state.accountHooks ? state.accountHooks.login(b) : null;
    if (refusal) {
      sendJson(res, refusal.status, refusal.body, refusal.headers || {});
      return;
    }
    const user = [...acc().users.values()].find((u) => u.email === b.email && passwordMatches(u, b.password));
    if (!user) {
      if (state.accountHooks) state.accountHooks.loginFailed(b);
      sendJson(res, 401, { message: 'Invalid credentials', code: 'invalid_credentials' });
      return;
    }
    const session = openSession(user, req);
    sendJson(res, 200, { accessToken: issueAccess(session), user: publicUser(user) }, {
      'Set-Cookie': sessionCookie(session.refresh),
    });
    // Every sign-in is told in the service chat's notifications ("sessionId": the token's "sid").
    if (state.notifyLogin) state.notifyLogin(user, session);
  });

  router.add('POST', '/api/auth/refresh', async (req, res) => {
    await jsonBody(req).catch(() => null);
    if (acc().refreshDelayMs > 0) await new Promise((r) => setTimeout(r, acc().refreshDelayMs));
    const value = cookieOf(req, SESSION_COOKIE);
    if (!value) {
      sendJson(res, 401, { message: 'No refresh token', code: 'no_refresh_token' });
      return;
    }
    const session = sessionByRefresh(value);
    if (!session || session.revoked) {
      sendJson(res, 401, { message: 'Session revoked', code: 'session_revoked' });
      return;
    }
    if (acc().rotateRefresh) session.refresh = randomToken();
    const user = acc().users.get(session.userId);
    sendJson(res, 200, { accessToken: issueAccess(session), user: publicUser(user) }, {
      'Set-Cookie': sessionCookie(session.refresh),
    });
  });

  router.add('POST', '/api/auth/logout', async (req, res) => {
    await jsonBody(req).catch(() => null);
    const value = cookieOf(req, SESSION_COOKIE);
    const session = value ? sessionByRefresh(value) : null;
    if (session) session.revoked = true;
    sendJson(res, 200, { ok: true }, { 'Set-Cookie': sessionCookie('', 0) });
  });

  router.add('GET', '/api/auth/me', authed((req, res, who) => sendJson(res, 200, publicUser(who.user))));

  router.add('GET', '/api/auth/sessions', authed((req, res, who) => {
    const sessions = [...acc().sessions.values()]
      .filter((s) => s.userId === who.user.id && !s.revoked)
      .map((s) => ({
        id: s.id,
        userAgent: s.userAgent,
        ipAddress: s.ipAddress || '127.0.0.1',
        expiresAt: new Date(Date.parse(s.createdAt) + SESSION_MAX_AGE * 1000).toISOString(),
        createdAt: s.createdAt,
        current: s.id === who.session.id,
        lastSeenAt: s.lastSeenAt || null,
        deviceId: s.deviceId,
        place: s.place || null,
      }));
    sendJson(res, 200, { sessions });
  }));

  router.add('POST', /^\/api\/auth\/sessions\/([^/]+)\/revoke$/, authed(async (req, res, who) => {
    const session = acc().sessions.get(req.params[0]);
    if (!session || session.userId !== who.user.id) {
      sendJson(res, 404, { message: 'Session not found', code: 'not_found' });
      return;
    }
    session.revoked = true;
    if (state.accountHooks) state.accountHooks.revoked(session);
    sendJson(res, 200, { ok: true, current: session.id === who.session.id });
  }));

  router.add('POST', '/api/auth/sessions/revoke-others', authed((req, res, who) => {
    let revoked = 0;
    for (const s of acc().sessions.values()) {
      if (s.userId === who.user.id && s.id !== who.session.id && !s.revoked) {
        s.revoked = true;
        if (state.accountHooks) state.accountHooks.revoked(s);
        revoked++;
      }
    }
    sendJson(res, 200, { ok: true, revoked });
  }));

  // ----- media -----

  // Parses a multipart body, recording its parts in order; resolves with the record.
  // `keep`: the most bytes of the file part to keep whole (non-enumerable `bytes`; larger files keep none).
  function receiveUpload(req, who, keep = 0) {
    return new Promise((resolve, reject) => {
      const record = {
        path: req.pathname,
        query: Object.fromEntries(req.query.entries()),
        userId: who.user.id,
        contentType: req.headers['content-type'] || null,
        contentLength: req.headers['content-length'] === undefined ? null : Number(req.headers['content-length']),
        received: 0,
        parts: [],
      };
      let bb;
      try {
        bb = busboy({ headers: req.headers, defParamCharset: 'utf8' });
      } catch (e) {
        reject(e);
        return;
      }
      req.on('data', (chunk) => {
        record.received += chunk.length;
      });
      bb.on('field', (name, value, info) => record.parts.push({ kind: 'field', name, value, mimeType: info.mimeType }));
      bb.on('file', (name, stream, info) => {
        const part = { kind: 'file', name, filename: info.filename, mimeType: info.mimeType, size: 0 };
        // The first bytes, kept out of the recorded form.
        Object.defineProperty(part, 'head', { value: null, writable: true, enumerable: false });
        Object.defineProperty(part, 'bytes', { value: null, writable: true, enumerable: false });
        const hash = crypto.createHash('sha256');
        const chunks = [];
        record.parts.push(part);
        stream.on('data', (d) => {
          if (part.size < 64) part.head = Buffer.concat([part.head || Buffer.alloc(0), d]).subarray(0, 64);
          if (part.size + d.length <= keep) chunks.push(d);
          part.size += d.length;
          hash.update(d);
        });
        stream.on('end', () => {
          part.sha256 = hash.digest('hex');
          if (keep > 0 && part.size <= keep) part.bytes = Buffer.concat(chunks);
        });
      });
      bb.on('error', reject);
      bb.on('close', () => {
        record.lengthMatches = record.contentLength === record.received;
        acc().uploads.push(record);
        resolve(record);
      });
      req.pipe(bb);
    });
  }

  const filePart = (record) => record.parts.find((p) => p.kind === 'file' && p.name === 'file');
  const newId = newObjectId;
  // An upload route: the parsed upload with its file part, or 400 (`missing`) when it has none.
  const upload = (missing, handler, keep = 0) =>
    authed(async (req, res, who) => {
      const record = await receiveUpload(req, who, keep);
      const file = filePart(record);
      if (!file) {
        sendJson(res, 400, missing);
        return;
      }
      await handler(req, res, who, file);
    });
  const noFile = { message: 'file is required', code: 'no_file' };

  router.add('POST', '/api/media/upload', upload(noFile, (req, res, who, file) => {
    const id = newId();
    const objectKey = `uploads/${id}/${encodeURIComponent(file.filename || 'file')}`;
    sendJson(res, 200, {
      id,
      objectKey,
      originalFilename: file.filename || null,
      contentType: file.mimeType,
      sizeBytes: file.size,
      url: `/api/media/objects/${objectKey}`,
      width: null,
      height: null,
    });
  }));

  // A sticker file: judged and kept by the expressions model (lib/expressions.js) when it is there.
  const STICKER_KEEP = 4 * 1024 * 1024;
  router.add('POST', '/api/media/sticker', upload({ error: { code: 'wrong_type', type: null } }, (req, res, who, file) => {
    if (!state.stickerUpload) {
      sendJson(res, 200, { mediaId: newId(), format: 'webp', width: 512, height: 512, bytes: file.size, notes: [] });
      return;
    }
    const { status, body, delayMs } = state.stickerUpload(who.user.id, req.query.get('kind') || 'stickers', file, newId);
    if (delayMs) setTimeout(() => sendJson(res, status, body), delayMs);
    else sendJson(res, status, body);
  }, STICKER_KEEP + 1));

  // The "crop" field of the upload being handled, or undefined.
  const cropField = () => acc().uploads[acc().uploads.length - 1].parts.find((p) => p.kind === 'field' && p.name === 'crop');
  // A crop outside the picture is refused (sizes are known for PNG files); true when it was.
  const cropRefused = (res, file) => {
    const crop = cropField();
    const size = servers.pngSize(file.head);
    if (!crop || !size || servers.cropInside(crop.value, size.width, size.height)) return false;
    sendJson(res, 400, { message: 'crop is outside the image', code: 'invalid_crop' });
    return true;
  };

  // The avatars uploaded here: object key ("avatars/<id>.<ext>") -> { type, bytes }, served under
  // "/api/media/objects/<key>" ahead of the demo pictures.
  const AVATAR_KEEP = 8 * 1024 * 1024;
  const keptAvatars = new Map();
  router.before((req, res) => {
    if (req.method !== 'GET' || !req.pathname.startsWith('/api/media/objects/avatars/')) return false;
    const kept = keptAvatars.get(decodeURIComponent(req.pathname.slice('/api/media/objects/'.length)));
    if (!kept) return false;
    res.writeHead(200, { 'content-type': kept.type, 'content-length': kept.bytes.length, 'cache-control': 'max-age=86400' });
    res.end(kept.bytes);
    return true;
  });
  router.add('POST', '/api/media/avatar', upload(noFile, (req, res, who, file) => {
    // Judged by its content: what is not a picture is refused, whatever type the client named.
    const kind = pictureKind(file.head);
    if (!kind) {
      sendJson(res, 400, { message: 'the file is not a picture', code: 'must_be_image' });
      return;
    }
    if (!file.bytes) {
      sendJson(res, 400, { message: 'the picture is too large', code: 'too_large' });
      return;
    }
    if (cropRefused(res, file)) return;
    const crop = cropField();
    const kept = cropPicture(file.bytes, kind, crop ? crop.value : undefined);
    if (!kept.bytes) {
      sendJson(res, kept.status, { message: kept.message, code: kept.code });
      return;
    }
    const id = newId();
    const key = `avatars/${id}.${kind.ext}`;
    keptAvatars.set(key, { type: kind.type, bytes: kept.bytes });
    who.user.avatarId = key;
    sendJson(res, 200, {
      id,
      url: `/api/media/objects/${key}`,
      contentType: kind.type,
      sizeBytes: kept.bytes.length,
      user: { ...publicUser(who.user), avatarId: key },
    });
  }, AVATAR_KEEP));

  const iconUpload = upload(noFile, (req, res, who, file) => {
    if (cropRefused(res, file)) return;
    const id = newId();
    sendJson(res, 200, {
      id,
      url: `/api/media/objects/avatars/${id}.webp`,
      contentType: 'image/webp',
      sizeBytes: file.size,
      user: null,
    });
  });
  router.add('POST', /^\/api\/media\/servers\/([^/]+)\/icon$/, iconUpload);

  // The support logs (lib/support.js) keep their zips through receiveUpload.
  router.add('GET', '/api/media/upload-policy', authed((req, res) =>
    sendJson(res, 200, { maxSizeBytes: 25 * 1024 * 1024, maxSizeMb: 25 }),
  ));

  registerRestControl(router, state, { addUser: (u) => publicUser(addUser(acc(), u)) });
  // What the account flows (lib/accounts.js) build on.
  return {
    acc, issueAccess, openSession, sessionCookie, publicUser, authed, bearer, jsonBody, passwordMatches, receiveUpload,
    addUser: (u) => addUser(acc(), u),
  };
}

module.exports = { registerAccountRest };
