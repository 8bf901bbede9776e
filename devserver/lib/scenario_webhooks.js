'use strict';
// The webhooks of the control channels, as far as the scenario editor's webhook tools need them:
// "webhooks:list" (a control's webhooks and the base of their addresses), "webhook:link" (the full, secret
// address; only to someone who may edit the control) and "webhook:test" (a test call answered by the demo
// receivers: "wh-press" echoes the body with status 200, "wh-gone" answers 404, "wh-slow" never answers
// within the client's 15 s). The demo scenarios that start from them are in lib/scenario_panels_world.js.
// Registered from lib/scenario_store.js.

const crypto = require('crypto');

function registerScenarioWebhooks(h, state, host) {
  const hooks = new Map(); // id -> { id, name, controlId, secret, createdAt }
  const base = () => `http://${state.options.host || '127.0.0.1'}:${state.options.port}/hooks/`;
  const add = (id, name, controlId) => hooks.set(id, { id, name, controlId, secret: crypto.randomBytes(12).toString('hex'), createdAt: new Date(host.now()).toISOString() });
  const seed = () => {
    hooks.clear();
    if (!state.options.seed) return;
    add('wh-press', 'Press line deploy', '239');
    add('wh-gone', 'Old receiver', '239');
    add('wh-slow', 'Slow receiver', '239');
  };
  seed();
  const plain = (w) => ({ id: w.id, name: w.name, controlId: w.controlId, response: 'immediate', timeoutSec: 10, createdAt: w.createdAt });
  const hookOf = (op, p, socket, level) => {
    const w = hooks.get(String((p && p.id) || ''));
    if (!w) throw new Error(`${op}: webhook_not_found`);
    host.need(op, host.controlOf(op, w.controlId), socket, level);
    return w;
  };

  h('webhooks:list', (p, socket) => {
    const c = host.controlOf('webhooks:list', String((p && p.controlId) || ''));
    host.need('webhooks:list', c, socket, 'view');
    return { webhooks: [...hooks.values()].filter((w) => w.controlId === c.channelId).map(plain), base: base() };
  });
  h('webhook:link', (p, socket) => {
    const w = hookOf('webhook:link', p, socket, 'edit');
    return { url: `${base()}${w.id}/${w.secret}` };
  });
  h('webhook:test', (p, socket) => {
    const w = hookOf('webhook:test', p, socket, 'edit');
    const body = p && Object.prototype.hasOwnProperty.call(p, 'body') ? p.body : {};
    if (w.id === 'wh-slow') return new Promise((resolve) => setTimeout(() => resolve({ status: 200, body: null, ms: 16000 }), 16000).unref());
    if (w.id === 'wh-gone') return { status: 404, body: { error: 'not found' }, ms: 41 };
    return { status: 200, body: { received: body }, ms: 123 };
  });
  return { reset: seed };
}

module.exports = { registerScenarioWebhooks };
