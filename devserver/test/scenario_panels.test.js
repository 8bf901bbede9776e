'use strict';
// What the editor's output panel reads on the press line: the run history of "Nightly backup" (done, failed
// at its shell node, interrupted; newest first) and a test run of its shell node, whose trace is the request
// line, the output, stderr and the exit code. Run with `node --test devserver/test/`.

const test = require('node:test');
const assert = require('node:assert');
const { startBackend, signIn, connectGateway: connect, ask } = require('./backend_process');

test('runs list and a shell node test run', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connect(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  t.after(() => anna.socket.close());
  const features = await anna.ready;
  assert.ok(!features || !features.features || features.features.includes('controlRunHistory'));

  const runs = await ask(anna.socket, 'control:runs:list', { channelId: '239', scenarioId: '239-sc-nightly' });
  assert.strictEqual(runs.ok, true);
  assert.deepStrictEqual(runs.data.runs.map((r) => [r.status, r.failedNode]), [['interrupted', null], ['failed', 'n2'], ['done', null]]);
  assert.ok(runs.data.runs.every((r) => r.actor && r.actor.name && r.startedAt && !('trace' in r) && !('inputs' in r)));
  const other = await ask(anna.socket, 'control:runs:list', { channelId: '239', scenarioId: '239-sc-hook' });
  assert.deepStrictEqual(other.data.runs, []);

  const got = await ask(anna.socket, 'control:scenario:get', { channelId: '239', scenarioId: '239-sc-nightly' });
  const graph = got.data.scenario ? got.data.scenario.graph : got.data.graph;
  const ran = await ask(anna.socket, 'control:node:run', { channelId: '239', graph, nodeId: 'n2', known: {} });
  assert.strictEqual(ran.ok, true);
  assert.strictEqual(ran.data.ok, true, JSON.stringify(ran.data));
  const texts = ran.data.trace.map((l) => l.text);
  assert.deepStrictEqual(texts, ['Run a command ls', 'backups', 'notes.txt', 'server.log', 'Shell · exit code 0', 'done']);
  assert.deepStrictEqual(ran.data.outputs, { output: 'backups\nnotes.txt\nserver.log', code: 0 });

  // This computer's real shell: the shell does the arithmetic, stderr comes apart, and what one run leaves in
  // the demo machine's folder the next one finds.
  const withCommand = (command, machine) => {
    const g = JSON.parse(JSON.stringify(graph));
    const n = g.nodes.find((x) => x.id === 'n2');
    n.values.command = command;
    if (machine) n.values.machine = machine;
    return g;
  };
  const real = await ask(anna.socket, 'control:node:run', { channelId: '239', graph: withCommand('echo $((6*7)); echo oops >&2; touch made.txt'), nodeId: 'n2', known: {} });
  assert.strictEqual(real.data.ok, true, JSON.stringify(real.data));
  assert.deepStrictEqual(real.data.trace.map((l) => l.text).slice(1), ['42', 'stderr: oops', 'Shell · exit code 0', 'done']);
  const again = await ask(anna.socket, 'control:node:run', { channelId: '239', graph: withCommand('ls'), nodeId: 'n2', known: {} });
  assert.strictEqual(again.data.outputs.output, 'backups\nmade.txt\nnotes.txt\nserver.log');

  // A command that fails: stderr, its exit code and the failure line.
  const failed = await ask(anna.socket, 'control:node:run', { channelId: '239', graph: withCommand('ls nowhere'), nodeId: 'n2', known: {} });
  assert.strictEqual(failed.data.ok, false);
  assert.deepStrictEqual(failed.data.trace.map((l) => [l.text, l.level]), [
    ['Run a command ls nowhere', null],
    ["stderr: ls: cannot access 'nowhere': No such file or directory", null],
    ['Shell · exit code 2', null],
    ['Сбой: Run a command: exit code 2', 'error'],
  ]);

  // Another machine answers from the demo script.
  const scripted = await ask(anna.socket, 'control:node:run', { channelId: '239', graph: withCommand('echo $((6*7))', 'Game box'), nodeId: 'n2', known: {} });
  assert.deepStrictEqual(scripted.data.outputs, { output: '$((6*7))', code: 0 });
});

