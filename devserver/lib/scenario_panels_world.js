'use strict';
// Demo scenarios of the editor's panels on the press line: "Nightly backup" (daily at 03:00 Moscow time, a
// shell command on This computer), "Deploy hook" (started by the "wh-press" webhook, logging the call's
// body) and "Field kinds" (a node of each property kind). Registered from lib/scenario_store.js (seedChannel).

function nightlyBackup() {
  const g = { format_version: 1, name: 'Nightly backup', inputs: [], outputs: [], variables: [{ name: 'folder', type: 'string', default: 'backups' }], nodes: [], wires: [] };
  g.nodes.push({ id: 'n1', type: 'on_schedule', x: 40, y: 120, props: { schedule: { mode: 'daily', times: ['03:00'], tz: 'Europe/Moscow' } } });
  g.nodes.push({ id: 'n2', type: 'shell_run', x: 320, y: 120, values: { machine: 'This computer', cwd: '.', command: 'ls' } });
  g.wires.push({ from: { node: 'n1', pin: 'exec' }, to: { node: 'n2', pin: 'exec' } });
  return g;
}

function deployHook() {
  const g = { format_version: 1, name: 'Deploy hook', inputs: [], outputs: [], variables: [], nodes: [], wires: [] };
  g.nodes.push({ id: 'n1', type: 'on_webhook', x: 40, y: 120, props: { webhook: 'wh-press' } });
  g.nodes.push({ id: 'n2', type: 'log', x: 320, y: 120 });
  g.wires.push({ from: { node: 'n1', pin: 'exec' }, to: { node: 'n2', pin: 'exec' } });
  g.wires.push({ from: { node: 'n1', pin: 'body' }, to: { node: 'n2', pin: 'text' } });
  return g;
}

// "Field kinds": one node for each kind of property the properties panel edits, unwired, so every editor
// can be tried from one scenario (patterns, long and short choices, pickers, units, lists, scripts, stickers).
function fieldKinds() {
  const g = { format_version: 1, name: 'Field kinds', inputs: [{ name: 'player', type: 'string', default: 'Steve' }], outputs: [], variables: [{ name: 'target', type: 'channel', default: '253' }, { name: 'count', type: 'number', default: 0 }], nodes: [], wires: [] };
  const at = (i) => ({ x: 40 + (i % 4) * 300, y: 80 + Math.floor(i / 4) * 220 });
  const add = (id, type, extra) => g.nodes.push({ id, type, ...at(g.nodes.length), ...extra });
  add('n1', 'on_button', { props: { label: 'Try', confirm: false } });
  add('n2', 'match_text', { props: { pattern: '^[\\p{L}_]+$', how: 'pattern', ignoreCase: true } });
  add('n3', 'math', { props: { op: '+' } });
  add('n4', 'switch_cases', { props: { cases: ['red', 'green'] } });
  add('n5', 'set_variable', { props: { variable: 'count' } });
  add('n6', 'send_message', { props: { channels: 'all', script: 'return text\n  .trim()' } });
  add('n7', 'post_to_channel', { props: { channel: { var: 'target' }, card: 'self' } });
  add('n8', 'give_role', { props: { hours: 24 } });
  add('n9', 'send_sticker', { props: {} });
  add('n10', 'delay', { props: { max: 60 }, values: { seconds: 1 } });
  add('n11', 'run_scenario', { props: { control: 'self' } });
  add('n12', 'log', { props: { level: 'info' }, values: { text: 'first line\nsecond line' } });
  return g;
}

// The past runs of "Nightly backup" the run history starts with (oldest first): one done, one failed at
// its shell node, one interrupted.
function panelRuns(channelId, t, iso) {
  if (channelId !== '239') return [];
  const scenarioId = '239-sc-nightly';
  const anna = { kind: 'user', id: '25955942400012', name: 'Anna' };
  const schedule = { kind: 'system', id: null, name: 'schedule' };
  const day = 86400000;
  const run = (key, ago, actor, status, error, failedNode) => ({
    runId: `seed-nightly-${key}`, scenarioId, trigger: actor === anna ? 'button' : 'schedule', actor, inputs: {}, status, error, failedNode,
    startedAt: iso(t - ago), finishedAt: iso(t - ago + 1200), current: null, currentNode: null,
    trace: [{ at: iso(t - ago + 1200), text: error || 'done', node: failedNode, level: status === 'done' ? 'ok' : 'error' }],
  });
  return [
    run('3', 3 * day, schedule, 'done', null, null),
    run('2', 2 * day, schedule, 'failed', 'Сбой: Run a command: exit code 2', 'n2'),
    run('1', day, anna, 'interrupted', 'stopped by Anna', null),
  ];
}

// The records to add to a control's demo list; `record` (channelId, key, graph, extra) makes one.
function panelScenarios(channelId, record) {
  if (channelId !== '239') return [];
  return [record(channelId, 'sc-nightly', nightlyBackup()), record(channelId, 'sc-hook', deployHook()), record(channelId, 'sc-kinds', fieldKinds())];
}

module.exports = { panelScenarios, panelRuns, nightlyBackup, deployHook, fieldKinds };
