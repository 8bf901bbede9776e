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

// The records to add to a control's demo list; `record` (channelId, key, graph, extra) makes one.
function editorScenarios(channelId, record) {
  if (channelId !== '239') return [];
  return [record(channelId, 'sc-tour', canvasTour(), { locked: ['n11'] })];
}

module.exports = { editorScenarios, canvasTour };
