'use strict';
// The scenario engine of the development backend: the validator's rules and the interpreter's nodes and
// limits, on hostile graphs too. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { loadCatalog } = require('../lib/control_catalog');
const { runScenario, runNode, nodeInputs, validateGraph, summaryOf } = require('../lib/scenario_engine');

const W = (from, fp, to, tp) => ({ from: { node: from, pin: fp }, to: { node: to, pin: tp } });
const N = (id, type, props = {}, values = {}) => ({ id, type, x: 0, y: 0, props, values });
const control = { channelId: 'c1', connections: [{ kind: 'rcon', state: 'connected' }] };

function worldOf(records, { link = null, http = null } = {}) {
  const feed = [];
  const runs = [];
  return {
    lines: feed,
    runs,
    now: () => Date.now(),
    catalog: loadCatalog,
    stepDelayMs: 0,
    scenario: (channelId, id) => records.find((r) => r.id === id) || null,
    control: () => control,
    linkOf: () => link,
    httpOf: () => http,
    feed: (channelId, fields) => {
      const l = { id: `l${feed.length}`, ...fields };
      feed.push(l);
      return l;
    },
    record: (channelId, run, final) => runs.push({ ...run, final }),
  };
}

const rec = (id, graph) => ({ id, name: id, enabled: true, version: 1, graph });
const run = async (world, id, inputs = {}, opts = {}) => (await runScenario(world, 'c1', id, inputs, opts).done);

test('validator rules', () => {
  const cases = [
    [{ nodes: [N('a', 'nope')] }, ['unknown_type', 'no_event']],
    [{ nodes: [N('e', 'on_button')], wires: [W('e', 'exec', 'zz', 'exec')] }, ['dangling_wire']],
    [{ nodes: [N('e', 'on_button'), N('r', 'rcon_command', {}, { command: 'x' })], wires: [W('e', 'exec', 'r', 'nope')] }, ['dangling_wire']],
    [{ nodes: [N('e', 'on_button'), N('a', 'format_text'), N('b', 'format_text'), N('r', 'rcon_command')], wires: [W('a', 'result', 'r', 'command'), W('b', 'result', 'r', 'command')] }, ['two_wires']],
    [{ nodes: [N('e', 'on_button'), N('h', 'http_request'), N('m', 'math')], wires: [W('h', 'body', 'm', 'a')] }, ['connection_missing', 'incompatible']],
    [{ nodes: [N('e', 'on_button'), N('r', 'rcon_command')] }, ['required_empty']],
    [{ inputs: [{ name: 'player' }], nodes: [N('e', 'on_button'), N('r', 'rcon_command', {}, { command: 'kick {player}' })] }, ['brace_literal']],
    [{ nodes: [N('e', 'on_button'), N('r', 'rcon_command', {}, { command: 'kick {0}' })] }, []],
    [{ nodes: [N('e', 'on_button'), N('l', 'log', {}, { text: 'x'.repeat(300000) })] }, ['too_big']],
    [{ nodes: 5 }, ['bad_shape']],
    [{ inputs: [{ name: 'x' }], variables: [{ name: 'x' }], nodes: [N('e', 'on_button')] }, ['name_taken']],
  ];
  for (const [graph, rules] of cases) {
    const got = validateGraph(graph, control).map((i) => i.rule);
    assert.deepStrictEqual([...new Set(got)].sort(), [...rules].sort(), JSON.stringify(graph).slice(0, 120));
  }
  const brace = validateGraph(cases[6][0], control).find((i) => i.rule === 'brace_literal');
  assert.strictEqual(brace.node, 'r');
  assert.strictEqual(brace.pin, 'command');
  assert.strictEqual(validateGraph({ nodes: [N('a', 'log')] }, control).find((i) => i.rule === 'no_event').severity, 'warning');
});

test('summaries come from the graph', () => {
  const graph = { inputs: [{ name: 'player', default: 'Mira' }], nodes: [N('e', 'on_button', { label: 'Kick', confirm: true }), N('s', 'on_schedule', { schedule: { mode: 'daily', times: ['08:00'] } }), N('r', 'rcon_command', {}, { command: 'x' }), N('w', 'ws_send', {}, { text: 'y' })] };
  const s = summaryOf({ id: 'k', name: 'Kick', version: 3, savedAt: 't', graph }, { connections: [{ kind: 'rcon' }, { kind: 'ws' }] }, null);
  assert.deepStrictEqual(s.events, ['on_button', 'on_schedule']);
  assert.deepStrictEqual(s.connections, ['rcon', 'ws']);
  assert.deepStrictEqual(s.button, { label: 'Kick', confirm: true, order: null });
  assert.deepStrictEqual(s.schedule, { mode: 'daily', times: ['08:00'] });
  assert.strictEqual(s.inputs[0].name, 'player');
  assert.strictEqual(s.errors, 0);
});

