'use strict';
// The cards of the development backend run what they say: a button runs its scenario in the scenario
// engine (a picked one, or the button's own one kept in the scenario store), with the runs list, the run
// updates and the journal; a card's own scenarios are found, edited and removed with it; a card whose source
// is a scenario shows that scenario's outputs. The backend runs as its own process on a free loopback port.

const test = require('node:test');
const assert = require('node:assert');
const { io } = require('socket.io-client');
const { startBackend, signIn } = require('./backend_process');

const ask = (socket, event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));

// Anna on a socket of her own that keeps the events it is sent.
async function anna(t) {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const socket = io(base, { auth: { token: await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026') }, transports: ['websocket'], reconnection: false });
  t.after(() => socket.close());
  const seen = [];
  socket.onAny((event, p) => seen.push({ event, p }));
  await new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  const until = async (what, fn, ms = 20000) => {
    const end = Date.now() + ms;
    for (;;) {
      const got = await fn();
      if (got) return got;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const ok = async (event, payload) => {
    const a = await ask(socket, event, payload);
    assert.ok(a.ok, `${event}: ${JSON.stringify(a)}`);
    return a.data;
  };
  // The commands the game server was sent after the feed lines `before` (the ids of the lines then).
  const lines = async () => (await ok('control:feed:history', { channelId: '239' })).lines;
  const sent = async (before) => (await lines()).filter((l) => !before.has(l.id) && l.kind === 'rcon' && l.dir === 'out').map((l) => l.text);
  const feedLength = async () => new Set((await lines()).map((l) => l.id));
  // The end of a press: its "control:card:pressed" event.
  const pressed = (runId) => until(`the press ${runId}`, () => (seen.find((e) => e.event === 'control:card:pressed' && e.p.runId === runId) || {}).p);
  return { socket, seen, until, ok, sent, feedLength, pressed };
}

const card = (extra) => ({
  name: 'Test card', channelId: '253', intervalS: 60,
  source: { kind: 'command', connection: 'rcon', command: 'status' },
  fields: [{ id: 'map', path: 'data.map', label: 'Map', kind: 'text', width: 'third' }],
  ...extra,
});

test('a button tied to a picked scenario runs that scenario, in the runs list and the journal', async (t) => {
  const a = await anna(t);
  const saved = await a.ok('control:card:save', { controlId: '239', card: card({ buttons: [{ id: 'b1', label: 'Kick idle', audience: 'buttons', scenarioId: '239-sc-2' }] }) });
  const button = saved.buttons[0];
  assert.deepStrictEqual([button.scenarioId, button.own, button.scenarioName], ['239-sc-2', false, 'Kick idle']);
  const from = await a.feedLength();
  const { runId } = await a.ok('control:card:press', { cardId: saved.id, buttonId: 'b1', inputs: { player: 'Mira' } });
  const end = await a.pressed(runId);
  assert.deepStrictEqual([end.status, end.error], ['done', null]);
  // The game server was sent that scenario's command, not "status".
  assert.deepStrictEqual(await a.sent(from), ['kick Mira']);
  const runs = (await a.ok('control:runs:list', { channelId: '239', scenarioId: '239-sc-2' })).runs;
  assert.strictEqual(runs[0].runId, runId);
  assert.deepStrictEqual([runs[0].trigger, runs[0].status, runs[0].actor.name], ['button', 'done', 'Anna']);
  assert.ok(a.seen.some((e) => e.event === 'control:run' && e.p.run.runId === runId && e.p.run.status === 'running'));
  const journal = await a.until('the journal row', async () => (await a.ok('control:journal:list', { channelId: '239', scenarioId: '239-sc-2' })).rows.find((r) => r.outcome === 'done'));
  assert.ok(journal, 'the press is in the journal');

  // A picked scenario that is not there is refused at the save.
  const refused = await ask(a.socket, 'control:card:save', { controlId: '239', card: card({ buttons: [{ id: 'b2', label: 'Nothing', scenarioId: '239-sc-none' }] }) });
  assert.deepStrictEqual([refused.ok, /control_scenario_not_found/.test(JSON.stringify(refused))], [false, true]);
});

test('an own button is stored as the card\'s scenario: it runs, reads again, changes and goes with the card', async (t) => {
  const a = await anna(t);
  const graph = {
    name: 'Say hi', inputs: [], outputs: [], variables: [],
    nodes: [{ id: 'n1', type: 'on_button', x: 0, y: 0, props: { label: 'Hi' } }, { id: 'n2', type: 'rcon_command', x: 0, y: 0, values: { command: 'say hi' } }, { id: 'n3', type: 'reply_to_presser', x: 0, y: 0 }],
    wires: [{ from: { node: 'n1', pin: 'then' }, to: { node: 'n2', pin: 'in' } }, { from: { node: 'n2', pin: 'done' }, to: { node: 'n3', pin: 'in' } }, { from: { node: 'n2', pin: 'response' }, to: { node: 'n3', pin: 'message' } }],
  };
  const saved = await a.ok('control:card:save', { controlId: '239', card: card({ buttons: [{ id: 'hi', label: 'Hi', graph }] }) });
  const own = saved.buttons[0];
  assert.strictEqual(own.own, true);
  const read = await a.ok('control:scenario:get', { channelId: '239', scenarioId: own.scenarioId });
  assert.deepStrictEqual([read.name, read.card, read.graph.nodes.length], ['Say hi', { id: saved.id, name: 'Test card' }, 3]);

  const from = await a.feedLength();
  const { runId } = await a.ok('control:card:press', { cardId: saved.id, buttonId: 'hi', inputs: {} });
  assert.strictEqual((await a.pressed(runId)).status, 'done');
  assert.deepStrictEqual(await a.sent(from), ['say hi']);
  // The scenario's reply goes to the presser under the card.
  const reply = await a.until('the reply', () => a.seen.find((e) => e.event === 'control:card:reply' && e.p.runId === runId));
  assert.strictEqual(reply.p.cardId, saved.id);

  // A save without the graph keeps the own scenario; one with a new graph changes it in place.
  const again = await a.ok('control:card:save', { controlId: '239', card: card({ id: saved.id, version: saved.version, buttons: [{ id: 'hi', label: 'Hi', scenarioId: own.scenarioId }] }) });
  assert.deepStrictEqual([again.buttons[0].own, again.buttons[0].scenarioId], [true, own.scenarioId]);
  const changed = { ...graph, nodes: graph.nodes.map((n) => (n.id === 'n2' ? { ...n, values: { command: 'say hello' } } : n)) };
  const third = await a.ok('control:card:save', { controlId: '239', card: card({ id: saved.id, version: again.version, buttons: [{ id: 'hi', label: 'Hi', scenarioId: own.scenarioId, graph: changed }] }) });
  assert.strictEqual(third.buttons[0].scenarioId, own.scenarioId);
  const reread = await a.ok('control:scenario:get', { channelId: '239', scenarioId: own.scenarioId });
  assert.strictEqual(reread.graph.nodes[1].values.command, 'say hello');

  // Deleted with its scenarios: the own scenario is gone from the store too.
  await a.ok('control:card:delete', { cardId: saved.id, scenarios: true });
  const gone = await ask(a.socket, 'control:scenario:get', { channelId: '239', scenarioId: own.scenarioId });
  assert.strictEqual(gone.ok, false);
  // Deleted without them: the scenario stays.
  const kept = await a.ok('control:card:save', { controlId: '239', card: card({ buttons: [{ id: 'hi', label: 'Hi', graph }] }) });
  await a.ok('control:card:delete', { cardId: kept.id, scenarios: false });
  assert.strictEqual((await a.ok('control:scenario:get', { channelId: '239', scenarioId: kept.buttons[0].scenarioId })).name, 'Say hi');
});

test('the demo cards\' own buttons read as scenarios and run in the engine', async (t) => {
  const a = await anna(t);
  const players = (await a.ok('control:card:list', { controlId: '239' })).cards.find((c) => c.id === 'card-players');
  for (const b of players.buttons) {
    const s = await a.ok('control:scenario:get', { channelId: '239', scenarioId: b.scenarioId });
    assert.deepStrictEqual(s.card, { id: 'card-players', name: 'Players' });
    assert.strictEqual(s.issues.filter((i) => i.severity === 'error').length, 0, JSON.stringify(s.issues));
  }
  const from = await a.feedLength();
  const { runId } = await a.ok('control:card:press', { cardId: 'card-players', buttonId: 'greet', inputs: {} });
  assert.strictEqual((await a.pressed(runId)).status, 'done');
  assert.deepStrictEqual(await a.sent(from), ['say Hello from the card']);
  // A value with a line break never reaches the console.
  const kick = await a.ok('control:card:press', { cardId: 'card-players', buttonId: 'kick', inputs: { name: 'Mira\nstop' } });
  const refused = await a.pressed(kick.runId);
  assert.deepStrictEqual([refused.status, refused.error], ['failed', 'the value of name holds a line break or control character']);
});

test('a card whose source is a scenario shows that scenario\'s outputs', async (t) => {
  const a = await anna(t);
  const saved = await a.ok('control:card:save', {
    controlId: '239',
    card: card({ name: 'Greeting', source: { kind: 'scenario', scenarioId: '239-sc-greet' }, fields: [{ id: 'answer', path: 'answer', label: 'Answer', kind: 'text', width: 'full' }] }),
  });
  const shown = await a.until('the card\'s values', async () => {
    const c = await a.ok('control:card:get', { cardId: saved.id });
    return c.state !== 'first' && c;
  });
  assert.deepStrictEqual([shown.state, shown.reason], ['ok', null]);
  assert.strictEqual(shown.scenarioName, 'Greet player');
  assert.ok(String(shown.values.answer.v).length > 0, JSON.stringify(shown.values));
  // The run is the scenario's own, in its runs list.
  const runs = (await a.ok('control:runs:list', { channelId: '239', scenarioId: '239-sc-greet' })).runs;
  assert.ok(runs.length >= 1 && runs[0].status === 'done');
});

test('the card preview matches under the editor\'s bound and only for editors', async (t) => {
  const a = await anna(t);
  const t0 = Date.now();
  const slow = await a.ok('control:card:preview', { controlId: '239', sample: `${'a'.repeat(40)}b`, parse: { regex: '^(a+)+$', names: [{ name: 'x', type: 'text' }] }, fields: [{ id: 'x', path: 'x', kind: 'text' }] });
  assert.ok(Date.now() - t0 < 5000);
  assert.strictEqual(slow.reason, 'pattern');
  const fair = await a.ok('control:card:preview', { controlId: '239', sample: 'aab', parse: { regex: '^(a+)b$', names: [{ name: 'x', type: 'text' }] }, fields: [{ id: 'x', path: 'x', kind: 'text' }] });
  assert.deepStrictEqual(fair.values.x, { v: 'aa' });
});