test('without a real shell, This computer answers from the demo script too', async (t) => {
  const backend = startBackend(['--no-real-shell']);
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connect(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  t.after(() => anna.socket.close());
  await anna.ready;
  const got = await ask(anna.socket, 'control:scenario:get', { channelId: '239', scenarioId: '239-sc-nightly' });
  const graph = got.data.scenario ? got.data.scenario.graph : got.data.graph;
  const ran = await ask(anna.socket, 'control:node:run', { channelId: '239', graph, nodeId: 'n2', known: {} });
  assert.deepStrictEqual(ran.data.outputs, { output: 'backups\nnotes.txt\nserver.log', code: 0 });
  const broken = JSON.parse(JSON.stringify(graph));
  broken.nodes.find((n) => n.id === 'n2').values.command = 'rsync -a backups/ remote:';
  const failed = await ask(anna.socket, 'control:node:run', { channelId: '239', graph: broken, nodeId: 'n2', known: {} });
  assert.strictEqual(failed.data.ok, false);
  assert.deepStrictEqual(failed.data.trace.map((l) => [l.text, l.level]), [
    ['Run a command rsync -a backups/ remote:', null],
    ['stderr: rsync: command not found', null],
    ['Shell · exit code 127', null],
    ['Сбой: Run a command: exit code 127', 'error'],
  ]);
  // The demo script keeps the terminal's terms too.
  const boris = connect(base, await signIn(base, 'boris@demo.talemo.test', 'boris-demo-2026'));
  t.after(() => boris.socket.close());
  await boris.ready;
  const his = await ask(boris.socket, 'control:node:run', { channelId: '239', graph, nodeId: 'n2', known: {} });
  assert.strictEqual(his.data.error, 'Сбой: Run a command: machine_terminal_forbidden');
});

// The shell node goes by the terminal's terms: Boris, whom the terminal refuses This computer, gets the same
// refusal from a test run of a graph of his own, and his command runs nowhere; a user runs at most 3 commands
// at once.
test('the shell node on This computer: who may run, and how many at once', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connect(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  const boris = connect(base, await signIn(base, 'boris@demo.talemo.test', 'boris-demo-2026'));
  t.after(() => anna.socket.close());
  t.after(() => boris.socket.close());
  await anna.ready;
  await boris.ready;
  const graph = (command, machine = 'This computer') => ({
    format_version: 1, name: 'x', inputs: [], outputs: [], variables: [], wires: [],
    nodes: [{ id: 'n1', type: 'on_button', x: 0, y: 0 }, { id: 'n2', type: 'shell_run', x: 0, y: 0, values: { machine, cwd: '.', command } }],
  });
  const run = (who, command, machine) => ask(who.socket, 'control:node:run', { channelId: '239', graph: graph(command, machine), nodeId: 'n2', known: {} });

  const term = await ask(boris.socket, 'control:term:open', { agentId: 'agent-this', cols: 80, rows: 24 });
  assert.match(String(term.error), /machine_terminal_forbidden/);
  const refused = await run(boris, 'id; touch boris.txt');
  assert.strictEqual(refused.data.ok, false);
  assert.deepStrictEqual(refused.data.trace.map((l) => [l.text, l.level]), [
    ['Run a command id; touch boris.txt', null],
    ['Сбой: Run a command: machine_terminal_forbidden', 'error'],
  ]);
  const seen = await run(anna, 'ls');
  assert.strictEqual(seen.data.ok, true, JSON.stringify(seen.data));
  assert.ok(!seen.data.outputs.output.includes('boris.txt'), seen.data.outputs.output);
  // Other machines stay scripted for him.
  assert.deepStrictEqual((await run(boris, 'whoami', 'Game box')).data.outputs, { output: 'demo', code: 0 });

  // Three commands at once run; a fourth meanwhile is refused; once they end, the next runs again.
  const three = [1, 2, 3].map(() => run(anna, 'sleep 1.5; echo slept'));
  await new Promise((r) => setTimeout(r, 500));
  const fourth = await run(anna, 'echo fourth');
  assert.strictEqual(fourth.data.ok, false);
  assert.strictEqual(fourth.data.error, 'Сбой: Run a command: Too many terminal sessions');
  for (const r of await Promise.all(three)) assert.deepStrictEqual(r.data.outputs, { output: 'slept', code: 0 });
  assert.deepStrictEqual((await run(anna, 'echo after')).data.outputs, { output: 'after', code: 0 });
});

test('the field kinds scenario and its pattern node', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connect(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  t.after(() => anna.socket.close());
  await anna.ready;
  const catalog = await ask(anna.socket, 'control:catalog', { channelId: '239' });
  const kinds = new Set(catalog.data.nodes.nodes.flatMap((n) => (n.props || []).map((p) => p.kind)));
  for (const k of ['enum', 'list', 'variable', 'sticker', 'schedule', 'script', 'regex', 'int', 'bool', 'channel', 'channels', 'control', 'scenario', 'webhook', 'card', 'role']) assert.ok(kinds.has(k), k);

  const got = await ask(anna.socket, 'control:scenario:get', { channelId: '239', scenarioId: '239-sc-kinds' });
  const graph = got.data.scenario ? got.data.scenario.graph : got.data.graph;
  const run = async (text, props) => {
    const g = JSON.parse(JSON.stringify(graph));
    const node = g.nodes.find((n) => n.id === 'n2');
    node.values = { text };
    Object.assign(node.props, props);
    return (await ask(anna.socket, 'control:node:run', { channelId: '239', graph: g, nodeId: 'n2', known: {} })).data;
  };
  const cases = [
    ['Ёлка', {}, true],
    ['ёлка_2', {}, false],
    ['Ёлка', { ignoreCase: false, pattern: '^ё' }, false],
    ['new world', { how: 'whole word', pattern: 'WORLD' }, true],
    ['new world', { how: 'starts with', pattern: 'world' }, false],
  ];
  for (const [text, props, matched] of cases) {
    const ran = await run(text, props);
    assert.strictEqual(ran.ok, true, text);
    assert.strictEqual(ran.outputs.matched, matched, `${text} ${JSON.stringify(props)}`);
  }
  const bad = await run('x', { pattern: '(' });
  assert.strictEqual(bad.ok, false);
});

// Where no sandbox works, a scenario's command on This computer is refused: it never runs unsandboxed.
test('without a working sandbox the shell node refuses to run', async (t) => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'talemo-nobwrap-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const bwrap = path.join(dir, 'bwrap');
  fs.writeFileSync(bwrap, '#!/bin/sh\nexit 1\n', { mode: 0o755 });
  const backend = startBackend([], { TALEMO_DEV_BWRAP: bwrap });
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connect(base, await signIn(base, 'anna@demo.talemo.test', 'anna-demo-2026'));
  t.after(() => anna.socket.close());
  await anna.ready;
  const made = path.join(dir, 'made.txt');
  const graph = {
    format_version: 1, name: 'x', inputs: [], outputs: [], variables: [], wires: [],
    nodes: [{ id: 'n1', type: 'on_button', x: 0, y: 0 }, { id: 'n2', type: 'shell_run', x: 0, y: 0, values: { machine: 'This computer', cwd: '.', command: `touch ${made}` } }],
  };
  const ran = await ask(anna.socket, 'control:node:run', { channelId: '239', graph, nodeId: 'n2', known: {} });
  assert.strictEqual(ran.data.ok, false);
  assert.strictEqual(ran.data.error, 'Сбой: Run a command: no sandbox for a command on this computer');
  assert.strictEqual(fs.existsSync(made), false);
});