test('a button run formats its command, sends it and keeps the answer', async () => {
  const sent = [];
  const link = { send: async (t) => (sent.push(t), `kicked ${t.slice(5)}`) };
  const graph = { inputs: [{ name: 'player', default: 'Zed' }], outputs: [], nodes: [N('e', 'on_button'), N('f', 'format_text', { args: 1 }, { format: 'kick {0}' }), N('k', 'reroute'), N('r', 'rcon_command'), N('l', 'log')], wires: [W('e', 'player', 'f', '0'), W('f', 'result', 'k', 'in'), W('k', 'out', 'r', 'command'), W('e', 'exec', 'r', 'exec'), W('r', 'exec', 'l', 'exec'), W('r', 'answer', 'l', 'text')] };
  const world = worldOf([rec('kick', graph)], { link });
  const done = await run(world, 'kick', { player: 'Mira' });
  assert.strictEqual(done.status, 'done', done.error);
  assert.deepStrictEqual(sent, ['kick Mira']);
  assert.ok(done.trace.some((t) => t.text === 'kicked Mira' && t.node === 'l'));
  assert.ok(world.runs.some((r) => !r.final && r.currentNode === 'r'));
  assert.ok(world.lines.some((l) => l.dir === 'in' && l.text === 'kicked Mira'));
});

test('flow, data and calls', async () => {
  const pick = { outputs: [{ name: 'out', type: 'string' }], inputs: [{ name: 'n', type: 'number' }], variables: [{ name: 'v', type: 'number', default: 2 }],
    nodes: [N('c', 'on_call'), N('m', 'math', { op: '*' }), N('g', 'get_variable', { variable: 'v' }), N('cmp', 'compare', { op: '>' }, { b: 5 }), N('b', 'branch'), N('sw', 'switch_cases', { cases: ['big'] }), N('big', 'return', {}, { out: 'big' }), N('small', 'return', {}, { out: 'small' }), N('fmt', 'format_text', { args: 1 }, { format: '{0}' })],
    wires: [W('c', 'n', 'm', 'a'), W('g', 'value', 'm', 'b'), W('m', 'result', 'cmp', 'a'), W('cmp', 'result', 'b', 'condition'), W('c', 'exec', 'b', 'exec'), W('b', 'true', 'sw', 'exec'), W('fmt', 'result', 'sw', 'value'), W('sw', 'case:big', 'big', 'exec'), W('sw', 'default', 'small', 'exec'), W('b', 'false', 'small', 'exec')] };
  pick.nodes.find((n) => n.id === 'fmt').values.format = 'big';
  const caller = { nodes: [N('e', 'on_button'), N('call', 'run_scenario', { scenario: 'pick' }, { n: 4 }), N('l', 'log'), N('j', 'json_fields', { fields: ['a', 'b'] }, { a: 1 }), N('arr', 'make_array', { args: 2 }, { 0: 'x', 1: 'y' }), N('as', 'as_array', {}, { value: 7 }), N('get', 'json_get', {}, { path: 'b' })],
    wires: [W('e', 'exec', 'call', 'exec'), W('call', 'exec', 'l', 'exec'), W('call', 'out', 'l', 'text')] };
  const world = worldOf([rec('pick', pick), rec('caller', caller)]);
  const done = await run(world, 'caller');
  assert.strictEqual(done.status, 'done', done.error);
  assert.ok(done.trace.some((t) => t.text === 'big' && t.node === 'l'));
});

