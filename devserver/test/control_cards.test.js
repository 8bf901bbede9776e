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
  // The control's link to its game server is made after the start: a press before it fails as "control_down".
  await until('the game server link', async () => {
    const got = await ask(socket, 'control:get', { channelId: '239' });
    return got.ok && got.data.connections.some((c) => c.kind === 'rcon' && c.state === 'connected');
  });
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
  const done = await a.pressed(runId);
  assert.strictEqual(done.status, 'done', JSON.stringify(done));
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
  // The editor's sample runs the scenario; the card saved after it shows that run's outputs.
  // (The game server may still be starting: the sample is asked again until it answers.)
  await a.until('the sample', async () => (await a.ok('control:card:sample', { controlId: '239', scenarioId: '239-sc-greet' })).text);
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

test('a button asks for its scenario\'s inputs: the picked one\'s, and an own quick button\'s fields', async (t) => {
  const a = await anna(t);
  const kickIdle = { name: 'player', type: 'string', default: 'Mira', description: 'Who is kicked' };
  const graph = {
    name: 'Say hi', inputs: [{ name: 'name', type: 'string' }], outputs: [], variables: [],
    nodes: [
      { id: 'n1', type: 'on_button', x: 0, y: 0, props: { label: 'Hi' } },
      { id: 'n2', type: 'format_text', x: 0, y: 0, props: { args: 1 }, values: { format: 'say hi {0}' } },
      { id: 'n3', type: 'rcon_command', x: 0, y: 0 },
    ],
    wires: [{ from: { node: 'n1', pin: 'name' }, to: { node: 'n2', pin: '0' } }, { from: { node: 'n2', pin: 'result' }, to: { node: 'n3', pin: 'command' } }, { from: { node: 'n1', pin: 'then' }, to: { node: 'n3', pin: 'in' } }],
  };
  const saved = await a.ok('control:card:save', {
    controlId: '239',
    card: card({ buttons: [{ id: 'k', label: 'Kick idle', scenarioId: '239-sc-2', inputs: [] }, { id: 'hi', label: 'Hi', graph, inputs: [] }] }),
  });
  assert.deepStrictEqual(saved.buttons.map((b) => b.inputs), [[kickIdle], [{ name: 'name', type: 'string', default: null }]]);
  // The card in the chat message says the same.
  const listed = (await a.ok('control:card:list', { controlId: '239' })).cards.find((c) => c.id === saved.id);
  assert.deepStrictEqual(listed.buttons[0].inputs, [kickIdle]);
  // The typed name goes into the own button's command.
  const from = await a.feedLength();
  const { runId } = await a.ok('control:card:press', { cardId: saved.id, buttonId: 'hi', inputs: { name: 'Zed' } });
  assert.strictEqual((await a.pressed(runId)).status, 'done');
  assert.deepStrictEqual(await a.sent(from), ['say hi Zed']);
  // A later edit of the picked scenario shows on the button.
  const kick = await a.ok('control:scenario:get', { channelId: '239', scenarioId: '239-sc-2' });
  const more = { ...kick.graph, inputs: [...kick.graph.inputs, { name: 'reason', type: 'string', default: 'idle' }] };
  await a.ok('control:scenario:save', { channelId: '239', scenarioId: '239-sc-2', graph: more });
  const again = await a.ok('control:card:get', { cardId: saved.id });
  assert.deepStrictEqual(again.buttons[0].inputs.map((i) => i.name), ['player', 'reason']);
});

test('a card press is journaled as a press on a card, by the one who pressed', async (t) => {
  const a = await anna(t);
  const saved = await a.ok('control:card:save', { controlId: '239', card: card({ buttons: [{ id: 'b1', label: 'Kick idle', scenarioId: '239-sc-2' }] }) });
  const { runId } = await a.ok('control:card:press', { cardId: saved.id, buttonId: 'b1', inputs: { player: 'Mira' } });
  assert.strictEqual((await a.pressed(runId)).status, 'done');
  const rows = (await a.ok('control:journal:list', { channelId: '239', scenarioId: '239-sc-2' })).rows;
  assert.deepStrictEqual([rows[0].kind, rows[0].what, rows[0].actorName, rows[0].outcome], ['run', 'card', 'Anna', 'done']);
  // A run from the scenarios tab keeps its own word.
  const run = await a.ok('control:scenario:run', { channelId: '239', scenarioId: '239-sc-2', inputs: { player: 'Mira' } });
  await a.until('the tab\'s run', async () => (await a.ok('control:runs:list', { channelId: '239', scenarioId: '239-sc-2' })).runs.find((r) => r.runId === run.runId && r.status === 'done'));
  const newest = (await a.ok('control:journal:list', { channelId: '239', scenarioId: '239-sc-2' })).rows[0];
  assert.deepStrictEqual([newest.kind, newest.what], ['run', 'button']);
});

