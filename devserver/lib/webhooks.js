'use strict';
// Webhooks of the development backend: incoming links of a control (or a plain channel) that outside
// services call. "webhooks:list", "webhook:create", "webhook:update", "webhook:reset", "webhook:delete",
// "webhook:link" and "webhook:test"; every change pushes "webhooks:changed" with the owner's id. A
// webhook's full link (base, id and secret) is handed out only on create, reset and link.
//
// Demo world (`--seed`): "Lab relay" (250) has two webhooks, "Deploy done" and "Alarm"; the press line (239) has
// three demo receivers for the scenario editor's webhook tools: "wh-press" echoes a test call's body with status
// 200, "wh-gone" answers 404 and "wh-slow" never answers within the client's 15 s (the scenarios that start from
// them are in lib/scenario_panels_world.js).
//
// POST /hooks/<id>/<secret> is the call itself: it starts the bound scenario of a control's webhook (answering
// 202 at once, or after the run for "wait"), records lastCallAt and lastStatus and pushes "webhooks:changed". An
// unknown id or a wrong (or old) secret gets 404; a control's calls of the hour beyond its limit get 429.

const crypto = require('crypto');
const { readBody, sendJson } = require('./http_util');

// Calls a control's webhooks may take per hour.
const HOURLY_LIMIT = 600;

// Compares two secrets in constant time: the digests have the same length whatever was given.
function sameSecret(kept, given) {
  const a = crypto.createHash('sha256').update(String(kept)).digest();
  const b = crypto.createHash('sha256').update(String(given)).digest();
  return crypto.timingSafeEqual(a, b);
}

