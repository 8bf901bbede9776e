'use strict';
// Account flows of the development backend beside sign-in (lib/rest_account.js): registration with an
// e-mail confirmation the client polls for, password reset, restore of an account pending deletion,
// account deletion, sign-in throttling (429 with Retry-After), "session:revoked" on the gateway for every
// revoked session, profiles and the own user on the gateway, unread counts, and the demo accounts of
// `--seed`. Test routes under "/__test/accounts/" confirm or expire a registration and open a reset link.

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { readJson, sendJson } = require('./http_util');

const REGISTRATION_TTL_MS = 24 * 3600 * 1000;
const DELETION_GRACE_MS = 14 * 24 * 3600 * 1000;
const PASSWORD_FAILURES_BEFORE_THROTTLE = 5;
const PASSWORD_THROTTLE_SEC = 60;
const EMAIL_CHANGES_PER_WINDOW = 5;
const EMAIL_WINDOW_MS = 3600 * 1000;
const RESEND_GAP_SEC = 60;
const LOGIN_FAILURES_BEFORE_THROTTLE = 5;
const LOGIN_THROTTLE_SEC = 30;
const SERVICES = ['steam', 'twitch', 'youtube', 'telegram', 'github', 'vk', 'site'];

const token = (bytes = 18) => crypto.randomBytes(bytes).toString('base64url');

function freshFlows() {
  return {
    pending: new Map(), // pendingRegistrationId -> { id, pollToken, username, email, password, locale, expiresAt, status, lastMailAt }
    resets: [], // e-mail addresses a reset mail went to, in order
    openReset: null, // the address whose reset link was opened (the next confirm with an empty token is for it)
    loginFailures: new Map(), // email -> { count, until }
    profiles: new Map(), // userId -> { about, links }
    unread: new Map(), // userId -> count
    prefs: new Map(), // userId -> notification preferences
    passwordFailures: new Map(), // userId -> { count, until }: wrong current passwords of the account settings
    emailChanges: new Map(), // userId -> times of the change-email requests in the last hour
    mails: [], // { to, kind, userId }: confirmation mails of e-mail changes, in order
  };
}

const ANNA_ID = '25955942400012';
const BORIS_ID = '32818790400013';

