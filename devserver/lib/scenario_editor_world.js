'use strict';
// The scenario editor's demo scenarios: "Canvas tour" on the press line shows every node form (full,
// compact, pill, knot, text boxes, a toggle, an add row), issues on nodes, a node whose connection the
// control lacks, a locked node that the server lists in the scenario's "locked", and properties that name
// a channel and another scenario by their ids (shown by their names). Registered from lib/scenario_store.js
// (seedChannel).

function canvasTour() {
  const g = { format_version: 1, name: 'Canvas tour', inputs: [{ name: 'player', type: 'string', default: 'Mira' }], outputs: [], variables: [{ name: 'count', type: 'number', default: 0 }], nodes: [], wires: [] };
  const node = (id, type, x, y, props = {}, values = {}) => g.nodes.push({ id, type, x, y, ...(Object.keys(props).length ? { props } : {}), ...(Object.keys(values).length ? { values } : {}) });
  const wire = (from, fromPin, to, toPin) => g.wires.push({ from: { node: from, pin: fromPin }, to: { node: to, pin: toPin } });
  node('n1', 'on_button', 40, 60, { label: 'Tour' });
  node('n2', 'rcon_command', 340, 60, {}, { command: 'status' });
  node('n3', 'log', 700, 60);
  node('n4', 'get_variable', 40, 320, { variable: 'count' });
  node('n5', 'math', 260, 310, { op: '+' }, { b: 1 });
  node('n6', 'set_variable', 420, 300, { variable: 'count' });
  node('n7', 'reroute', 700, 330);
  node('n8', 'branch', 780, 300);
  node('n9', 'format_text', 40, 500, { args: 1 }, { format: 'Hello {0}\nWelcome back to the press line\nline three\nline four\nline five\nline six\nline seven' });
  node('n10', 'ws_send', 420, 520, {}, { text: 'tour started' });
  node('n11', 'send_message', 940, 520, { channels: ['253'] }, { text: 'This node is locked by the server' });
  node('n12', 'run_scenario', 1280, 520, { scenario: '239-sc-greet' }, { player: 'Mira' });
  wire('n1', 'exec', 'n2', 'exec');
  wire('n2', 'exec', 'n3', 'exec');
  wire('n2', 'answer', 'n3', 'text');
  wire('n3', 'exec', 'n6', 'exec');
  wire('n4', 'value', 'n5', 'a');
  wire('n5', 'result', 'n6', 'value');
  wire('n6', 'exec', 'n7', 'in');
  wire('n7', 'out', 'n8', 'exec');
  wire('n1', 'player', 'n9', '0');
  wire('n8', 'true', 'n10', 'exec');
  wire('n8', 'false', 'n11', 'exec');
  wire('n11', 'exec', 'n12', 'exec');
  return g;
}

// Runs from the editor: "Slow countdown" waits 10 s between two log lines (long enough to be stopped);
// "Ghost player" kicks a player who is not on the game server, so its run fails at the RCON node with the
// game server's words.
function slowCountdown() {
  const g = { format_version: 1, name: 'Slow countdown', inputs: [], outputs: [], variables: [], nodes: [], wires: [] };
  g.nodes.push({ id: 'n1', type: 'on_button', x: 40, y: 120, props: { label: 'Count down' } });
  g.nodes.push({ id: 'n2', type: 'log', x: 300, y: 120, values: { text: 'counting down' } });
  g.nodes.push({ id: 'n3', type: 'delay', x: 560, y: 120, values: { seconds: 10 } });
  g.nodes.push({ id: 'n4', type: 'log', x: 820, y: 120, values: { text: 'lift-off' } });
  for (const [from, to] of [['n1', 'n2'], ['n2', 'n3'], ['n3', 'n4']]) g.wires.push({ from: { node: from, pin: 'exec' }, to: { node: to, pin: 'exec' } });
  return g;
}

function kickGhost() {
  const g = { format_version: 1, name: 'Ghost player', inputs: [{ name: 'player', type: 'string', default: 'Ghost' }], outputs: [], variables: [], nodes: [], wires: [] };
  g.nodes.push({ id: 'n1', type: 'on_button', x: 40, y: 120, props: { label: 'Ghost player' } });
  g.nodes.push({ id: 'n2', type: 'format_text', x: 300, y: 240, props: { args: 1 }, values: { format: 'kick {0}' } });
  g.nodes.push({ id: 'n3', type: 'rcon_command', x: 600, y: 120 });
  g.nodes.push({ id: 'n4', type: 'log', x: 900, y: 120, values: { text: 'kicked' } });
  g.wires.push({ from: { node: 'n1', pin: 'exec' }, to: { node: 'n3', pin: 'exec' } });
  g.wires.push({ from: { node: 'n1', pin: 'player' }, to: { node: 'n2', pin: '0' } });
  g.wires.push({ from: { node: 'n2', pin: 'result' }, to: { node: 'n3', pin: 'command' } });
  g.wires.push({ from: { node: 'n3', pin: 'exec' }, to: { node: 'n4', pin: 'exec' } });
  return g;
}

// The records to add to a control's demo list; `record` (channelId, key, graph, extra) makes one.
function editorScenarios(channelId, record) {
  if (channelId !== '239') return [];
  return [record(channelId, 'sc-tour', canvasTour(), { locked: ['n11'] }), record(channelId, 'sc-countdown', slowCountdown()), record(channelId, 'sc-ghost', kickGhost())];
}

// The last run "Ghost player" is opened with: failed at its RCON node.
function editorRuns(channelId, t, iso) {
  if (channelId !== '239') return [];
  const at = (ms) => iso(t - 600000 + ms);
  return [[`239|239-sc-ghost`, { runId: 'seed-239-sc-ghost', scenarioId: '239-sc-ghost', trigger: 'button', actor: { kind: 'user', id: '25955942400012', name: 'Anna' }, inputs: { player: 'Ghost' }, status: 'failed', error: 'no player Ghost', startedAt: at(0), finishedAt: at(40), trace: [{ at: at(0), text: 'RCON command', node: 'n3', level: null }, { at: at(30), text: '{"ok":false,"error":"no player Ghost"}', node: 'n3', level: null }, { at: at(40), text: 'no player Ghost', node: 'n3', level: 'error' }], current: null, currentNode: null }]];
}

module.exports = { editorScenarios, editorRuns, canvasTour };