function registerWebhooks(state, gateway, host, router) {
  // The addresses outside services call: this backend's own.
  const base = () => `http://${state.options.host || '127.0.0.1'}:${state.options.port}/hooks/`;
  let hooks = new Map(); // id -> { ..., secret }
  let usage = new Map(); // control id -> { hour, calls }
  let seq = 0;
  const nextId = () => `wh-${Date.now().toString(36)}-${++seq}`;
  const secret = () => crypto.randomBytes(12).toString('hex');
  const fail = (op, code) => new Error(`${op}: ${code}`);

  function seed() {
    hooks = new Map();
    usage = new Map();
    if (!state.options.seed) return;
    const at = new Date(Date.now() - 3600000).toISOString();
    for (const [name, scenario] of [['Deploy done', { id: '250-sc-health', name: 'Relay health', enabled: true }], ['Alarm', null]]) {
      const id = nextId();
      hooks.set(id, { id, name, controlId: '250', channelId: null, scenario, nodeId: null, response: 'immediate', timeoutSec: 10, lastCallAt: scenario ? at : null, lastStatus: scenario ? 200 : null, createdAt: at, createdBy: { id: '25955942400012', name: 'Anna' }, secret: secret() });
    }
    // A lab relay webhook bound to a switched-off scenario that waits for its return, and one never called.
    for (const [name, scenario, response] of [['Nightly import', { id: '250-sc-2', name: 'Import', enabled: false }, 'wait'], ['Spare', null, 'immediate']]) {
      const id = nextId();
      hooks.set(id, { id, name, controlId: '250', channelId: null, scenario, nodeId: null, response, timeoutSec: 10, lastCallAt: null, lastStatus: null, createdAt: at, createdBy: { id: '25955942400012', name: 'Anna' }, secret: secret() });
    }
    // A plain channel's webhook: #announcements.
    {
      const id = nextId();
      hooks.set(id, { id, name: 'Release notes', controlId: null, channelId: '232', scenario: null, nodeId: null, response: 'immediate', timeoutSec: 10, lastCallAt: at, lastStatus: 200, createdAt: at, createdBy: { id: '25955942400012', name: 'Anna' }, secret: secret() });
    }
    const deployHook = { id: '239-sc-hook', name: 'Deploy hook', enabled: true };
    for (const [id, name, demo, scenario] of [['wh-press', 'Press line deploy', 'echo', deployHook], ['wh-gone', 'Old receiver', 'gone', null], ['wh-slow', 'Slow receiver', 'slow', null]]) {
      hooks.set(id, { id, name, controlId: '239', channelId: null, scenario, nodeId: null, response: 'immediate', timeoutSec: 10, lastCallAt: null, lastStatus: null, createdAt: at, createdBy: { id: '25955942400012', name: 'Anna' }, secret: secret(), demo });
    }
  }
  seed();

  const ownerOf = (p) => (typeof p.controlId === 'string' ? { controlId: p.controlId } : typeof p.channelId === 'string' ? { channelId: p.channelId } : null);
  // A bound scenario is read from the control's scenarios when they hold it, so that switching it on or off
  // or renaming it reaches its webhooks; a reference they do not hold keeps what was recorded.
  const scenarioOf = (w) => {
    if (!w.scenario || !w.controlId || !host.scenarioOf) return w.scenario;
    const s = host.scenarioOf(w.controlId, w.scenario.id);
    return s ? { id: s.id, name: s.name, enabled: s.enabled !== false } : w.scenario;
  };
  const publicOf = (w) => {
    const { secret: _s, demo: _d, ...rest } = w;
    return { ...rest, scenario: scenarioOf(w) };
  };
  const linkOf = (w) => `${base()}${w.id}/${w.secret}`;
  const changed = (w) => gateway.pushWhere(() => true, 'webhooks:changed', w.controlId ? { controlId: w.controlId } : { channelId: w.channelId });
  // A control's webhooks are its managers' ("edit"); a plain channel's are everyone's in the demo.
  const mayManage = (owner, socket) => !owner.controlId || host.may(owner.controlId, socket, 'edit');
  function hookOf(op, id, socket) {
    const w = hooks.get(String(id));
    if (!w) throw fail(op, 'webhook_not_found');
    if (!mayManage(w, socket)) throw fail(op, 'control_forbidden');
    return w;
  }

  const hourNow = () => Math.floor(Date.now() / 3600000);
  const callsOf = (controlId) => {
    const u = usage.get(controlId);
    return u && u.hour === hourNow() ? u.calls : 0;
  };

  const h = (name, fn) => gateway.handle(name, fn);
  h('webhooks:list', (p, socket) => {
    const owner = ownerOf(p);
    if (!owner) throw fail('webhooks:list', 'webhook_target_invalid');
    if (!mayManage(owner, socket)) throw fail('webhooks:list', 'control_forbidden');
    const list = [...hooks.values()].filter((w) => (owner.controlId ? w.controlId === owner.controlId : w.channelId === owner.channelId));
    return { webhooks: list.map(publicOf), usage: owner.controlId ? { hour: callsOf(owner.controlId), limit: HOURLY_LIMIT } : null, base: base() };
  });
  h('webhook:create', (p, socket) => {
    const owner = ownerOf(p);
    if (!owner) throw fail('webhook:create', 'webhook_target_invalid');
    if (!mayManage(owner, socket)) throw fail('webhook:create', 'control_forbidden');
    const name = String(p.name || '').trim().slice(0, 80);
    if (!name) throw fail('webhook:create', 'webhook_name_invalid');
    const id = nextId();
    const w = { id, name, controlId: owner.controlId || null, channelId: owner.channelId || null, scenario: null, nodeId: null, response: 'immediate', timeoutSec: 10, lastCallAt: null, lastStatus: null, createdAt: new Date().toISOString(), createdBy: null, secret: secret() };
    hooks.set(id, w);
    changed(w);
    return { webhook: publicOf(w), url: linkOf(w) };
  });
  h('webhook:update', (p, socket) => {
    const w = hookOf('webhook:update', p.id, socket);
    const name = String(p.name || '').trim().slice(0, 80);
    if (!name) throw fail('webhook:update', 'webhook_name_invalid');
    w.name = name;
    changed(w);
    return { webhook: publicOf(w) };
  });
  h('webhook:reset', (p, socket) => {
    const w = hookOf('webhook:reset', p.id, socket);
    w.secret = secret();
    changed(w);
    return { webhook: publicOf(w), url: linkOf(w) };
  });
  h('webhook:link', (p, socket) => ({ url: linkOf(hookOf('webhook:link', p.id, socket)) }));
  h('webhook:test', (p, socket) => {
    const w = hookOf('webhook:test', p.id, socket);
    if (w.demo === 'slow') return new Promise((resolve) => setTimeout(() => resolve({ status: 200, body: null, ms: 16000 }), 16000).unref());
    if (w.demo === 'gone') return { status: 404, body: { error: 'not found' }, ms: 41 };
    if (w.demo === 'echo') return { status: 200, body: { received: p && Object.prototype.hasOwnProperty.call(p, 'body') ? p.body : {} }, ms: 123 };
    w.lastCallAt = new Date().toISOString();
    w.lastStatus = w.scenario ? 200 : 404;
    changed(w);
    return { status: w.lastStatus, body: w.scenario ? { ok: true } : { error: 'no scenario' }, ms: 12 };
  });
  h('webhook:delete', (p, socket) => {
    const w = hookOf('webhook:delete', p.id, socket);
    hooks.delete(w.id);
    changed(w);
    return {};
  });

  // The call itself. Nothing of the address is logged.
  async function call(req, res) {
    const [id, given] = req.params;
    const w = hooks.get(id);
    if (!w || !sameSecret(w.secret, given)) return sendJson(res, 404, { error: 'not_found' });
    let body = null;
    try {
      const raw = await readBody(req, 64 * 1024);
      body = raw.length ? JSON.parse(raw.toString('utf8')) : null;
    } catch {
      return sendJson(res, 400, { error: 'bad_body' });
    }
    if (w.controlId) {
      const calls = callsOf(w.controlId);
      if (calls >= HOURLY_LIMIT) return sendJson(res, 429, { error: 'too_many_calls' });
      usage.set(w.controlId, { hour: hourNow(), calls: calls + 1 });
    }
    let status = 200;
    let answer = { ok: true };
    if (w.controlId) {
      const scenario = scenarioOf(w);
      if (!scenario) {
        status = 404;
        answer = { error: 'no_scenario' };
      } else if (scenario.enabled === false) {
        status = 409;
        answer = { error: 'control_scenario_disabled' };
      } else {
        try {
          const started = host.start(w.controlId, scenario.id, { body });
          if (w.response === 'wait') {
            let timer = null;
            const late = new Promise((resolve) => {
              timer = setTimeout(() => resolve(null), (w.timeoutSec || 10) * 1000);
              timer.unref();
            });
            const run = await Promise.race([started.done, late]);
            clearTimeout(timer);
            if (!run) {
              status = 504;
              answer = { error: 'timeout', runId: started.id };
            } else {
              status = run.status === 'done' ? 200 : 500;
              answer = { runId: started.id, status: run.status, outputs: run.outputs || null, error: run.error || null };
            }
          } else {
            status = 202;
            answer = { runId: started.id };
          }
        } catch (e) {
          const code = String(e && e.message ? e.message : e);
          status = code === 'control_scenario_disabled' ? 409 : 404;
          answer = { error: code };
        }
      }
    }
    // The webhook may have been deleted or reset while the run went on.
    if (hooks.get(w.id) === w) {
      w.lastCallAt = new Date().toISOString();
      w.lastStatus = status;
      changed(w);
    }
    sendJson(res, status, answer);
  }
  if (router) router.add('POST', /^\/hooks\/([^/]+)\/([^/]+)$/, call);

  return {
    reset: seed,
    // A webhook of a control bound to a scenario (a workshop install makes them).
    create(controlId, name, scenario) {
      const id = nextId();
      const w = { id, name: String(name).slice(0, 80), controlId, channelId: null, scenario, nodeId: null, response: 'immediate', timeoutSec: 10, lastCallAt: null, lastStatus: null, createdAt: new Date().toISOString(), createdBy: null, secret: secret() };
      hooks.set(id, w);
      changed(w);
      return publicOf(w);
    },
  };
}

module.exports = { registerWebhooks };
