'use strict';
// Calls to a webhook link, with the scenario runs held in the test's hand: a "wait" webhook answers after
// its run with the run's end (200 done, 500 failed), an immediate one answers 202 before the run ends, a
// switched-off scenario refuses the call. The webhooks module runs in this process behind a loopback server.
// Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const http = require('http');
const { Router } = require('../lib/http_util');
const { registerWebhooks } = require('../lib/webhooks');

async function world(t) {
  const handlers = new Map();
  const pushes = [];
  const gateway = {
    handle: (name, fn) => handlers.set(name, fn),
    pushWhere: (_who, event, payload) => pushes.push({ event, payload }),
  };
  const runs = [];
  const enabled = new Map([['250-sc-2', true], ['250-sc-health', true]]);
  const host = {
    may: () => true,
    start(controlId, scenarioId, inputs) {
      let end;
      const done = new Promise((resolve) => (end = resolve));
      const run = { id: `run-${runs.length + 1}`, controlId, scenarioId, inputs, done, end };
      runs.push(run);
      return run;
    },
    scenarioOf: (_controlId, id) => (enabled.has(id) ? { id, name: 'Import', enabled: enabled.get(id) } : null),
  };
  const state = { options: { seed: true, host: '127.0.0.1', port: 0 } };
  const router = new Router();
  registerWebhooks(state, gateway, host, router);
  const server = http.createServer((req, res) => router.handle(req, res));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  state.options.port = server.address().port;
  t.after(() => server.close());

  const ask = (name, payload) => handlers.get(name)(payload, {});
  const hooks = ask('webhooks:list', { controlId: '250' }).webhooks;
  const call = (name, body) => {
    const { url } = ask('webhook:link', { id: hooks.find((w) => w.name === name).id });
    return fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }).then(async (res) => ({ status: res.status, json: await res.json() }));
  };
  const startedRun = async () => {
    for (let i = 0; i < 200 && runs.length === 0; ++i) await new Promise((r) => setTimeout(r, 5));
    return runs.shift();
  };
  const hookOf = (name) => ask('webhooks:list', { controlId: '250' }).webhooks.find((w) => w.name === name);
  return { ask, call, startedRun, hookOf, enabled, pushes };
}

// Whether a promise has settled by the time the event loop has gone round once more.
async function settled(promise) {
  let done = false;
  promise.then(() => (done = true), () => (done = true));
  await new Promise((r) => setImmediate(r));
  return done;
}

test('a "wait" webhook answers after its run, with how the run ended', async (t) => {
  for (const [end, status, answer] of [
    [{ status: 'done', outputs: { rows: 3 } }, 200, { status: 'done', outputs: { rows: 3 }, error: null }],
    [{ status: 'failed', error: 'the import failed' }, 500, { status: 'failed', outputs: null, error: 'the import failed' }],
  ]) {
    const w = await world(t);
    assert.strictEqual(w.hookOf('Nightly import').response, 'wait');
    const answered = w.call('Nightly import', { night: 1 });
    const run = await w.startedRun();
    assert.deepStrictEqual([run.controlId, run.scenarioId, run.inputs], ['250', '250-sc-2', { body: { night: 1 } }]);
    assert.strictEqual(await settled(answered), false, 'no answer while the run goes on');
    assert.strictEqual(w.hookOf('Nightly import').lastCallAt, null);
    run.end(end);
    const got = await answered;
    assert.strictEqual(got.status, status);
    assert.deepStrictEqual(got.json, { runId: run.id, ...answer });
    const after = w.hookOf('Nightly import');
    assert.strictEqual(after.lastStatus, status);
    assert.ok(after.lastCallAt);
    assert.deepStrictEqual(w.pushes.at(-1), { event: 'webhooks:changed', payload: { controlId: '250' } });
  }
});

test('an immediate webhook answers 202 before its run ends; a switched-off scenario is refused', async (t) => {
  const w = await world(t);
  const got = await w.call('Deploy done', {});
  const run = await w.startedRun();
  assert.strictEqual(got.status, 202);
  assert.deepStrictEqual(got.json, { runId: run.id });
  run.end({ status: 'done' });

  // The scenario's own switch holds, not what the webhook recorded when it was bound.
  w.enabled.set('250-sc-2', false);
  assert.strictEqual(w.hookOf('Nightly import').scenario.enabled, false);
  const off = await w.call('Nightly import', {});
  assert.deepStrictEqual(off, { status: 409, json: { error: 'control_scenario_disabled' } });
  assert.strictEqual(await w.startedRun(), undefined);
});