test('hostile graphs fail naming their node', async () => {
  const loop = { nodes: [N('e', 'on_button'), N('a', 'set_variable', { variable: 'v' }), N('b', 'set_variable', { variable: 'v' })], variables: [{ name: 'v' }], wires: [W('e', 'exec', 'a', 'exec'), W('a', 'exec', 'b', 'exec'), W('b', 'exec', 'a', 'exec')] };
  const self = { nodes: [N('c', 'on_call'), N('e', 'on_button'), N('r', 'run_scenario', { scenario: 'self' })], wires: [W('e', 'exec', 'r', 'exec'), W('c', 'exec', 'r', 'exec')] };
  const big = { nodes: [N('e', 'on_button'), N('f', 'format_text', { args: 1 }, { format: '{0}{0}{0}{0}{0}{0}{0}{0}' }), N('s', 'set_variable', { variable: 'v' })], variables: [{ name: 'v' }], wires: [W('e', 'exec', 's', 'exec'), W('f', 'result', 's', 'value')] };
  big.nodes[1].values[0] = 'x'.repeat(9000);
  const ssrf = { nodes: [N('e', 'on_button'), N('h', 'http_request', {}, { path: 'http://example.com/' })], wires: [W('e', 'exec', 'h', 'exec')] };
  const down = { nodes: [N('e', 'on_button'), N('r', 'rcon_command', {}, { command: 'status' })], wires: [W('e', 'exec', 'r', 'exec')] };
  const cyclicData = { nodes: [N('e', 'on_button'), N('k1', 'reroute'), N('k2', 'reroute'), N('l', 'log')], wires: [W('k1', 'out', 'k2', 'in'), W('k2', 'out', 'k1', 'in'), W('k2', 'out', 'l', 'text'), W('e', 'exec', 'l', 'exec')] };
  const world = worldOf([rec('loop', loop), rec('self', self), rec('big', big), rec('ssrf', ssrf), rec('down', down), rec('cyclic', cyclicData)]);
  const cases = [['loop', /10,000 steps/, ['a', 'b']], ['self', /deeper than 8/, ['r']], ['big', /64 KB/, ['f']], ['ssrf', /ssrf_blocked/, ['h']], ['down', /control_down/, ['r']]];
  for (const [id, error, nodes] of cases) {
    const done = await run(world, id);
    assert.strictEqual(done.status, 'failed', id);
    assert.match(done.error, error, id);
    assert.ok(nodes.includes(done.trace[done.trace.length - 1].node), `${id}: ${done.trace[done.trace.length - 1].node}`);
  }
  assert.strictEqual((await run(world, 'cyclic')).status, 'done');
});

test('a stopped run is interrupted', async () => {
  const slow = { nodes: [N('e', 'on_button'), N('d', 'delay', {}, { seconds: 0.2 }), N('l', 'log')], wires: [W('e', 'exec', 'd', 'exec'), W('d', 'exec', 'l', 'exec')] };
  const world = worldOf([rec('slow', slow)]);
  // Stopped while the run stands at the delay: the delay ends there.
  const started = runScenario(world, 'c1', 'slow', {}, { onStep: (run, n) => n.id === 'd' && run.stop('Anna') });
  const done = await started.done;
  assert.strictEqual(done.status, 'interrupted');
  assert.ok(done.trace.some((t) => t.level === 'error' && t.node === 'd' && /Anna/.test(t.text)));
});