test('a scenario-source card takes the values of its scenario\'s runs and never starts one itself', async (t) => {
  const a = await anna(t);
  const runsOf = async () => (await a.ok('control:runs:list', { channelId: '239', scenarioId: '239-sc-greet' })).runs;
  const saved = await a.ok('control:card:save', {
    controlId: '239',
    card: card({ name: 'Greeting', source: { kind: 'scenario', scenarioId: '239-sc-greet' }, fields: [{ id: 'answer', path: 'answer', label: 'Answer', kind: 'text', width: 'full' }] }),
  });
  // Saved, watched and refreshed: the scenario does not run, the card waits for a run.
  a.socket.emit('control:card:watch', { conversationId: 'conv-253' });
  await a.ok('control:card:refresh', { cardId: saved.id });
  await new Promise((r) => setTimeout(r, 1500));
  assert.strictEqual((await runsOf()).length, 0);
  assert.strictEqual((await a.ok('control:card:get', { cardId: saved.id })).state, 'first');
  // The summary names the card among those the scenario updates.
  const listed = (await a.ok('control:scenario:list', { channelId: '239' })).scenarios.find((s) => s.id === '239-sc-greet');
  assert.deepStrictEqual(listed.updatesCards, [saved.id]);
  // A run of the scenario sets the card's values.
  const { runId } = await a.ok('control:scenario:run', { channelId: '239', scenarioId: '239-sc-greet', inputs: { player: 'Zed' } });
  const shown = await a.until('the card\'s values', async () => {
    const c = await a.ok('control:card:get', { cardId: saved.id });
    return c.state === 'ok' && c;
  });
  assert.match(String(shown.values.answer.v), /Zed/);
  assert.deepStrictEqual((await runsOf()).map((r) => r.runId), [runId]);
  // Evaluations after it read that run again and start none.
  await new Promise((r) => setTimeout(r, 11000));
  await a.ok('control:card:refresh', { cardId: saved.id });
  await new Promise((r) => setTimeout(r, 800));
  assert.strictEqual((await runsOf()).length, 1);
  assert.match(String((await a.ok('control:card:get', { cardId: saved.id })).values.answer.v), /Zed/);
  // The editor's sample runs it, and that run updates the card too.
  const sample = await a.ok('control:card:sample', { controlId: '239', scenarioId: '239-sc-greet' });
  assert.match(sample.text, /Mira/);
  assert.strictEqual((await runsOf()).length, 2);
  await a.until('the sample run\'s values', async () => /Mira/.test(String(((await a.ok('control:card:get', { cardId: saved.id })).values || {}).answer.v)));
});

test('own scenarios follow their card\'s name and are let go when the card goes without them', async (t) => {
  const a = await anna(t);
  const graph = {
    name: 'Say hi', inputs: [], outputs: [], variables: [],
    nodes: [{ id: 'n1', type: 'on_button', x: 0, y: 0, props: { label: 'Hi' } }, { id: 'n2', type: 'rcon_command', x: 0, y: 0, values: { command: 'say hi' } }],
    wires: [{ from: { node: 'n1', pin: 'then' }, to: { node: 'n2', pin: 'in' } }],
  };
  const saved = await a.ok('control:card:save', { controlId: '239', card: card({ buttons: [{ id: 'hi', label: 'Hi', graph }] }) });
  const id = saved.buttons[0].scenarioId;
  const renamed = await a.ok('control:card:save', { controlId: '239', card: card({ id: saved.id, version: saved.version, name: 'Renamed', buttons: [{ id: 'hi', label: 'Hi', scenarioId: id }] }) });
  assert.deepStrictEqual((await a.ok('control:scenario:get', { channelId: '239', scenarioId: id })).card, { id: saved.id, name: 'Renamed' });
  assert.strictEqual(renamed.name, 'Renamed');
  await a.ok('control:card:delete', { cardId: saved.id, scenarios: false });
  const kept = await a.ok('control:scenario:get', { channelId: '239', scenarioId: id });
  assert.deepStrictEqual([kept.name, kept.card], ['Say hi', null]);
});

test('a scenario gives a role with the rights of the one who ran it, pushed to the server, and keeps it for its hours', async (t) => {
  const { annaAndBoris, askData } = require('./backend_process');
  const { anna: a, boris: b } = await annaAndBoris(t);
  const GLEB = '56554291200015';
  const graph = {
    name: 'Make regular', inputs: [], outputs: [], variables: [],
    nodes: [{ id: 'e', type: 'on_button', x: 0, y: 0, props: { label: 'Regular' } }, { id: 'g', type: 'give_role', x: 0, y: 0, props: { role: '212', hours: 720 }, values: { user: GLEB } }],
    wires: [{ from: { node: 'e', pin: 'exec' }, to: { node: 'g', pin: 'exec' } }],
  };
  const saved = await askData(a.socket, 'control:scenario:save', { channelId: '239', graph });
  assert.ok(saved.saved, JSON.stringify(saved));
  const scenarioId = saved.scenario.id;
  const finished = async (socket, runId) => {
    for (let i = 0; i < 100; i++) {
      const r = (await askData(socket, 'control:runs:list', { channelId: '239', scenarioId })).runs.find((x) => x.runId === runId);
      if (r) return r;
      await new Promise((res) => setTimeout(res, 100));
    }
    throw new Error('the run did not end');
  };
  const glebRoles = (who) => who.events.filter(([event, p]) => event === 'member:roles-updated' && p.userId === GLEB).map(([, p]) => p.roleIds);
  // Boris may run the scenario but holds no right to manage roles: the node is refused, nothing changes.
  const borisRun = await askData(b.socket, 'control:scenario:run', { channelId: '239', scenarioId });
  assert.ok(borisRun.runId, JSON.stringify(borisRun));
  const refused = await finished(b.socket, borisRun.runId);
  assert.deepStrictEqual([refused.status, refused.error], ['failed', 'Missing permission']);
  assert.deepStrictEqual(glebRoles(b), []);
  // Anna's run gives it; the server's members hear of it.
  const given = await finished(a.socket, (await askData(a.socket, 'control:scenario:run', { channelId: '239', scenarioId })).runId);
  assert.strictEqual(given.status, 'done', given.error);
  for (let i = 0; i < 50 && glebRoles(b).length === 0; i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(glebRoles(b).length === 1 && glebRoles(b)[0].includes('212'), JSON.stringify(glebRoles(b)));
  // 720 hours are more than one timer holds: the role is not taken back at once.
  await new Promise((r) => setTimeout(r, 1500));
  assert.strictEqual(glebRoles(b).length, 1);
  assert.ok(glebRoles(a)[0].includes('212'));
});
