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

const crypto = require('crypto');

function registerWebhooks(state, gateway, host) {
  // The addresses outside services call: this backend's own.
  const base = () => `http://${state.options.host || '127.0.0.1'}:${state.options.port}/hooks/`;
  let hooks = new Map(); // id -> { ..., secret }
  let seq = 0;
  const nextId = () => `wh-${Date.now().toString(36)}-${++seq}`;
  const secret = () => crypto.randomBytes(12).toString('hex');
  const fail = (op, code) => new Error(`${op}: ${code}`);

  function seed() {
    hooks = new Map();
    if (!state.options.seed) return;
    const at = new Date(Date.now() - 3600000).toISOString();
    for (const [name, scenario] of [['Deploy done', { id: '250-sc-1', name: 'Relay report', enabled: true }], ['Alarm', null]]) {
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
  const publicOf = (w) => {
    const { secret: _s, demo: _d, ...rest } = w;
    return rest;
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

  const h = (name, fn) => gateway.handle(name, fn);
  h('webhooks:list', (p, socket) => {
    const owner = ownerOf(p);
    if (!owner) throw fail('webhooks:list', 'webhook_target_invalid');
    if (!mayManage(owner, socket)) throw fail('webhooks:list', 'control_forbidden');
    const list = [...hooks.values()].filter((w) => (owner.controlId ? w.controlId === owner.controlId : w.channelId === owner.channelId));
    return { webhooks: list.map(publicOf), usage: owner.controlId ? { hour: 3, limit: 600 } : null, base: base() };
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
  return { reset: seed };
}

module.exports = { registerWebhooks };
