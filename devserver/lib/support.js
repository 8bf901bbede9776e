'use strict';
// Support tickets and the log bundles attached to them.
//
// Gateway: "support:list" (the user's tickets, newest change first), "support:get" ({ id }: the ticket with its
// thread; marks it seen), "support:create" ({ category, subject, body, logId? }) and "support:reply"
// ({ id, body, logId? }). Refusals: "Support limit reached" (more than OPEN_LIMIT open tickets), "Ticket is
// closed", "Ticket not found", "Log not found" (a logId that is not one of the user's uploads).
// Every change of a ticket pushes "support:updated" { ticketId, status, reason } to the user's sockets.
//
// REST: "POST /api/media/support-log" keeps the uploaded zip (at most LOG_MAX bytes) and answers
// { id, fileName, sizeBytes }; "GET /api/media/support-log" answers the policy { maxBytes }.
//
// Test control: "POST /__test/support/script" ({ upload: { status, message, times }, policy: { status } })
// scripts the next answers of the two routes; "GET /__test/support/logs" lists the kept zips (with their bytes
// as base64); "GET /__test/support/tickets" every user's tickets; "POST /__test/support/staff-reply"
// ({ ticketId, text }) and "/__test/support/status" ({ ticketId, status }) act as the support staff.
// Under `--seed` Anna has an open ticket with a staff reply and a log, a closed one and one opened from a
// report; under `--bot` the staff answer her open ticket 2 minutes after start.

const { ANNA } = require('./demo_world');
const { sendJson, readJson } = require('./http_util');
const { takeScript } = require('./state');

const OPEN_LIMIT = 5;
const LOG_MAX = 20 * 1024 * 1024;
const PREVIEW_MAX = 140;

function preview(text) {
  if (typeof text !== 'string') return null;
  return [...text.replace(/\s+/g, ' ').trim()].slice(0, PREVIEW_MAX).join('');
}

function summaryOf(t) {
  const last = t.thread[t.thread.length - 1];
  const unreadCount = t.thread.filter((m) => m.fromStaff && !m.seen).length;
  return {
    id: t.id,
    category: t.category,
    subject: t.subject,
    status: t.status,
    createdAt: t.createdAt,
    updatedAt: t.updatedAt,
    firstReplyAt: t.firstReplyAt || null,
    fromSupport: !!t.fromSupport,
    closedAt: t.closedAt || null,
    messages: t.thread.length,
    unread: unreadCount > 0,
    unreadCount,
    lastMessage: last ? { fromStaff: last.fromStaff, text: preview(last.body) } : null,
    ...(t.report ? { report: t.report } : {}),
  };
}

function detailOf(t, logs) {
  return {
    ...summaryOf(t),
    thread: t.thread.map((m) => {
      const log = m.logId ? logs.get(m.logId) : null;
      return {
        id: m.id,
        fromStaff: m.fromStaff,
        body: m.body,
        createdAt: m.createdAt,
        log: log ? { id: log.id, fileName: log.fileName, sizeBytes: log.sizeBytes, purged: false, hasWords: !!m.body } : null,
      };
    }),
  };
}