function registerAccounts(router, state, gateway, api) {
  const seedFile = path.join(__dirname, '..', 'fixtures', 'demo_accounts.json');
  const seedWorld = () => {
    if (!state.options.seed) return;
    const seed = JSON.parse(fs.readFileSync(seedFile, 'utf8'));
    state.features = [...new Set([...(state.features || []), ...seed.features])];
    // A world read back from the state file already holds the accounts, as they were changed since.
    if (state.restored) return;
    for (const u of seed.users) {
      const user = api.addUser(u);
      if (u.pendingDeletionDays) user.deleteAt = new Date(Date.now() + u.pendingDeletionDays * 86400000).toISOString();
      if (u.about || u.links) flows().profiles.set(user.id, { about: u.about || null, links: u.links || [] });
    }
    seedSessions();
    // Boris chose not to hear about reactions; Anna's record has no reactions value.
    flows().prefs.set(BORIS_ID, { reactions: false });
  };
  // Anna's other signed-in devices: the phone app, a browser (the one the seeded sign-in notice names, with the
  // notice's session id), the desktop shell and a command-line tool. Addresses are documentation ones.
  const seedSessions = () => {
    const acc = api.acc();
    const hour = 3600000;
    const others = [
      { id: `seed-session-${ANNA_ID}-phone`, userAgent: 'talemo/1.4.0 (android)', place: 'Berlin, Germany', seen: 2 * hour, ip: '198.51.100.23' },
      { id: `seed-session-${ANNA_ID}`, userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36', place: 'Warsaw, Poland', seen: 72 * hour, ip: '203.0.113.24' },
      { id: `seed-session-${ANNA_ID}-shell`, userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 talemo-desktop Electron/28.0.0 Safari/537.36', place: 'Lisbon, Portugal', seen: 9 * 24 * hour, ip: '192.0.2.61' },
      { id: `seed-session-${ANNA_ID}-curl`, userAgent: 'curl/8.4.0', place: null, seen: null, ip: '192.0.2.7' },
    ];
    const now = Date.now();
    for (const o of others) {
      acc.sessions.set(o.id, {
        id: o.id, userId: ANNA_ID, refresh: `seed-refresh-${o.id}`, revoked: false,
        createdAt: new Date(now - 20 * 24 * hour).toISOString(), userAgent: o.userAgent, deviceId: null,
        place: o.place, ipAddress: o.ip, lastSeenAt: o.seen === null ? null : new Date(now - o.seen).toISOString(),
      });
    }
  };
  state.accountFlows = freshFlows();
  const baseReset = state.reset;
  state.reset = () => {
    baseReset();
    state.accountFlows = freshFlows();
    state.restored = false;
    seedWorld();
  };
  const flows = () => state.accountFlows;
  const users = () => api.acc().users;
  const userByEmail = (email) => [...users().values()].find((u) => u.email === email) || null;
  const userOfSocket = (socket) => {
    const entry = api.acc().access.get((socket.data.auth || {}).token);
    return entry ? users().get(entry.userId) || null : null;
  };
  const signedIn = (res, user, req, status = 200, extra = {}) => {
    const session = api.openSession(user, req);
    sendJson(res, status, { accessToken: api.issueAccess(session), user: api.publicUser(user), ...extra }, {
      'Set-Cookie': api.sessionCookie(session.refresh),
    });
  };
  const refuse = (res, status, message, code, extra = {}, headers = {}) =>
    sendJson(res, status, { message, ...(code ? { code } : {}), ...extra }, headers);
  const pendingView = (p) => ({
    pendingRegistrationId: p.id,
    pollToken: p.pollToken,
    email: p.email,
    expiresAt: new Date(p.expiresAt).toISOString(),
  });
  const pushToSessions = (sessionIds, event, data) => {
    for (const socket of gateway.sockets()) {
      const entry = api.acc().access.get((socket.data.auth || {}).token);
      if (entry && sessionIds.has(entry.sessionId)) socket.emit(event, data);
    }
  };

  state.accountHooks = {
    login(b) {
      const f = flows().loginFailures.get(b.email);
      if (f && f.until > Date.now()) {
        const wait = Math.ceil((f.until - Date.now()) / 1000);
        return {
          status: 429,
          body: { message: 'Too many attempts', code: 'login_throttled', retryAfter: wait },
          headers: { 'Retry-After': String(wait) },
        };
      }
      const user = userByEmail(b.email);
      if (user && api.passwordMatches(user, b.password) && user.deleteAt) {
        return {
          status: 403,
          body: {
            message: 'Account pending deletion',
            code: 'account_deletion_pending',
            deleteAt: user.deleteAt,
            name: user.displayName || user.username,
          },
        };
      }
      return null;
    },
    loginFailed(b) {
      const f = flows().loginFailures.get(b.email) || { count: 0, until: 0 };
      f.count += 1;
      if (f.count >= LOGIN_FAILURES_BEFORE_THROTTLE) {
        f.until = Date.now() + LOGIN_THROTTLE_SEC * 1000;
        f.count = 0;
      }
      flows().loginFailures.set(b.email, f);
    },
    revoked(session) {
      pushToSessions(new Set([session.id]), 'session:revoked', { sessionId: session.id });
    },
  };

  // ----- registration

  router.add('POST', '/api/auth/register', async (req, res) => {
    const b = await api.jsonBody(req);
    if (!b.username || !b.email || !b.password) return refuse(res, 400, 'username, email and password are required');
    if (!/^[^@\s]+@[^@\s]+$/.test(b.email)) return refuse(res, 400, 'Not an email address');
    if (String(b.password).length < 8) return refuse(res, 400, 'Password too short', 'password_too_short');
    if (Buffer.byteLength(String(b.password), 'utf8') > 72) return refuse(res, 400, 'Password too long', 'password_too_long');
    if (!/^[\p{L}\p{N}_.]{2,32}$/u.test(b.username)) return refuse(res, 400, 'Invalid username', 'username_invalid');
    if (userByEmail(b.email)) return refuse(res, 409, 'Email is already in use');
    const p = {
      id: `pr_${token(9)}`,
      pollToken: token(),
      username: b.username,
      email: b.email,
      password: b.password,
      locale: typeof b.locale === 'string' ? b.locale : 'ru',
      inviteCode: b.inviteCode || null,
      expiresAt: Date.now() + REGISTRATION_TTL_MS,
      status: 'pending',
      lastMailAt: Date.now(),
    };
    flows().pending.set(p.id, p);
    sendJson(res, 200, pendingView(p));
  });

  const pendingByPoll = (pollToken) => [...flows().pending.values()].find((p) => p.pollToken === pollToken) || null;

  router.add('POST', '/api/auth/registration-status', async (req, res) => {
    const b = await api.jsonBody(req);
    const p = pendingByPoll(b.pollToken);
    if (!p) return refuse(res, 404, 'Pending registration not found');
    if (p.status === 'expired' || p.expiresAt <= Date.now()) return refuse(res, 410, 'Verification link expired');
    if (p.status === 'completed') return refuse(res, 409, 'Pending registration already completed');
    if (p.status !== 'verified') return sendJson(res, 200, { status: 'pending' });
    p.status = 'completed';
    const user = p.claimUserId && state.guestClaimed ? state.guestClaimed(p)
      : api.addUser({ username: p.username, email: p.email, password: p.password, locale: p.locale });
    if (!user) return refuse(res, 404, 'Pending registration not found');
    signedIn(res, user, req, 200, { status: 'verified' });
  });

  router.add('POST', '/api/auth/resend-verification', async (req, res) => {
    const b = await api.jsonBody(req);
    const p = flows().pending.get(b.pendingRegistrationId);
    if (!p || p.email !== b.email) return refuse(res, 404, 'Pending registration not found');
    if (p.status === 'verified' || p.status === 'completed') {
      return sendJson(res, 200, { ok: true, status: 'verified', expiresAt: null });
    }
    const since = (Date.now() - p.lastMailAt) / 1000;
    if (since < RESEND_GAP_SEC) {
      const wait = Math.ceil(RESEND_GAP_SEC - since);
      return refuse(res, 429, 'Mail sent too often', 'mail_too_often', { retryAfter: wait }, { 'Retry-After': String(wait) });
    }
    p.lastMailAt = Date.now();
    p.expiresAt = Date.now() + REGISTRATION_TTL_MS;
    p.status = 'pending';
    sendJson(res, 200, { ok: true, status: 'sent', expiresAt: new Date(p.expiresAt).toISOString() });
  });

  // ----- password reset

  router.add('POST', '/api/auth/password-reset/request', async (req, res) => {
    const b = await api.jsonBody(req);
    if (!b.email) return refuse(res, 400, 'email and password are required');
    // The same answer whether or not the address has an account.
    if (userByEmail(b.email)) flows().resets.push(b.email);
    sendJson(res, 200, { ok: true });
  });

  router.add('POST', '/api/auth/password-reset/confirm', async (req, res) => {
    const b = await api.jsonBody(req);
    if (typeof b.token !== 'string' || !b.password) return refuse(res, 400, 'token and password are required');
    const email = b.token === '' ? flows().openReset : null;
    const user = email ? userByEmail(email) : null;
    if (!user) return refuse(res, 400, 'Invalid reset token');
    if (String(b.password).length < 8) return refuse(res, 400, 'Password too short', 'password_too_short');
    flows().openReset = null;
    user.password = b.password;
    // A new password ends every other session of the account.
    for (const s of api.acc().sessions.values()) {
      if (s.userId === user.id && !s.revoked) {
        s.revoked = true;
        state.accountHooks.revoked(s);
      }
    }
    signedIn(res, user, req);
  });

  // ----- deletion and restore

  // A wrong current password counts against the account; the fifth in a row throttles it for a while.
  const passwordGuard = (res, user) => {
    const f = flows().passwordFailures.get(user.id);
    if (f && f.until > Date.now()) {
      const wait = Math.ceil((f.until - Date.now()) / 1000);
      refuse(res, 429, 'Too many attempts', 'login_throttled', { retryAfter: wait }, { 'Retry-After': String(wait) });
      return false;
    }
    return true;
  };
  const passwordChecked = (res, user, password) => {
    if (api.passwordMatches(user, password)) {
      flows().passwordFailures.delete(user.id);
      return true;
    }
    const f = flows().passwordFailures.get(user.id) || { count: 0, until: 0 };
    f.count += 1;
    if (f.count >= PASSWORD_FAILURES_BEFORE_THROTTLE) {
      f.count = 0;
      f.until = Date.now() + PASSWORD_THROTTLE_SEC * 1000;
    }
    flows().passwordFailures.set(user.id, f);
    refuse(res, 401, 'Wrong password', 'wrong_password');
    return false;
  };
  const endOtherSessions = (who) => {
    const ended = new Set();
    for (const s of api.acc().sessions.values()) {
      if (s.userId === who.user.id && !s.revoked && s.id !== who.session.id) {
        s.revoked = true;
        ended.add(s.id);
      }
    }
    pushToSessions(ended, 'session:revoked', {});
  };

  // ----- account settings: password and e-mail

  router.add('POST', '/api/auth/change-password', api.authed(async (req, res, who) => {
    const b = await api.jsonBody(req);
    if (!passwordGuard(res, who.user)) return;
    if (!passwordChecked(res, who.user, typeof b.currentPassword === 'string' ? b.currentPassword : '')) return;
    const next = typeof b.newPassword === 'string' ? b.newPassword : '';
    if ([...next].length < 8) return refuse(res, 400, 'Password too short', 'password_too_short');
    if (Buffer.byteLength(next, 'utf8') > 72) return refuse(res, 400, 'Password too long', 'password_too_long');
    who.user.password = next;
    delete who.user.passwordHash;
    endOtherSessions(who);
    sendJson(res, 200, { ok: true });
  }));

  router.add('POST', '/api/auth/change-email', api.authed(async (req, res, who) => {
    const b = await api.jsonBody(req);
    const now = Date.now();
    const times = (flows().emailChanges.get(who.user.id) || []).filter((t) => t > now - EMAIL_WINDOW_MS);
    if (times.length >= EMAIL_CHANGES_PER_WINDOW) return refuse(res, 429, 'Too many requests');
    if (!passwordGuard(res, who.user)) return;
    if (!passwordChecked(res, who.user, typeof b.password === 'string' ? b.password : '')) return;
    const email = typeof b.email === 'string' ? b.email.trim().toLowerCase() : '';
    if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email) || email.length > 254) {
      return refuse(res, 400, 'Invalid e-mail', 'email_invalid');
    }
    if (email === String(who.user.email).toLowerCase()) return refuse(res, 400, 'Same e-mail', 'email_same');
    if (userByEmail(email)) return refuse(res, 409, 'E-mail taken', 'email_taken');
    // An address of the reserved "fail" mailbox stands for a mail server that refuses the message.
    if (email.startsWith('fail@')) return refuse(res, 502, 'Mail failed', 'mail_failed');
    times.push(now);
    flows().emailChanges.set(who.user.id, times);
    flows().mails.push({ to: email, kind: 'email-change', userId: who.user.id });
    sendJson(res, 200, { email });
  }));

  // ----- deletion and restore

  router.add('POST', '/api/auth/delete-account', api.authed(async (req, res, who) => {
    const b = await api.jsonBody(req);
    if (!passwordGuard(res, who.user)) return;
    if (!passwordChecked(res, who.user, typeof b.password === 'string' ? b.password : '')) return;
    const world = state.serversModel ? state.serversModel.world() : null;
    const owned = world ? [...world.servers.values()].filter((s) => s.ownerId === who.user.id) : [];
    if (owned.length) {
      return refuse(res, 409, 'The account owns servers', 'owns_servers', {
        servers: owned.map((s) => ({ id: s.id, name: s.name })),
      });
    }
    who.user.deleteAt = new Date(Date.now() + DELETION_GRACE_MS).toISOString();
    const ended = new Set();
    for (const s of api.acc().sessions.values()) {
      if (s.userId === who.user.id && !s.revoked) {
        s.revoked = true;
        ended.add(s.id);
      }
    }
    ended.delete(who.session.id);
    pushToSessions(ended, 'session:revoked', {});
    sendJson(res, 200, { deleteAt: who.user.deleteAt });
  }));

  router.add('POST', '/api/auth/restore-account', async (req, res) => {
    const b = await api.jsonBody(req);
    if (!b.email || !b.password) return refuse(res, 400, 'email and password are required');
    const user = userByEmail(b.email);
    if (!user || !api.passwordMatches(user, b.password)) return refuse(res, 401, 'Invalid credentials');
    if (!user.deleteAt) return refuse(res, 409, 'The account is not pending deletion', 'not_pending_deletion');
    if (Date.parse(user.deleteAt) <= Date.now()) return refuse(res, 410, 'The account is gone');
    delete user.deleteAt;
    signedIn(res, user, req);
  });

  // ----- gateway: the own user, profiles, unread counts

  const me = (socket) => {
    const user = userOfSocket(socket);
    if (!user) throw new Error('Unauthorized');
    return user;
  };
  const publicOf = (user) => ({
    id: user.id,
    username: user.username,
    discriminator: user.discriminator,
    displayName: user.displayName,
    avatarId: user.avatarId || null,
    status: user.status || null,
    deleted: false,
  });
  gateway.handle('user:get', (payload, socket) => {
    me(socket);
    const user = users().get(payload && payload.userId);
    if (!user) throw new Error('User not found');
    return publicOf(user);
  });
  gateway.handle('user:profile', (payload, socket) => {
    const id = payload && payload.userId;
    // The friends demo world's sockets (handshake token accepted, no account session) read the stored
    // profiles of its people, who are not accounts here; everything else needs a signed-in account.
    if (!(flows().profiles.has(id) && !userOfSocket(socket))) me(socket);
    if (!users().has(id) && !flows().profiles.has(id)) throw new Error('User not found');
    const p = flows().profiles.get(id) || { about: null, links: [] };
    return { userId: id, about: p.about, links: p.links };
  });
  gateway.handle('user:profile:set', (payload, socket) => {
    const user = me(socket);
    const p = flows().profiles.get(user.id) || { about: null, links: [] };
    if (payload && 'about' in payload) p.about = payload.about;
    if (payload && Array.isArray(payload.links)) {
      const seen = new Set();
      p.links = payload.links.filter((l) => l && SERVICES.includes(l.service) && typeof l.handle === 'string' &&
        !seen.has(l.service) && seen.add(l.service));
    }
    flows().profiles.set(user.id, p);
    return { userId: user.id, about: p.about, links: p.links };
  });
  gateway.handle('user:update', (payload, socket) => {
    const user = me(socket);
    if (payload && 'username' in payload) {
      const name = String(payload.username || '').trim();
      const length = [...name].length;
      if (length < 2 || length > 32) throw new Error('Имя должно быть от 2 до 32 символов');
      const holders = [...users().values()].filter((u) => u !== user && u.username === name);
      // Every code of a test name counts as given out; another name is refused only with the user's own code.
      if (/^test/i.test(name)) throw new Error('Username has no free codes left');
      if (holders.some((u) => u.discriminator === user.discriminator)) throw new Error('Username is taken with your code');
      payload.username = name;
    }
    for (const key of ['username', 'status', 'pokesEnabled', 'locale']) {
      if (payload && key in payload) user[key] = payload[key];
    }
    const view = publicOf(user);
    for (const s of gateway.sockets()) if (userOfSocket(s) === user && s !== socket) s.emit('user:updated', view);
    return view;
  });
  gateway.handle('notifications:unread-count', (payload, socket) => ({ count: flows().unread.get(me(socket).id) || 0 }));
  const PREF_DEFAULTS = { dms: true, mentions: true, calls: true, friendRequests: true, reactions: null };
  const prefsOf = (uid) => ({ ...PREF_DEFAULTS, ...(flows().prefs.get(uid) || {}) });
  gateway.handle('notifications:prefs:get', (payload, socket) => prefsOf(me(socket).id));
  // One switch at a time ({ dms: false }): answers the whole record and tells the user's other sockets.
  gateway.handle('notifications:prefs:set', (payload, socket) => {
    const uid = me(socket).id;
    const keys = payload && typeof payload === 'object' ? Object.keys(payload) : [];
    if (keys.length !== 1 || !(keys[0] in PREF_DEFAULTS) || typeof payload[keys[0]] !== 'boolean') {
      throw new Error('Invalid preference');
    }
    const next = { ...prefsOf(uid), [keys[0]]: payload[keys[0]] };
    flows().prefs.set(uid, next);
    for (const s of gateway.sockets()) {
      if (s !== socket && userOfSocket(s) && userOfSocket(s).id === uid) s.emit('notifications:prefs:updated', next);
    }
    return next;
  });
  router.add('GET', '/__test/notifications/prefs', (req, res) => sendJson(res, 200, prefsOf(req.query.get('userId') || '')));

  // ----- test control

  const post = (p, fn) =>
    router.add('POST', `/__test/accounts${p}`, async (req, res) => {
      const out = await fn(await readJson(req));
      sendJson(res, 200, out === undefined ? { ok: true } : out);
    });
  // { email | pendingRegistrationId, action: "verify" | "expire" }: what the confirmation link would do.
  post('/registration', (b) => {
    const p = [...flows().pending.values()].find((x) => x.id === b.pendingRegistrationId || x.email === b.email);
    if (!p) return { ok: false };
    if (b.action === 'expire') p.status = 'expired';
    else p.status = 'verified';
    return { ok: true, pendingRegistrationId: p.id };
  });
  // Registrations with their state, without poll tokens.
  router.add('GET', '/__test/accounts/registrations', (req, res) =>
    sendJson(res, 200, [...flows().pending.values()].map((p) => ({ id: p.id, email: p.email, status: p.status }))));
  // { email }: the reset mail's link was opened; the next confirm with an empty token sets that password.
  post('/reset-open', (b) => {
    flows().openReset = b.email;
  });
  router.add('GET', '/__test/accounts/resets', (req, res) => sendJson(res, 200, flows().resets));
  // The confirmation mails of e-mail changes, in order.
  router.add('GET', '/__test/accounts/mails', (req, res) => sendJson(res, 200, flows().mails));
  // { email, days }: the account is pending deletion (days from now; 0 or less: gone).
  post('/pending-deletion', (b) => {
    const user = userByEmail(b.email);
    if (!user) return { ok: false };
    user.deleteAt = new Date(Date.now() + Number(b.days || 0) * 86400000).toISOString();
    return { ok: true, deleteAt: user.deleteAt };
  });
  // { email, seconds }: sign-in with that address is throttled for the given seconds (0: no longer).
  post('/throttle', (b) => {
    const seconds = Number(b.seconds || 0);
    flows().loginFailures.set(b.email, { count: 0, until: seconds > 0 ? Date.now() + seconds * 1000 : 0 });
  });
  // { userId, count }: the unread count; pushes "read:updated" to the user's sockets.
  post('/unread', (b) => {
    flows().unread.set(b.userId, Number(b.count || 0));
    for (const s of gateway.sockets()) if ((userOfSocket(s) || {}).id === b.userId) s.emit('read:updated', {});
  });
  // { userId, event, data }: an event to every socket of that user.
  post('/push-user', (b) => {
    for (const s of gateway.sockets()) if ((userOfSocket(s) || {}).id === b.userId) s.emit(b.event, b.data);
  });
  // { userId, about, links }: a stored profile.
  post('/profile', (b) => {
    flows().profiles.set(b.userId, { about: b.about || null, links: b.links || [] });
  });
  // { email, sessions: "revoke" }: revoke every session of the user (as if signed out elsewhere).
  post('/revoke-all', (b) => {
    const user = userByEmail(b.email);
    let n = 0;
    for (const s of api.acc().sessions.values()) {
      if (user && s.userId === user.id && !s.revoked) {
        s.revoked = true;
        state.accountHooks.revoked(s);
        n++;
      }
    }
    return { ok: true, revoked: n };
  });

  seedWorld();
  if (state.persist) {
    state.persist.section(
      'accountFlows',
      () => ({ profiles: flows().profiles, unread: flows().unread, prefs: flows().prefs }),
      (saved) => {
        flows().profiles = saved.profiles;
        flows().unread = saved.unread;
        flows().prefs = saved.prefs;
      },
    );
  }
}

module.exports = { registerAccounts };
