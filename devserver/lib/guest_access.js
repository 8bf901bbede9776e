'use strict';
// Guests of call rooms: a person without an account opens a room of their own or comes to one by its code,
// gets a one-time code, redeems it for a guest account ("guestAccount" true) bound to that room, and may later
// claim a full account, confirmed by mail like a registration. Guests of a server's guest invite get their
// one-time code from the invite's page ("/api/auth/guest/invite"); redeemed, it makes the guest account a
// guest member of the invite's server, bound to the invite's voice channel. The switch that offers all this is on unless
// the test control turns it off. Test routes: "/__test/accounts/verify-guest" confirms a guest's claim,
// "/__test/guest-call-rooms" turns the offer on or off.

const crypto = require('crypto');
const { readJson, sendJson } = require('./http_util');

const TICKET_TTL_MS = 10 * 60000;
const REGISTRATION_TTL_MS = 24 * 3600 * 1000;
// Rooms one device may open in an hour.
const CREATIONS_PER_HOUR = 6;

const secret = (bytes = 18) => crypto.randomBytes(bytes).toString('base64url');

// The guest name rule: trimmed, white-space runs made one blank, 2 to 32 user-perceived characters.
function guestName(text) {
  if (typeof text !== 'string') return null;
  const name = text.trim().replace(/\s+/gu, ' ');
  const count = [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(name)].length;
  return count >= 2 && count <= 32 ? name : null;
}