function registerSupport(router, state, gateway, accountApi) {
  const fresh = () => {
    const world = { tickets: [], logs: new Map(), nextId: 910000000000000000n, script: { upload: [], policy: [] } };
    if (!state.options.seed) return world;
    const id = () => String(world.nextId++);
    const ago = (h) => new Date(Date.now() - h * 3600 * 1000).toISOString();
    const log = { id: id(), userId: ANNA, fileName: 'talemo-log-20261230-1012.zip', sizeBytes: 18432, bytes: null };
    world.logs.set(log.id, log);
    world.tickets.push({
      id: id(), userId: ANNA, category: 'technical', subject: 'The voice drops after a minute', status: 'open',
      createdAt: ago(30), updatedAt: ago(2), firstReplyAt: ago(2),
      thread: [
        { id: id(), fromStaff: false, body: 'The voice drops after a minute in the Hangout.', createdAt: ago(30), seen: true },
        { id: id(), fromStaff: false, body: '', logId: log.id, createdAt: ago(29), seen: true },
        { id: id(), fromStaff: true, body: 'Thank you, we are looking at your log. Does it happen on other networks?', createdAt: ago(2), seen: false },
      ],
    });
    world.tickets.push({
      id: id(), userId: ANNA, category: 'account', subject: 'Changing my e-mail', status: 'closed',
      createdAt: ago(24 * 9), updatedAt: ago(24 * 8), firstReplyAt: ago(24 * 8.5), closedAt: ago(24 * 8),
      thread: [
        { id: id(), fromStaff: false, body: 'How do I change my e-mail?', createdAt: ago(24 * 9), seen: true },
        { id: id(), fromStaff: true, body: 'In the settings, under Account.', createdAt: ago(24 * 8.5), seen: true },
      ],
    });
    // Opened by the moderators about a report of Anna's; it carries the report's reference.
    world.tickets.push({
      id: id(), userId: ANNA, category: 'report', subject: 'Your report of a message', status: 'open', fromSupport: true,
      createdAt: ago(50), updatedAt: ago(48), firstReplyAt: ago(48), report: { createdAt: ago(51) },
      thread: [
        { id: id(), fromStaff: true, body: 'Thank you for the report. We removed the message and warned its author.', createdAt: ago(48), seen: true },
      ],
    });
    return world;
  };
  let world = fresh();
  // `--bot`: the staff answer Anna's open ticket 2 minutes after start.
  if (state.options.bot) {
    setTimeout(() => {
      const t = world.tickets.find((x) => x.userId === ANNA && x.status === 'open' && !x.fromSupport);
      if (t) staffReply(t, 'We found the cause: please update your audio driver and tell us whether it helps.');
    }, 120 * 1000).unref();
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    world = fresh();
  };

  const meOf = (socket) => (state.accountOf && state.accountOf(socket)) || '';
  const toUser = (uid, event, data) => gateway.pushWhere((s) => meOf(s) === uid, event, data);
  const changed = (t, reason) => toUser(t.userId, 'support:updated', { ticketId: t.id, status: t.status, reason });
  const ticketOf = (uid, id) => {
    const t = world.tickets.find((x) => x.id === id && x.userId === uid);
    if (!t) throw new Error('Ticket not found');
    return t;
  };
  const text = (p, key) => (p && typeof p[key] === 'string' ? p[key] : '');
  const logIdOf = (uid, p) => {
    const logId = text(p, 'logId');
    if (!logId) return null;
    const log = world.logs.get(logId);
    if (!log || log.userId !== uid) throw new Error('Log not found');
    return logId;
  };
  function staffReply(t, body) {
    const now = new Date().toISOString();
    t.thread.push({ id: String(world.nextId++), fromStaff: true, body, createdAt: now, seen: false });
    t.updatedAt = now;
    if (!t.firstReplyAt) t.firstReplyAt = now;
    changed(t, 'staff_reply');
  }
  const byNewest = (a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0);

  gateway.handle('support:list', (p, socket) => {
    const me = meOf(socket);
    return world.tickets.filter((t) => t.userId === me).sort(byNewest).map(summaryOf);
  });
  gateway.handle('support:get', (p, socket) => {
    const t = ticketOf(meOf(socket), text(p, 'id'));
    for (const m of t.thread) m.seen = true;
    return detailOf(t, world.logs);
  });
  gateway.handle('support:create', (p, socket) => {
    const me = meOf(socket);
    const subject = text(p, 'subject').trim();
    const body = text(p, 'body').trim();
    const category = text(p, 'category') || 'other';
    if (!subject) throw new Error('subject is required');
    if (!body) throw new Error('body is required');
    const open = world.tickets.filter((t) => t.userId === me && t.status !== 'closed').length;
    if (open >= OPEN_LIMIT) throw new Error('Support limit reached');
    const logId = logIdOf(me, p);
    const now = new Date().toISOString();
    const t = {
      id: String(world.nextId++), userId: me, category, subject, status: 'open', createdAt: now, updatedAt: now,
      thread: [{ id: String(world.nextId++), fromStaff: false, body, logId, createdAt: now, seen: true }],
    };
    world.tickets.push(t);
    changed(t, 'status');
    return detailOf(t, world.logs);
  });
  gateway.handle('support:reply', (p, socket) => {
    const me = meOf(socket);
    const t = ticketOf(me, text(p, 'id'));
    if (t.status === 'closed') throw new Error('Ticket is closed');
    const body = text(p, 'body').trim();
    const logId = logIdOf(me, p);
    if (!body && !logId) throw new Error('body is required');
    const now = new Date().toISOString();
    t.thread.push({ id: String(world.nextId++), fromStaff: false, body, logId, createdAt: now, seen: true });
    t.updatedAt = now;
    for (const m of t.thread) m.seen = true;
    changed(t, 'status');
    return detailOf(t, world.logs);
  });

  const { authed, receiveUpload } = accountApi;
  router.add('POST', '/api/media/support-log', authed(async (req, res, who) => {
    const record = await receiveUpload(req, who, LOG_MAX);
    const file = record.parts.find((part) => part.kind === 'file' && part.name === 'file');
    const scripted = takeScript(world.script.upload);
    if (scripted) {
      sendJson(res, scripted.status || 500, { message: scripted.message || 'Upload failed', code: scripted.code || 'scripted' });
      return;
    }
    if (!file || !file.bytes) {
      sendJson(res, file ? 413 : 400, { message: file ? 'Log too large' : 'file is required', code: 'invalid_log' });
      return;
    }
    const field = (name) => {
      const part = record.parts.find((x) => x.kind === 'field' && x.name === name);
      return part ? part.value : null;
    };
    const log = {
      id: String(world.nextId++), userId: who.user.id, fileName: file.filename || field('name') || 'log.zip',
      sizeBytes: file.size, name: field('name'), platform: field('platform'), appVersion: field('appVersion'),
      contentType: file.mimeType, bytes: file.bytes,
    };
    world.logs.set(log.id, log);
    sendJson(res, 200, { id: log.id, fileName: log.fileName, sizeBytes: log.sizeBytes });
  }));
  router.add('GET', '/api/media/support-log', authed((req, res) => {
    const scripted = takeScript(world.script.policy);
    if (scripted) {
      sendJson(res, scripted.status || 404, { message: scripted.message || 'Not found', code: 'scripted' });
      return;
    }
    sendJson(res, 200, { maxBytes: LOG_MAX });
  }));

  router.add('POST', '/__test/support/script', async (req, res) => {
    const b = (await readJson(req)) || {};
    for (const key of ['upload', 'policy']) {
      if (b[key]) world.script[key].push({ times: 1, ...b[key] });
    }
    sendJson(res, 200, { ok: true });
  });
  router.add('GET', '/__test/support/logs', (req, res) => {
    sendJson(res, 200, [...world.logs.values()].map(({ bytes, ...rest }) => ({
      ...rest, base64: bytes ? bytes.toString('base64') : null,
    })));
  });
  router.add('GET', '/__test/support/tickets', (req, res) => sendJson(res, 200, world.tickets));
  router.add('POST', '/__test/support/staff-reply', async (req, res) => {
    const b = (await readJson(req)) || {};
    const t = world.tickets.find((x) => x.id === b.ticketId);
    if (!t) {
      sendJson(res, 404, { message: 'Ticket not found' });
      return;
    }
    staffReply(t, String(b.text || ''));
    sendJson(res, 200, summaryOf(t));
  });
  router.add('POST', '/__test/support/status', async (req, res) => {
    const b = (await readJson(req)) || {};
    const t = world.tickets.find((x) => x.id === b.ticketId);
    if (!t || typeof b.status !== 'string') {
      sendJson(res, 404, { message: 'Ticket not found' });
      return;
    }
    t.status = b.status;
    t.updatedAt = new Date().toISOString();
    if (b.status === 'closed') t.closedAt = t.updatedAt;
    changed(t, 'status');
    sendJson(res, 200, summaryOf(t));
  });
}

module.exports = { registerSupport };