// The application's scenario starters (assets/control/starters): each graph validates clean on a control with
// the connections it names, and runs to what its description says.
test('the starters validate clean and do what they say', async () => {
  const fs = require('fs');
  const path = require('path');
  const http = require('http');
  const dir = path.join(__dirname, '..', '..', 'assets', 'control', 'starters');
  const starters = new Map(fs.readdirSync(dir).filter((f) => f.endsWith('.json')).map((f) => { const s = JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8')); return [s.id, s]; }));
  assert.strictEqual(starters.size, 7);
  const all = { channelId: 'c1', connections: ['rcon', 'ws', 'http'].map((kind) => ({ kind, state: 'connected' })) };
  for (const s of starters.values()) {
    const issues = validateGraph(s.graph, { channelId: 'c1', connections: s.kinds.map((kind) => ({ kind, state: 'connected' })) });
    assert.deepStrictEqual(issues, [], s.id);
  }
  const service = http.createServer((req, res) => res.writeHead(req.url === '/health' ? 503 : 200).end('{}'));
  await new Promise((r) => service.listen(0, '127.0.0.1', r));
  try {
    const sent = [];
    let players = JSON.stringify({ ok: true, data: { count: 0 } });
    const link = { send: async (t) => (sent.push(t), t === 'players' ? players : t === 'status' ? 'up 3h' : 'ok') };
    // The starter's form fills its channel settings before it is saved; here with channel "240".
    const filled = (g) => ({ ...g, variables: g.variables.map((v) => (v.type === 'channel' && v.setting ? { ...v, default: '240' } : v)) });
    const post = (channelId, ids) => (ids === 'all' ? ['240'] : ids.filter((x) => x === '240'));
    const play = async (id, opts = {}, change = (g) => g) => {
      sent.length = 0;
      const world = { ...worldOf([rec(id, change(filled(JSON.parse(JSON.stringify(starters.get(id).graph)))))], { link, http: service.address().port }), control: () => all, post };
      const done = await runScenario(world, 'c1', id, {}, opts).done;
      assert.strictEqual(done.status, 'done', `${id}: ${done.error}`);
      return world.lines.filter((l) => l.kind === 'system' && l.text.startsWith('💬')).map((l) => l.text);
    };
    assert.deepStrictEqual(await play('announce', { trigger: 'schedule' }), []);
    assert.deepStrictEqual(sent, ['say The server restarts tonight at 04:00']);
    assert.deepStrictEqual(await play('who_online'), [`💬 ${players}`]);
    assert.deepStrictEqual(await play('report', { trigger: 'schedule' }), [`💬 Status: up 3h\nPlayers: ${players}`]);
    const noPlayers = (g) => ({ ...g, variables: g.variables.map((v) => (v.name === 'with_players' ? { ...v, default: false } : v)) });
    assert.deepStrictEqual(await play('report', { trigger: 'schedule' }, noPlayers), ['💬 Status: up 3h']);
    await play('restart_empty', { trigger: 'schedule' });
    assert.deepStrictEqual(sent, ['players', 'restart']);
    players = JSON.stringify({ ok: true, data: { count: 2 } });
    await play('restart_empty', { trigger: 'schedule' });
    assert.deepStrictEqual(sent, ['players']);
    players = '2 players online';
    await play('restart_empty', { trigger: 'schedule' });
    assert.deepStrictEqual(sent, ['players']);
    const now = (g) => ({ ...g, variables: g.variables.map((v) => (v.name === 'seconds' ? { ...v, default: 0 } : v)) });
    await play('restart_countdown', {}, now);
    assert.deepStrictEqual(sent, ['say The server restarts soon', 'restart']);
    assert.deepStrictEqual(await play('http_alarm', { trigger: 'schedule' }), ['💬 Alarm: /health answered 503']);
    const fine = (g) => ({ ...g, variables: g.variables.map((v) => (v.name === 'path' ? { ...v, default: '/' } : v)) });
    assert.deepStrictEqual(await play('http_alarm', { trigger: 'schedule' }, fine), []);
    assert.deepStrictEqual(await play('ws_to_channel', { eventOutputs: { message: 'build 42 is out' } }), ['💬 [relay] build 42 is out']);
  } finally {
    service.close();
  }
});

test('a message goes to the channels its node names', async () => {
  const asked = [];
  const textChannels = ['240', '241'];
  const post = (channelId, ids, t) => {
    asked.push({ channelId, ids, t });
    return ids === 'all' ? textChannels : ids.filter((x) => textChannels.includes(x));
  };
  const graph = (channels, variables = []) => ({ variables, nodes: [N('e', 'on_button'), N('m', 'send_message', channels === undefined ? {} : { channels }, { text: 'Lines are up' })], wires: [W('e', 'exec', 'm', 'exec')] });
  const play = async (g) => {
    asked.length = 0;
    const world = { ...worldOf([rec('post', g)]), post };
    const done = await run(world, 'post');
    return { done, asked: asked.slice(), notes: world.lines.filter((l) => l.text.startsWith('💬')).map((l) => l.text) };
  };
  let r = await play(graph(['240']));
  assert.strictEqual(r.done.status, 'done', r.done.error);
  assert.deepStrictEqual(r.asked, [{ channelId: 'c1', ids: ['240'], t: 'Lines are up' }]);
  assert.deepStrictEqual(r.notes, ['💬 Lines are up']);
  // No choice: the catalog's default, every channel.
  r = await play(graph(undefined));
  assert.deepStrictEqual(r.asked.map((a) => a.ids), ['all']);
  // A channel variable holds one id.
  r = await play(graph({ var: 'post_to' }, [{ name: 'post_to', type: 'channel', default: '241' }]));
  assert.deepStrictEqual(r.asked.map((a) => a.ids), [['241']]);
  // A channel variable left empty chooses no channel: the node fails and nothing is posted anywhere.
  for (const empty of [null, '']) {
    r = await play(graph({ var: 'post_to' }, [{ name: 'post_to', type: 'channel', default: empty }]));
    assert.strictEqual(r.done.status, 'failed', JSON.stringify(empty));
    assert.deepStrictEqual(r.asked, []);
    assert.ok(r.done.trace.some((t) => t.level === 'error' && t.node === 'm' && t.text === 'no channel is chosen for the message'));
    assert.deepStrictEqual(r.notes, []);
  }
  // A channel the control's server does not have: the node fails, and the feed notes nothing was sent.
  r = await play(graph(['9999']));
  assert.strictEqual(r.done.status, 'failed');
  assert.ok(r.done.trace.some((t) => t.level === 'error' && t.node === 'm'));
  assert.deepStrictEqual(r.notes, []);
});

// A quick button's graph as the client writes it: flow pins named by the node, the answer posted to a
// channel, the failure printed.
const quickGraph = () => ({
  name: 'Kick',
  inputs: [{ name: 'player', type: 'string' }],
  outputs: [],
  variables: [{ name: 'logs', type: 'channel', default: '240', setting: true }],
  nodes: [
    N('n1', 'on_button', { label: 'Kick' }),
    N('n2', 'format_text', { args: 1 }, { format: 'kick {0}' }),
    N('n3', 'rcon_command'),
    N('n4', 'post_to_channel', { channel: { var: 'logs' } }),
    N('n5', 'print', {}, { text: 'The command failed' }),
  ],
  wires: [W('n1', 'player', 'n2', '0'), W('n1', 'then', 'n3', 'in'), W('n2', 'result', 'n3', 'command'), W('n3', 'done', 'n4', 'in'), W('n3', 'response', 'n4', 'message'), W('n3', 'failed', 'n5', 'in')],
});

test('a quick button graph checks clean, posts the answer and prints its failure', async () => {
  assert.deepStrictEqual(validateGraph(quickGraph(), control).filter((i) => i.severity === 'error'), []);
  const posted = [];
  const post = (channelId, ids, t) => (posted.push({ ids, t }), ids);
  const link = { send: async (t) => `kicked ${t.slice(5)}` };
  let world = { ...worldOf([rec('quick', quickGraph())], { link }), post };
  let done = await run(world, 'quick', { player: 'Mira' });
  assert.strictEqual(done.status, 'done', done.error);
  assert.deepStrictEqual(posted, [{ ids: ['240'], t: 'kicked Mira' }]);
  // The server does not answer: the failure text is printed and the run still ends.
  const down = { send: async () => { throw new Error('no answer'); } };
  world = { ...worldOf([rec('quick', quickGraph())], { link: down }), post };
  posted.length = 0;
  done = await run(world, 'quick', { player: 'Mira' });
  assert.strictEqual(done.status, 'done', done.error);
  assert.deepStrictEqual(posted, []);
  assert.ok(done.trace.some((t) => t.text === 'The command failed' && t.node === 'n5'));
});

test('a test run acts with one node: pure inputs, literals, known outputs; refusals and a down link fail it', async () => {
  const sent = [];
  const link = { send: async (line) => (sent.push(line), line.startsWith('kick Ghost') ? '{"ok":false,"error":"no player Ghost"}' : `did ${line}`) };
  const world = worldOf([], { link });
  const graph = {
    inputs: [{ name: 'player', type: 'string', default: 'Mira' }],
    nodes: [N('e', 'on_button'), N('f', 'format_text', { args: 1 }, { format: 'kick {0}' }), N('r', 'rcon_command'), N('h', 'http_request'), N('l', 'log')],
    wires: [W('e', 'exec', 'r', 'exec'), W('e', 'player', 'f', '0'), W('f', 'result', 'r', 'command'), W('h', 'body', 'l', 'text')],
  };
  const ok = await runNode(world, 'c1', graph, 'r', { e: { player: 'Bob' } });
  assert.deepStrictEqual([ok.ok, ok.outputs, ok.error], [true, { answer: 'did kick Bob' }, null]);
  assert.ok(ok.trace.every((l) => l.node === 'r'));
  assert.strictEqual(typeof ok.ms, 'number');
  // The event's default without an answer; the game server's refusal fails the node with its words.
  assert.strictEqual((await runNode(world, 'c1', graph, 'r', {})).outputs.answer, 'did kick Mira');
  const ghost = await runNode(world, 'c1', graph, 'r', { e: { player: 'Ghost' } });
  assert.deepStrictEqual([ghost.ok, ghost.error, ghost.trace.at(-1).level], [false, 'no player Ghost', 'error']);
  // A pure node is worked out; a flow node reads what the editor knows of the unrun ones.
  assert.deepStrictEqual((await runNode(world, 'c1', graph, 'f', { e: { player: 'Zed' } })).outputs, { result: 'kick Zed' });
  const logged = await runNode(world, 'c1', graph, 'l', { h: { body: 'from before' } });
  assert.ok(logged.ok && logged.trace.some((l) => l.text === 'from before' && l.node === 'l'));
  assert.strictEqual(sent.length, 3);
  // No link: "control_down".
  const down = await runNode(worldOf([], { link: null }), 'c1', graph, 'r', {});
  assert.deepStrictEqual([down.ok, down.error], [false, 'control_down']);
  assert.strictEqual((await runNode(world, 'c1', graph, 'zz', {})).ok, false);
  // A paced world (the demo): the test run's time is the step it really took, not 0.
  const paced = await runNode({ ...world, stepDelayMs: 80 }, 'c1', graph, 'r', {});
  assert.ok(paced.ok && paced.ms >= 80, String(paced.ms));
});

test('the inputs a node waits for: computed values, the unrun node it needs, and problems', async () => {
  const world = worldOf([]);
  const graph = {
    nodes: [
      N('e', 'on_button'), N('h', 'http_request'), N('g', 'json_get', {}, { json: '{"a": 2}', path: 'a' }), N('bad', 'json_get', {}, { json: '{oops', path: 'a' }),
      N('m', 'math', { op: '/' }, { b: 0 }), N('v', 'get_variable', { variable: 'nope' }), N('f', 'format_text', { args: 3 }, { format: '{0}{1}{2}' }), N('x', 'log'),
    ],
    wires: [W('g', 'value', 'f', '0'), W('bad', 'value', 'f', '1'), W('h', 'status', 'f', '2'), W('m', 'result', 'x', 'text'), W('v', 'value', 'f', 'format')],
  };
  const got = await nodeInputs(world, 'c1', graph, 'f', {});
  assert.deepStrictEqual(got.values, { 0: 2 });
  assert.deepStrictEqual(got.needs, { 2: 'HTTP request' });
  assert.deepStrictEqual(Object.keys(got.problems).sort(), ['1', 'format']);
  assert.match(got.problems.format, /unknown variable/);
  assert.match((await nodeInputs(world, 'c1', graph, 'x', {})).problems.text, /division by zero/);
  // Known outputs of the unrun node answer it.
  assert.deepStrictEqual((await nodeInputs(world, 'c1', graph, 'f', { h: { status: 200 } })).values[2], 200);
});

test('a stop ends a delay at once', async () => {
  const world = worldOf([rec('slow', { nodes: [N('e', 'on_button'), N('d', 'delay', {}, { seconds: 10 }), N('l', 'log', {}, { text: 'late' })], wires: [W('e', 'exec', 'd', 'exec'), W('d', 'exec', 'l', 'exec')] })]);
  const started = runScenario(world, 'c1', 'slow', {});
  setTimeout(() => started.run.stop('Anna'), 200);
  const t0 = Date.now();
  const done = await started.done;
  assert.deepStrictEqual([done.status, done.error, done.trace.at(-1).node], ['interrupted', 'stopped by Anna', 'd']);
  assert.ok(Date.now() - t0 < 3000);
});

test('every node the catalog offers runs: stickers, roles, posts and replies to the presser', async () => {
  // Each step of the catalog has its place in the interpreter, each value node is worked out: a graph of
  // one such node fails for its own reasons, never because the type does not run here.
  const entries = loadCatalog().nodes.nodes.filter((n) => !n.event && n.dynamic !== 'reroute' && n.type !== 'reroute');
  assert.ok(entries.length > 20);
  for (const c of entries) {
    const step = (c.inputs || []).some((p) => p.type === 'exec');
    const out = ((c.outputs || []).find((p) => p.type !== 'exec') || {}).name;
    const graph = step
      ? { nodes: [N('e', 'on_button'), N('x', c.type)], wires: [W('e', 'exec', 'x', 'exec')] }
      : { nodes: [N('e', 'on_button'), N('x', c.type), N('l', 'log')], wires: [W('e', 'exec', 'l', 'exec'), W('x', out, 'l', 'text')] };
    const r = await run(worldOf([rec('one', graph)]), 'one');
    assert.ok(!String(r.error || '').includes('does not run here'), `${c.type}: ${r.error}`);
  }
  const posted = [];
  const roles = [];
  const world = {
    ...worldOf([]),
    post: (channelId, ids, body) => (posted.push({ ids, body }), ['240']),
    sticker: (channelId, ids, stickerId) => (stickerId === 'st-1' ? (posted.push({ ids, sticker: stickerId }), ['240']) : null),
    giveRole: (channelId, member, roleId, hours) => (member === 'Mira' && roleId === 'r-vip' ? (roles.push([member, roleId, hours]), 'Mira') : { error: 'the member is not on the server' }),
  };
  const graphOf = (nodes, extra = {}) => ({ inputs: [{ name: 'who', type: 'string', default: 'Mira' }], ...extra, nodes: [N('e', 'on_button'), ...nodes], wires: [W('e', 'exec', nodes[0].id, 'exec'), ...(extra.more || [])] });
  const play = async (graph, opts) => (await runScenario({ ...world, scenario: () => rec('g', graph) }, 'c1', 'g', {}, opts).done);

  let done = await play(graphOf([N('s', 'send_sticker', { sticker: 'st-1' })]));
  assert.strictEqual(done.status, 'done', done.error);
  assert.deepStrictEqual(posted.pop(), { ids: 'all', sticker: 'st-1' });
  done = await play(graphOf([N('s', 'send_sticker', { sticker: 'gone' })]));
  assert.deepStrictEqual([done.status, done.error, done.failedNode], ['failed', 'the sticker is not there', 's']);

  done = await play(graphOf([N('g', 'give_role', { role: 'r-vip', hours: 5000 })], { more: [W('e', 'who', 'g', 'user')] }));
  assert.strictEqual(done.status, 'done', done.error);
  assert.deepStrictEqual(roles.pop(), ['Mira', 'r-vip', 720]);
  done = await play(graphOf([N('g', 'give_role', { role: 'r-vip' }, { user: 'Ghost' })]));
  assert.deepStrictEqual([done.status, done.error], ['failed', 'the member is not on the server']);

  // The client's answer nodes: a post goes to the channel variable, a reply to the one who pressed.
  const replies = [];
  const answers = graphOf([N('p', 'post_to_channel', { channel: { var: 'logs' } }, { message: 'posted' }), N('r', 'reply_to_presser', {}, { message: 'for you' })], {
    variables: [{ name: 'logs', type: 'channel', default: '240' }],
    more: [W('p', 'exec', 'r', 'in')],
  });
  done = await play(answers, { reply: (t) => replies.push(t) });
  assert.strictEqual(done.status, 'done', done.error);
  assert.deepStrictEqual(posted.pop(), { ids: ['240'], body: 'posted' });
  assert.deepStrictEqual(replies, ['for you']);
  // Without a presser the reply stays in the trace.
  done = await play(answers);
  assert.ok(done.trace.some((l) => l.text === 'for you' && l.node === 'r'));
  assert.deepStrictEqual(replies, ['for you']);
});

test('a pattern that backtracks without end fails its node in bounded time, a fair one matches', async () => {
  const graph = (pattern) => ({
    inputs: [{ name: 'text', type: 'string', default: `${'a'.repeat(40)}b` }],
    nodes: [N('e', 'on_button'), N('m', 'match_text', { pattern, how: 'pattern', ignoreCase: false })],
    wires: [W('e', 'exec', 'm', 'exec'), W('e', 'text', 'm', 'text')],
  });
  const t0 = Date.now();
  const slow = await run(worldOf([rec('slow', graph('^(a+)+$'))]), 'slow');
  assert.ok(Date.now() - t0 < 5000, `took ${Date.now() - t0} ms`);
  assert.deepStrictEqual([slow.status, slow.failedNode], ['failed', 'm']);
  assert.match(slow.error, /too many steps/);
  const fair = await run(worldOf([rec('fair', graph('^(a+)b$'))]), 'fair');
  assert.strictEqual(fair.status, 'done', fair.error);
  const bad = await run(worldOf([rec('bad', graph('(['))]), 'bad');
  assert.match(bad.error, /^bad pattern/);
});

test('a chain of slow patterns stops at the run\'s pattern budget, and the event loop runs between its steps', async () => {
  // A text on which the backtracking pattern takes a good while but ends inside one match's own bound.
  let length = 16;
  const took = (n) => {
    const t0 = Date.now();
    /^(a+)+$/.exec(`${'a'.repeat(n)}b`);
    return Date.now() - t0;
  };
  while (length < 30 && took(length) < 40) length += 1;
  const nodes = [N('e', 'on_button')];
  const wires = [];
  for (let i = 1; i <= 60; i++) {
    nodes.push(N(`m${i}`, 'match_text', { pattern: '^(a+)+$', how: 'pattern', ignoreCase: false }));
    wires.push(W(i === 1 ? 'e' : `m${i - 1}`, 'exec', `m${i}`, 'exec'), W('e', 'text', `m${i}`, 'text'));
  }
  const graph = { inputs: [{ name: 'text', type: 'string', default: `${'a'.repeat(length)}b` }], nodes, wires };
  let longest = 0;
  let last = Date.now();
  const ticker = setInterval(() => {
    longest = Math.max(longest, Date.now() - last);
    last = Date.now();
  }, 5);
  const t0 = Date.now();
  const r = await run(worldOf([rec('chain', graph)]), 'chain');
  const spent = Date.now() - t0;
  clearInterval(ticker);
  assert.deepStrictEqual([r.status, r.error], ['failed', 'the run\'s patterns took more than 1 s together']);
  assert.ok(spent < 2500, `took ${spent} ms`);
  // Other clients were served between the matches: the loop was never held for much more than one.
  assert.ok(longest < 400, `the event loop was held for ${longest} ms`);
});

test('a test run reported as timed out acts no further', async () => {
  const sent = [];
  const link = { send: async (line) => (sent.push(line), 'ok') };
  // The node waits 2 s, the test run's limit here is 300 ms: the answer says it took too long, and the
  // wait ends without the command after it being sent.
  const world = { ...worldOf([], { link }), testRunMs: 300 };
  const graph = { nodes: [N('e', 'on_button'), N('d', 'delay', {}, { seconds: 2 }), N('r', 'rcon_command', {}, { command: 'say late' })], wires: [W('e', 'exec', 'd', 'exec'), W('d', 'exec', 'r', 'exec')] };
  const t0 = Date.now();
  const answer = await runNode(world, 'c1', graph, 'd', {});
  assert.deepStrictEqual([answer.ok, answer.error], [false, 'the test run took longer than 35 s']);
  assert.ok(Date.now() - t0 < 1500);
  await new Promise((r) => setTimeout(r, 2500));
  assert.deepStrictEqual(sent, []);
  // A command on its way when the limit comes: its answer is not acted on.
  const slowLink = { send: (line) => new Promise((r) => setTimeout(() => (sent.push(line), r('late answer')), 600)) };
  const lines = [];
  const slowWorld = { ...worldOf([], { link: slowLink }), testRunMs: 200, feed: (c, f) => (lines.push(f), { id: 'x', ...f }) };
  const late = await runNode(slowWorld, 'c1', graph, 'r', {});
  assert.strictEqual(late.ok, false);
  await new Promise((r) => setTimeout(r, 800));
  assert.ok(!lines.some((l) => l.dir === 'in'), JSON.stringify(lines));
});

test('daily and weekly schedules fire by the wall clock of their own zone', () => {
  const { dueNow } = require('../lib/scenario_store');
  // Monday 4 January 2027, 05:00 UTC: 06:00 in Berlin, 08:00 in Moscow (the zone of a schedule naming none).
  const t = Date.parse('2027-01-04T05:00:30Z');
  const weekly = (tz, days = [1, 4]) => ({ mode: 'weekly', days, times: ['06:00'], tz });
  assert.strictEqual(dueNow(weekly('Europe/Berlin'), t), true);
  assert.strictEqual(dueNow(weekly('UTC'), t), false);
  assert.strictEqual(dueNow(weekly('Europe/Berlin', [2]), t), false);
  assert.strictEqual(dueNow(weekly('Europe/Berlin'), t + 60000), false);
  assert.strictEqual(dueNow({ mode: 'daily', times: ['8:00'] }, t), true);
  assert.strictEqual(dueNow({ mode: 'daily', times: ['05:00'], tz: 'UTC' }, t), true);
  // The weekday is the zone's: Sunday evening in Los Angeles.
  assert.strictEqual(dueNow({ mode: 'weekly', days: [7], times: ['21:00'], tz: 'America/Los_Angeles' }, t), true);
  assert.strictEqual(dueNow({ mode: 'weekly', days: [1], times: ['21:00'], tz: 'America/Los_Angeles' }, t), false);
  assert.strictEqual(dueNow({ mode: 'daily', times: ['06:00'], tz: 'Nowhere/Else' }, t), false);
  assert.strictEqual(dueNow({ mode: 'interval', every: 5 }, Date.parse('2027-01-04T05:05:00Z')), true);
});