function registerGuestAccess(router, state, api) {
  const fresh = () => ({ tickets: new Map(), creations: new Map(), off: false });
  state.guestAccess = fresh();
  const baseReset = state.reset;
  state.reset = () => {
    baseReset();
    state.guestAccess = fresh();
  };
  const ga = () => state.guestAccess;
  const rooms = () => state.guestCallRooms;
  const refuse = (res, status, code, extra = {}) => sendJson(res, status, { message: code, code, ...extra });
  const guestsOn = () => !ga().off && !state.options.noGuestCallRooms;

  const newGuest = (name) => {
    const user = api.addUser({ username: name, displayName: name, email: '', password: secret() });
    user.guestAccount = true;
    return user;
  };
  const ticket = (user, room, creatorToken) => {
    const oneTimeCode = secret();
    ga().tickets.set(oneTimeCode, { userId: user.id, code: room.code, name: room.name, at: Date.now() });
    return { oneTimeCode, code: room.code, ...(creatorToken ? { creatorToken } : {}) };
  };

  router.add('GET', '/api/auth/guest/call-room', (req, res) => sendJson(res, 200, { guests: guestsOn() }));

  router.add('POST', '/api/auth/guest/call-room', async (req, res) => {
    const b = await api.jsonBody(req);
    if (!guestsOn()) return refuse(res, 403, 'call_room_guests_off');
    const name = guestName(b.name);
    if (!name) return refuse(res, 400, 'call_room_guest_name');
    const title = typeof b.title === 'string' ? b.title.trim() : '';
    if (title.length > 32) return refuse(res, 400, 'call_room_bad_name');
    const token = typeof b.creatorToken === 'string' && b.creatorToken ? b.creatorToken : secret();
    const old = rooms().ofToken(token);
    if (old && b.replace !== true) return refuse(res, 409, 'call_room_exists', { room: rooms().summary(old) });
    const hour = Date.now() - 3600000;
    const made = (ga().creations.get(token) || []).filter((t) => t > hour);
    if (made.length >= CREATIONS_PER_HOUR) {
      return refuse(res, 429, 'call_room_too_often', { minutes: Math.ceil((made[0] + 3600000 - Date.now()) / 60000) });
    }
    ga().creations.set(token, [...made, Date.now()]);
    const user = newGuest(name);
    const room = rooms().create(user.id, { title, token, replace: b.replace === true });
    sendJson(res, 200, ticket(user, room, token));
  });

  router.add('POST', '/api/auth/guest/call-room/join', async (req, res) => {
    const b = await api.jsonBody(req);
    if (!guestsOn()) return refuse(res, 403, 'call_room_guests_off');
    const room = rooms().byCode(b.code);
    if (!room) return refuse(res, 404, 'call_room_link_dead');
    if (!rooms().isOpen(room)) return refuse(res, 410, 'call_room_closed');
    const name = guestName(b.name);
    if (!name) return refuse(res, 400, 'call_room_guest_name');
    const guest = newGuest(name);
    // The room's own guest host coming back (after leaving, from the same signed-in device) takes the new
    // guest account in as the host: the old account is left behind, and nobody else would answer the knock.
    const who = api.bearer(req);
    if (who && who.user && who.user.guestAccount && who.user.id === room.hostId) rooms().passHost(room, guest.id);
    sendJson(res, 200, ticket(guest, room, null));
  });

  // { code, name }: the page of a guest invite hands the person who comes by it a one-time code (the
  // client never asks for one: it only redeems it). The guest account waits for the redemption.
  router.add('POST', '/api/auth/guest/invite', async (req, res) => {
    const b = await api.jsonBody(req);
    const place = typeof b.code === 'string' && state.guestInvitePlace ? state.guestInvitePlace(b.code) : null;
    if (!place) return refuse(res, 404, 'invite_unknown');
    if (place.refusal) return refuse(res, 403, place.refusal);
    const name = guestName(b.name);
    if (!name) return refuse(res, 400, 'call_room_guest_name');
    const user = newGuest(name);
    const oneTimeCode = secret();
    ga().tickets.set(oneTimeCode, { userId: user.id, invite: place.code, at: Date.now() });
    sendJson(res, 200, { oneTimeCode, code: place.code });
  });

  router.add('POST', '/api/auth/guest/redeem', async (req, res) => {
    const b = await api.jsonBody(req);
    const t = ga().tickets.get(b.code);
    ga().tickets.delete(b.code);
    if (!t || Date.now() - t.at > TICKET_TTL_MS) return refuse(res, 404, 'guest_code_invalid');
    const user = api.acc().users.get(t.userId);
    let guest = { inviteCode: '', serverId: '', channelName: t.name, callCode: t.code };
    if (t.invite) {
      // The invite may have closed since its page handed out the code.
      let place;
      try {
        place = state.joinGuestInvite(t.invite, user.id);
      } catch (e) {
        return refuse(res, 410, e.message);
      }
      guest = {
        inviteCode: place.code, serverId: place.serverId, channelId: place.channelId,
        serverName: place.serverName, channelName: place.channelName,
      };
    }
    const session = api.openSession(user, req);
    sendJson(res, 200, {
      accessToken: api.issueAccess(session),
      user: api.publicUser(user),
      guest,
    }, { 'Set-Cookie': api.sessionCookie(session.refresh) });
  });

  // The guest's claim of a full account: a registration whose confirmation turns the guest account into it.
  router.add('POST', '/api/auth/guest/claim', api.authed(async (req, res, who) => {
    const b = await api.jsonBody(req);
    if (!who.user.guestAccount) return refuse(res, 403, 'Not a guest account');
    if (!b.username || !b.email || !b.password) return refuse(res, 400, 'username, email and password are required');
    if (!/^[^@\s]+@[^@\s]+$/.test(b.email)) return refuse(res, 400, 'Not an email address');
    if (String(b.password).length < 8) return refuse(res, 400, 'Password too short');
    if ([...api.acc().users.values()].some((u) => u.email === b.email)) return refuse(res, 409, 'Email is already in use');
    const p = {
      id: `pr_${secret(9)}`, pollToken: secret(), username: b.username, email: b.email, password: b.password,
      locale: who.user.locale || 'en', claimUserId: who.user.id, expiresAt: Date.now() + REGISTRATION_TTL_MS,
      status: 'pending', lastMailAt: Date.now(),
    };
    state.accountFlows.pending.set(p.id, p);
    sendJson(res, 200, { pendingRegistrationId: p.id, pollToken: p.pollToken, email: p.email, expiresAt: new Date(p.expiresAt).toISOString() });
  }));
  // A confirmed claim: the guest account becomes the registered one (lib/accounts.js asks when polled).
  state.guestClaimed = (p) => {
    const user = api.acc().users.get(p.claimUserId);
    if (!user) return null;
    Object.assign(user, { username: p.username, displayName: p.username, email: p.email, password: p.password });
    delete user.guestAccount;
    return user;
  };

  // { userId | email }: the confirmation link of the guest's claim was opened.
  router.add('POST', '/__test/accounts/verify-guest', async (req, res) => {
    const b = await readJson(req);
    const p = [...state.accountFlows.pending.values()].find((x) => x.claimUserId && (x.claimUserId === b.userId || x.email === b.email));
    if (p) p.status = 'verified';
    sendJson(res, 200, { ok: !!p });
  });
  // { on }: guest call rooms are offered or not.
  router.add('POST', '/__test/guest-call-rooms', async (req, res) => {
    const b = await readJson(req);
    ga().off = b.on === false;
    sendJson(res, 200, { ok: true, guests: guestsOn() });
  });
}

module.exports = { registerGuestAccess, guestName };
