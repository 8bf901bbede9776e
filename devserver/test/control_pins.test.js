'use strict';
// The pinned buttons of the development backend: Anna's demo pins, a save heard by each of her sockets, the
// limits, the button order, and the press line's demo runs (one that fails at a named node, one that takes
// its time). The backend runs as its own process on a free loopback port.

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { io } = require('socket.io-client');

function startBackend() {
  const child = spawn(process.execPath, [path.join(__dirname, '..', 'server.js'), '--port', '0', '--host', '127.0.0.1', '--seed', '--watch-stdin'], {
    env: { ...process.env, TALEMO_MEDIA_NO_BOTS: '1' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const port = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^(\d+)\n/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`the backend exited (${code})`)));
  });
  return { child, port };
}

async function signIn(base) {
  const res = await fetch(`${base}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'anna@demo.talemo.test', password: 'anna-demo-2026' }),
  });
  return (await res.json()).accessToken;
}

function connect(base, token) {
  const socket = io(base, { auth: { token }, transports: ['websocket'], reconnection: false });
  const heard = [];
  socket.on('control:pins:updated', (p) => heard.push(p));
  const ready = new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  return { socket, heard, ready };
}

const ask = (socket, event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));

test('pins, the button order and the demo runs', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const token = await signIn(base);
  const a = connect(base, token);
  const b = connect(base, token);
  t.after(() => {
    a.socket.close();
    b.socket.close();
  });
  const [features] = await Promise.all([a.ready, b.ready]);
  for (const f of ['controlPins', 'controlRunStop', 'controlRunHistory', 'controlButtonOrder']) assert.ok(features.features.includes(f), f);

  const got = await ask(a.socket, 'control:pins:get', {});
  assert.strictEqual(got.ok, true);
  assert.deepStrictEqual(got.data.items[0], { scenarioId: '239-sc-kick' });
  assert.strictEqual(got.data.items[1].folder.name, 'Daily');
  assert.strictEqual(got.data.items[1].folder.scenarioIds.length, 2);
  assert.strictEqual(got.data.pins.find((p) => p.scenarioId === '239-sc-kick').channelId, '239');
  // A pin of another control beside them: the lab relay's button.
  assert.deepStrictEqual(got.data.items[2], { scenarioId: '250-sc-health' });
  const relay = got.data.pins.find((p) => p.scenarioId === '250-sc-health');
  assert.strictEqual(relay.channelId, '250');
  assert.strictEqual(relay.controlName, 'Lab relay');

  // A new folder gets an id; both sockets hear the stored list, the sender before its answer.
  const set = await ask(a.socket, 'control:pins:set', { items: [{ folder: { name: '', color: null, scenarioIds: ['239-sc-kick', '239-sc-inputs'] } }] });
  assert.strictEqual(set.ok, true);
  assert.ok(set.data.items[0].folder.id);
  assert.strictEqual(a.heard.length, 1);
  assert.deepStrictEqual(a.heard[0], set.data);
  await ask(b.socket, 'control:catalog', {});
  assert.strictEqual(b.heard.length, 1);
  assert.deepStrictEqual(b.heard[0], set.data);

  // Two saves sent together: the sender hears both stored lists in the order they were stored, each before
  // its own answer (the answers may come after the next save's push).
  const heardOrder = [];
  a.socket.on('control:pins:updated', (p) => heardOrder.push(['pushed', p.items.length]));
  const one = new Promise((resolve) => a.socket.emit('control:pins:set', { items: [{ scenarioId: '239-sc-kick' }] }, (r) => resolve(heardOrder.push(['answer', r.data.items.length]))));
  const two = new Promise((resolve) => a.socket.emit('control:pins:set', { items: [{ scenarioId: '239-sc-kick' }, { scenarioId: '239-sc-inputs' }] }, (r) => resolve(heardOrder.push(['answer', r.data.items.length]))));
  await Promise.all([one, two]);
  const at = (what, n) => heardOrder.findIndex(([w, k]) => w === what && k === n);
  assert.deepStrictEqual(heardOrder.filter(([w]) => w === 'pushed'), [['pushed', 1], ['pushed', 2]]);
  assert.ok(at('pushed', 1) < at('answer', 1) && at('pushed', 2) < at('answer', 2), JSON.stringify(heardOrder));
  assert.deepStrictEqual((await ask(a.socket, 'control:pins:get', {})).data.items.length, 2);

  const many = Array.from({ length: 51 }, (_, i) => ({ scenarioId: `x${i}` }));
  const limited = await ask(a.socket, 'control:pins:set', { items: many });
  assert.strictEqual(limited.ok, false);
  assert.match(String(limited.error), /control_pins_limit/);

  const order = await ask(a.socket, 'control:buttons:order', { channelId: '239', scenarioIds: ['239-sc-fetch', '239-sc-kick'] });
  assert.strictEqual(order.ok, true);
  const list = await ask(a.socket, 'control:scenario:list', { channelId: '239' });
  const fetchButton = list.data.scenarios.find((s) => s.id === '239-sc-fetch').button;
  assert.strictEqual(fetchButton.order, 0);

  // The fetch fails at its request node.
  const ended = new Promise((resolve) => a.socket.on('control:run', (p) => p.run.scenarioId === '239-sc-fetch' && p.run.status !== 'running' && resolve(p.run)));
  const run = await ask(a.socket, 'control:scenario:run', { channelId: '239', scenarioId: '239-sc-fetch', inputs: {} });
  assert.strictEqual(run.ok, true);
  assert.ok(run.data.runId);
  const failed = await ended;
  assert.strictEqual(failed.status, 'failed');
  const got2 = await ask(a.socket, 'control:run:get', { channelId: '239', scenarioId: '239-sc-fetch' });
  assert.strictEqual(got2.data.run.trace.filter((l) => l.level === 'error').pop().node, 'n3');
});
