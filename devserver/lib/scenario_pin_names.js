'use strict';
// Graphs written with the flow pins named by the node ("then" out of an event, "in" into a step, "done" and
// "failed" out of a console command, "response" as its answer) and the answer nodes "post_to_channel",
// "reply_to_presser" and "print" are run and checked in the engine's own form: the catalog's "exec" pins and
// its "send_message" and "log" nodes. A graph already in that form comes back unchanged.

const EVENTS = new Set(['on_button', 'on_call', 'on_schedule', 'on_server_message', 'on_ws_message']);
const COMMANDS = new Set(['rcon_command', 'ws_send']);
const ANSWERS = { post_to_channel: 'send_message', reply_to_presser: 'log', print: 'log' };

function outPin(type, pin) {
  if (EVENTS.has(type) && pin === 'then') return 'exec';
  if (COMMANDS.has(type) && pin === 'done') return 'exec';
  if (COMMANDS.has(type) && pin === 'response') return 'answer';
  return pin;
}

function inPin(type, pin) {
  if (type === 'reroute') return pin;
  if (pin === 'in') return 'exec';
  if ((type === 'post_to_channel' || type === 'reply_to_presser') && pin === 'message') return 'text';
  return pin;
}

function nodeForm(n) {
  if (!n || typeof n !== 'object' || !ANSWERS[n.type]) return n;
  const props = { ...(n.props || {}) };
  const values = { ...(n.values || {}) };
  if (n.type === 'post_to_channel') {
    if (props.channel !== undefined) props.channels = props.channel;
    delete props.channel;
  }
  if (values.message !== undefined) {
    values.text = values.message;
    delete values.message;
  }
  // A reply keeps whom it is for: the engine hands it to the presser of a card's button.
  return { ...n, type: ANSWERS[n.type], props, values, ...(n.type === 'reply_to_presser' ? { toPresser: true } : {}) };
}

function catalogForm(graph) {
  if (!graph || typeof graph !== 'object' || Array.isArray(graph) || !Array.isArray(graph.nodes)) return graph;
  const typeOf = new Map(graph.nodes.filter((n) => n && typeof n === 'object').map((n) => [String(n.id), n.type]));
  const wires = Array.isArray(graph.wires)
    ? graph.wires.map((w) => {
        if (!w || !w.from || !w.to) return w;
        return {
          ...w,
          from: { ...w.from, pin: outPin(typeOf.get(String(w.from.node)), w.from.pin) },
          to: { ...w.to, pin: inPin(typeOf.get(String(w.to.node)), w.to.pin) },
        };
      })
    : graph.wires;
  return { ...graph, nodes: graph.nodes.map(nodeForm), wires };
}

module.exports = { catalogForm, COMMANDS };
