'use strict';
// The scenario engine of the development backend: the validator of scenario graphs, the summaries the
// scenario list shows (derived from each graph), and the interpreter that runs a graph for real.
//
// A run starts at an event node and follows its flow ("exec") wires; data comes from the outputs of nodes
// that already ran, from pure nodes (no flow input) evaluated on demand, from literal values typed into
// pins, and from pin defaults. Limits: 10,000 steps, 60 s, 64 KB of JSON for a value and 1 s of pattern
// matching; a run over one fails naming its node. Unpaced steps let the event loop through between them. Calls nest at most 8 deep. The HTTP node reaches only the simulated HTTP service
// of the control (nothing leaves loopback); RCON and WebSocket nodes go through the control's links.
//
// The world a run needs (lib/scenario_store.js makes it):
//   { now(), catalog(), scenario(channelId, id), control(channelId), linkOf(control, kind),
//     httpOf(control), record(channelId, run, step), feed(channelId, fields), stepDelayMs,
//     post(channelId, "all" | [channel ids], text) → the ids of the text channels it was posted to,
//     sticker(channelId, "all" | [channel ids], stickerId) → the same for a sticker (absent: the node fails),
//     giveRole(channelId, member, roleId, hours, callerId) → the member's name or {error} (absent: the node
//     fails); the role is given with the rights of `callerId` }
// A run started with `reply` (a card's button press) hands the texts of its "reply_to_presser" nodes to it.

const vm = require('vm');
const { loadCatalog } = require('./control_catalog');
const { catalogForm, COMMANDS } = require('./scenario_pin_names');

const MAX_STEPS = 10000;
const MAX_MS = 60000;
const MAX_VALUE = 64 * 1024;
const MAX_DEPTH = 8;
// The time one regular expression may take on its text: Node's RegExp counts no steps, so a pattern that
// backtracks without end is stopped by the clock instead of holding the event loop of every client.
const MATCH_MS = 200;
const MATCH_LIMIT_TEXT = 'The pattern needs too many steps on this text (it backtracks too much)';
// The time all the patterns of one run may take together: a chain of slow matches stops the run here rather
// than at the run's own limit.
const RUN_MATCH_MS = 1000;
const RUN_MATCH_LIMIT_TEXT = 'the run\'s patterns took more than 1 s together';
const matchContext = vm.createContext({ pattern: '', flags: '', subject: '' });
const matchScript = new vm.Script('new RegExp(pattern, flags).exec(subject)');

// The match of `pattern` on `subject` (null for none) under the time bound (`ms`, at most MATCH_MS); a
// pattern that does not compile throws its SyntaxError, one that takes too long throws an Error with
// `tooLong` set.
function boundedMatch(pattern, flags, subject, ms = MATCH_MS) {
  // The pattern is compiled here first, so a bad one fails with its own words.
  new RegExp(pattern, flags);
  Object.assign(matchContext, { pattern, flags, subject });
  try {
    const m = matchScript.runInContext(matchContext, { timeout: Math.max(1, Math.min(MATCH_MS, Math.floor(ms))) });
    return m ? Array.from(m) : null;
  } catch (e) {
    if (e && e.code === 'ERR_SCRIPT_EXECUTION_TIMEOUT') throw Object.assign(new Error(MATCH_LIMIT_TEXT), { tooLong: true });
    throw e;
  } finally {
    Object.assign(matchContext, { pattern: '', flags: '', subject: '' });
  }
}

const EVENT_TYPES = ['on_button', 'on_call', 'on_schedule', 'on_server_message', 'on_ws_message'];

function catalogIndex(catalog) {
  const byType = new Map();
  for (const n of (catalog.nodes && catalog.nodes.nodes) || []) byType.set(n.type, n);
  return { byType, compatible: (catalog.nodes && catalog.nodes.compatible) || {}, limit: (catalog.validation && catalog.validation.limits && catalog.validation.limits.bytes) || 0 };
}

const asList = (v) => (Array.isArray(v) ? v : []);
const text = (v) => (v === null || v === undefined ? '' : typeof v === 'string' ? v : typeof v === 'object' ? JSON.stringify(v) : String(v));

function argCount(node) {
  const raw = node.props && node.props.args;
  let n = typeof raw === 'number' && Number.isFinite(raw) ? raw : Number(String(raw === undefined ? 'null' : raw).trim().replace(',', '.'));
  if (!Number.isFinite(n)) n = 1;
  return Math.max(0, Math.min(16, Math.floor(n)));
}

// The pins of a node as the client derives them (the dynamic kinds the engine runs).
function pinsOf(node, graph, idx, refs) {
  const c = idx.byType.get(node.type);
  if (!c) return { ins: [], outs: [] };
  let ins = asList(c.inputs).map((p) => ({ type: 'any', ...p }));
  let outs = asList(c.outputs).map((p) => ({ type: 'any', ...p }));
  // A console command may lead its failure elsewhere instead of failing the run.
  if (COMMANDS.has(node.type)) outs = outs.concat([{ name: 'failed', type: 'exec' }]);
  const props = node.props || {};
  const valueType = (name) => {
    const v = asList(graph.inputs).find((x) => x.name === name) || asList(graph.variables).find((x) => x.name === name);
    return v ? v.type || 'string' : null;
  };
  switch (c.dynamic) {
    case 'scenario_inputs': {
      const names = new Set(asList(graph.inputs).map((v) => v.name));
      outs = outs.filter((p) => !names.has(p.name)).concat(asList(graph.inputs).map((v) => ({ name: v.name, type: v.type || 'string' })));
      break;
    }
    case 'scenario_outputs':
      ins = ins.concat(asList(graph.outputs).map((v) => ({ name: v.name, type: v.type || 'string' })));
      break;
    case 'format_args':
      for (let i = 0; i < argCount(node); i++) ins.push({ name: String(i), type: 'any' });
      break;
    case 'json_fields':
      for (const f of asList(props.fields)) if (typeof f === 'string' && f) ins.push({ name: f, type: 'any' });
      break;
    case 'switch_cases':
      outs = asList(props.cases).filter((x) => typeof x === 'string' && x).map((x) => ({ name: `case:${x}`, type: 'exec' })).concat(outs);
      break;
    case 'variable_get': {
      const t = valueType(text(props.variable));
      if (t) outs = outs.map((p) => ({ ...p, type: t }));
      break;
    }
    case 'variable_set': {
      const t = valueType(text(props.variable));
      if (t) {
        ins = ins.map((p) => (p.name === 'value' ? { ...p, type: t } : p));
        outs = outs.map((p) => (p.name === 'value' ? { ...p, type: t } : p));
      }
      break;
    }
    case 'target': {
      const r = refs && refs(node);
      if (r) {
        ins = ins.concat(asList(r.inputs).map((v) => ({ name: v.name, type: v.type || 'string' })));
        outs = outs.concat(asList(r.outputs).map((v) => ({ name: v.name, type: v.type || 'string' })));
      }
      break;
    }
    default:
  }
  return { ins, outs };
}

const isKnot = (node, idx) => node.type === 'reroute' || (idx.byType.get(node.type) || {}).dynamic === 'reroute';

// ---- validation

// The declared values of the scenario a call node targets, or null.
function targetGraph(node, control, lookup) {
  const props = node.props || {};
  const channel = text(props.control) && text(props.control) !== 'self' ? text(props.control) : control && control.channelId;
  const target = lookup(channel, text(props.scenario));
  return target ? { inputs: (target.graph || {}).inputs, outputs: (target.graph || {}).outputs } : null;
}

function issue(rule, severity, textOf, extra = {}) {
  return { rule, severity, scope: extra.scope || 'context', text: textOf, ...(extra.node ? { node: extra.node } : {}), ...(extra.pin ? { pin: extra.pin } : {}) };
}

// The issues of a graph for a control ({connections}); `catalog` is the "control:catalog" answer.
function validateGraph(graph, control, catalog = loadCatalog(), lookup = null) {
  const idx = catalogIndex(catalog);
  const issues = [];
  if (!graph || typeof graph !== 'object' || Array.isArray(graph)) return [issue('bad_shape', 'error', 'The scenario is not a graph object', { scope: 'format' })];
  for (const key of ['inputs', 'outputs', 'variables', 'nodes', 'wires'])
    if (graph[key] !== undefined && graph[key] !== null && !Array.isArray(graph[key])) return [issue('bad_shape', 'error', `"${key}" is not a list`, { scope: 'format' })];
  graph = catalogForm(graph);
  const bytes = Buffer.byteLength(JSON.stringify(graph), 'utf8');
  if (idx.limit > 0 && bytes > idx.limit) issues.push(issue('too_big', 'error', `The scenario is larger than ${Math.floor(idx.limit / 1024)} KB`, { scope: 'format' }));
  const nodes = asList(graph.nodes).filter((n) => n && typeof n === 'object');
  const byId = new Map(nodes.map((n) => [String(n.id), n]));
  const pins = new Map();
  // Inputs and variables are looked up by name alike: one name may stand for one of them only.
  const named = new Set();
  for (const v of [...asList(graph.inputs), ...asList(graph.variables)]) {
    const name = v && typeof v === 'object' ? text(v.name) : '';
    if (named.has(name)) issues.push(issue('name_taken', 'error', `The name "${name}" is declared twice`, { scope: 'values' }));
    named.add(name);
  }
  for (const n of nodes) {
    if (!idx.byType.has(n.type)) {
      issues.push(issue('unknown_type', 'error', `Unknown node type "${text(n.type)}"`, { node: String(n.id) }));
      continue;
    }
    pins.set(String(n.id), pinsOf(n, graph, idx, lookup ? (x) => targetGraph(x, control, lookup) : null));
    const c = idx.byType.get(n.type);
    if (c.requires && !asList(control && control.connections).some((x) => x.kind === c.requires))
      issues.push(issue('connection_missing', 'error', `The control has no ${c.requires.toUpperCase()} connection`, { node: String(n.id) }));
  }
  if (!nodes.some((n) => EVENT_TYPES.includes(n.type) || (idx.byType.get(n.type) || {}).event)) issues.push(issue('no_event', 'warning', 'The scenario has no event: nothing starts it'));
  const into = new Map();
  const wires = asList(graph.wires).filter((w) => w && typeof w === 'object');
  const typeAt = (id, pin, output, seen = new Set()) => {
    const n = byId.get(id);
    if (!n) return null;
    if (isKnot(n, idx)) {
      if (seen.has(id)) return 'any';
      seen.add(id);
      const w = wires.find((x) => x.to && String(x.to.node) === id && x.to.pin === 'in');
      return w ? typeAt(String(w.from.node), String(w.from.pin), true, seen) || 'any' : 'any';
    }
    const p = (pins.get(id) || { ins: [], outs: [] })[output ? 'outs' : 'ins'].find((x) => x.name === pin);
    return p ? p.type : null;
  };
  for (const w of wires) {
    const from = w.from || {};
    const to = w.to || {};
    const fromId = String(from.node);
    const toId = String(to.node);
    if (!byId.has(fromId) || !byId.has(toId)) {
      issues.push(issue('dangling_wire', 'error', 'A wire leads to a node that is not there', { node: byId.has(fromId) ? fromId : toId }));
      continue;
    }
    const ft = typeAt(fromId, String(from.pin), true);
    const tt = typeAt(toId, String(to.pin), false);
    if (ft === null || tt === null) {
      issues.push(issue('dangling_wire', 'error', `A wire leads to a pin that is not there ("${text(ft === null ? from.pin : to.pin)}")`, { node: ft === null ? fromId : toId, pin: text(ft === null ? from.pin : to.pin) }));
      continue;
    }
    if (tt !== 'exec') {
      const key = `${toId}\u0000${to.pin}`;
      if (into.has(key)) issues.push(issue('two_wires', 'error', 'Two wires go into one input', { node: toId, pin: String(to.pin) }));
      into.set(key, true);
    }
    if (ft !== 'any' && tt !== 'any' && !asList(idx.compatible[ft]).includes(tt)) issues.push(issue('incompatible', 'error', `A ${ft} value cannot go into a ${tt} input`, { node: toId, pin: String(to.pin) }));
  }
  const declared = new Set([...asList(graph.inputs), ...asList(graph.variables)].map((v) => v.name));
  for (const n of nodes) {
    const p = pins.get(String(n.id));
    if (!p) continue;
    const values = n.values && typeof n.values === 'object' ? n.values : {};
    for (const pin of p.ins) {
      if (pin.type === 'exec') continue;
      const wired = into.has(`${n.id}\u0000${pin.name}`);
      const v = values[pin.name];
      if (pin.required && !wired && (v === undefined || v === null || v === '') && pin.default === undefined)
        issues.push(issue('required_empty', 'error', `"${pin.title || pin.name}" needs a value`, { node: String(n.id), pin: pin.name }));
      if (!wired && typeof v === 'string') {
        const m = /\{([\p{L}_][\p{L}\p{N}_]*)\}/u.exec(v);
        if (m && declared.has(m[1])) issues.push(issue('brace_literal', 'warning', `"{${m[1]}}" is typed as text: insert the value instead`, { node: String(n.id), pin: pin.name }));
      }
    }
  }
  return issues;
}

// ---- summaries

// The inputs of a graph as summaries and card buttons list them.
function inputsOf(graph) {
  return asList((graph || {}).inputs).map((v) => ({ name: v.name, type: v.type || 'string', default: v.default === undefined ? null : v.default, ...(v.description ? { description: v.description } : {}), ...(v.choices ? { choices: v.choices } : {}) }));
}

function summaryOf(record, control, lastRun, catalog = loadCatalog(), lookup = null) {
  const idx = catalogIndex(catalog);
  const graph = record.graph || {};
  const nodes = asList(graph.nodes);
  const events = [];
  const connections = [];
  for (const n of nodes) {
    const c = idx.byType.get(n.type);
    if (!c) continue;
    if (c.event && !events.includes(c.event)) events.push(c.event);
    if (c.requires && !connections.includes(c.requires)) connections.push(c.requires);
  }
  const button = nodes.find((n) => n.type === 'on_button');
  const schedule = nodes.find((n) => n.type === 'on_schedule');
  const errors = validateGraph(graph, control, catalog, lookup).filter((i) => i.severity === 'error').length;
  return {
    id: record.id,
    name: record.name,
    enabled: record.enabled !== false,
    version: record.version,
    savedAt: record.savedAt,
    savedBy: record.savedBy || null,
    events,
    connections,
    inputs: inputsOf(graph),
    outputs: asList(graph.outputs).map((v) => ({ name: v.name, type: v.type || 'string' })),
    button: button ? { label: text((button.props || {}).label) || record.name, confirm: !!(button.props || {}).confirm, order: record.buttonOrder === undefined ? null : record.buttonOrder } : null,
    schedule: schedule && schedule.props && schedule.props.schedule ? schedule.props.schedule : null,
    hasCall: nodes.some((n) => n.type === 'on_call'),
    errors,
    lastRun: lastRun || null,
    source: record.source || null,
    card: record.card && typeof record.card === 'object' ? { id: String(record.card.id), name: String(record.card.name || '') } : null,
    updatesCards: [],
  };
}

// ---- the interpreter

class RunFailure extends Error {
  constructor(message, node) {
    super(message);
    this.node = node;
  }
}

function sizeCheck(value, nodeId) {
  if (value === undefined) return;
  const size = Buffer.byteLength(JSON.stringify(value) || '', 'utf8');
  if (size > MAX_VALUE) throw new RunFailure(`a value is larger than 64 KB (${size} bytes)`, nodeId);
}

function truthy(v) {
  if (typeof v === 'string') return v !== '' && v !== 'false' && v !== '0';
  return !!v;
}

function numberOf(v) {
  const n = typeof v === 'number' ? v : Number(String(v === null || v === undefined ? '' : v).trim().replace(',', '.'));
  return Number.isFinite(n) ? n : 0;
}

function pathGet(value, path) {
  let v = value;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch (e) {
      return null;
    }
  }
  for (const part of String(path || '').split('.').filter(Boolean)) {
    if (v === null || typeof v !== 'object') return null;
    v = Array.isArray(v) ? v[Number(part)] : v[part];
  }
  return v === undefined ? null : v;
}

// Thrown while a preview meets a flow node whose outputs nobody knows yet.
class NeedsRun extends Error {
  constructor(title) {
    super(`waits for ${title}`);
    this.title = title;
  }
}

// A pause of at least `ms` by the world's clock: a timer can fire a millisecond early by the wall clock, and a
// paced step's time is read with world.now().
async function pace(world, ms) {
  const until = world.now() + ms;
  // A few rounds at most: a clock that does not move (a test's) must not hold the step.
  for (let left = ms, round = 0; left > 0 && round < 3; left = until - world.now(), round += 1) {
    await new Promise((r) => setTimeout(r, left));
  }
}

// Runs one graph from its event node; resolves with the values of its "return" node (or {}).
// With `test` ({nodeId, known, preview}) only that node runs (or, for a pure node, is worked out) and the
// result is its outputs; `known` holds the outputs of other nodes by node id; a preview asks for the values
// feeding the node and acts on nothing.
async function execute(world, ctx, channelId, record, eventNode, eventOutputs, depth, test = null) {
  const idx = ctx.idx;
  const graph = catalogForm(record.graph || {});
  const nodes = asList(graph.nodes);
  const byId = new Map(nodes.map((n) => [String(n.id), n]));
  const wires = asList(graph.wires);
  const outputs = new Map();
  const vars = new Map(asList(graph.variables).map((v) => [v.name, v.default === undefined ? null : v.default]));
  const inputs = new Map(asList(graph.inputs).map((v) => [v.name, v.default === undefined ? null : v.default]));
  if (depth === 0) for (const [k, v] of Object.entries(ctx.inputs || {})) inputs.set(k, v);
  if (depth > 0) for (const [k, v] of Object.entries(eventOutputs || {})) inputs.set(k, v);
  if (eventNode) outputs.set(String(eventNode.id), { ...Object.fromEntries(inputs), ...(depth === 0 ? eventOutputs || {} : {}) });
  if (test)
    for (const [id, values] of Object.entries(test.known || {}))
      if (values && typeof values === 'object' && !Array.isArray(values)) outputs.set(String(id), { ...values });
  const refsOf = (n) => {
    const target = world.scenario(text((n.props || {}).control) && text(n.props.control) !== 'self' ? text(n.props.control) : channelId, text((n.props || {}).scenario));
    return target ? { inputs: (target.graph || {}).inputs, outputs: (target.graph || {}).outputs } : null;
  };
  const catalogPin = (n, pin, output) => pinsOf(n, graph, idx, refsOf)[output ? 'outs' : 'ins'].find((p) => p.name === pin);
  const step = async (n, words) => {
    ctx.steps += 1;
    if (ctx.steps > MAX_STEPS) throw new RunFailure('the run took more than 10,000 steps', String(n.id));
    if (world.now() - ctx.started > MAX_MS) throw new RunFailure('the run took longer than 60 s', String(n.id));
    if (ctx.stopBy) throw Object.assign(new RunFailure(`stopped by ${ctx.stopBy}`, String(n.id)), { interrupted: true });
    // Unpaced steps still let the event loop through between them, so a long run holds no other client up.
    if (!world.stepDelayMs) await new Promise((r) => setImmediate(r));
    await ctx.onStep(n, words);
  };
  const resolveProp = (v) => (v && typeof v === 'object' && !Array.isArray(v) && typeof v.var === 'string' ? (vars.has(v.var) ? vars.get(v.var) : inputs.get(v.var)) : v);
  const prop = (n, key, fallback) => {
    const v = resolveProp((n.props || {})[key]);
    if (v !== undefined && v !== null) return v;
    const c = idx.byType.get(n.type);
    const p = c && asList(c.props).find((x) => x.name === key);
    return p && p.default !== undefined ? p.default : fallback;
  };
  const inputOf = async (n, pin, seen = new Set()) => {
    const w = wires.find((x) => x.to && String(x.to.node) === String(n.id) && x.to.pin === pin);
    if (w) return valueFrom(String(w.from.node), String(w.from.pin), seen);
    const values = n.values && typeof n.values === 'object' ? n.values : {};
    if (values[pin] !== undefined) return values[pin];
    const p = catalogPin(n, pin, false);
    return p && p.default !== undefined ? p.default : null;
  };
  const valueFrom = async (id, pin, seen) => {
    const src = byId.get(id);
    if (!src) return null;
    if (isKnot(src, idx)) {
      if (seen.has(id)) return null;
      seen.add(id);
      return inputOf(src, 'in', seen);
    }
    if (outputs.has(id)) {
      const o = outputs.get(id);
      return o[pin] === undefined ? null : o[pin];
    }
    const c = idx.byType.get(src.type);
    // An event that did not fire for a test run delivers the scenario's input defaults.
    if (c && c.event) return inputs.has(pin) ? inputs.get(pin) : null;
    if (c && asList(c.inputs).some((p) => p.type === 'exec')) {
      if (test && test.preview) throw new NeedsRun(c.title || src.type);
      return null;
    }
    // A pure node: evaluated now, each time it is asked.
    const out = await pure(src);
    return out[pin] === undefined ? null : out[pin];
  };
  const pure = async (n) => {
    await step(n, null);
    const id = String(n.id);
    const get = (pin) => inputOf(n, pin);
    let out = {};
    switch (n.type) {
      case 'format_text': {
        const format = text(await get('format'));
        const args = [];
        for (let i = 0; i < argCount(n); i++) args.push(await get(String(i)));
        out = { result: format.replace(/\{(\d+)\}/g, (m, k) => (Number(k) < args.length ? text(args[Number(k)]) : m)) };
        break;
      }
      case 'math': {
        const a = numberOf(await get('a'));
        const b = numberOf(await get('b'));
        const op = text(prop(n, 'op', '+'));
        if ((op === '/' || op === '%') && b === 0) throw new RunFailure('division by zero', id);
        out = { result: op === '-' ? a - b : op === '*' ? a * b : op === '/' ? a / b : op === '%' ? a % b : a + b };
        break;
      }
      case 'compare': {
        const a = await get('a');
        const b = await get('b');
        const op = text(prop(n, 'op', '=='));
        const both = typeof a === 'number' || typeof b === 'number' ? [numberOf(a), numberOf(b)] : [text(a), text(b)];
        const [x, y] = both;
        out = { result: op === '!=' ? x !== y : op === '<' ? x < y : op === '>' ? x > y : op === '<=' ? x <= y : op === '>=' ? x >= y : x === y };
        break;
      }
      case 'logic': {
        const a = truthy(await get('a'));
        const op = text(prop(n, 'op', 'and'));
        out = { result: op === 'not' ? !a : op === 'or' ? a || truthy(await get('b')) : a && truthy(await get('b')) };
        break;
      }
      case 'json_fields': {
        const o = {};
        for (const f of asList((n.props || {}).fields)) if (typeof f === 'string' && f) o[f] = await get(f);
        out = { json: o };
        break;
      }
      case 'json_get': {
        const json = await get('json');
        if (test && test.preview && typeof json === 'string') {
          try {
            JSON.parse(json);
          } catch (e) {
            throw new RunFailure('the JSON text does not parse', id);
          }
        }
        out = { value: pathGet(json, await get('path')) };
        break;
      }
      case 'make_array': {
        const a = [];
        for (let i = 0; i < argCount(n); i++) a.push(await get(String(i)));
        out = { array: a };
        break;
      }
      case 'as_array': {
        const v = await get('value');
        out = { array: Array.isArray(v) ? v : v === null ? [] : [v] };
        break;
      }
      case 'get_variable': {
        const name = text(prop(n, 'variable', ''));
        if (test && test.preview && !vars.has(name) && !inputs.has(name)) throw new RunFailure(`unknown variable "${name}"`, id);
        out = { value: vars.has(name) ? vars.get(name) : inputs.has(name) ? inputs.get(name) : null };
        break;
      }
      default:
        throw new RunFailure(`the node type "${text(n.type)}" does not run here`, id);
    }
    for (const v of Object.values(out)) sizeCheck(v, id);
    // A scenario run's trace tells what a text node made, under its step line.
    if (ctx.runId && n.type === 'format_text') ctx.trace.push({ at: new Date(world.now()).toISOString(), text: text(out.result), node: id, level: null });
    return out;
  };
  // The node a flow output leads to (through knots), or null.
  const next = (id, pin) => {
    let from = { node: id, pin };
    for (let hops = 0; hops < 1000; hops++) {
      const w = wires.find((x) => x.from && String(x.from.node) === from.node && x.from.pin === from.pin);
      if (!w) return null;
      const n = byId.get(String(w.to.node));
      if (!n) return null;
      if (!isKnot(n, idx)) return n;
      from = { node: String(n.id), pin: 'out' };
    }
    return null;
  };
  const firstExecOut = (n) => {
    const p = pinsOf(n, graph, idx, refsOf).outs.find((x) => x.type === 'exec');
    return p ? p.name : 'exec';
  };
  // Sends a console command over the control's link; its answer, or a failure naming the node.
  const command = async (n, id, get) => {
    const kind = n.type === 'rcon_command' ? 'rcon' : 'ws';
    const line = text(await get(kind === 'rcon' ? 'command' : 'text'));
    const control = world.control(channelId);
    if (ctx.force === 'failed') throw new RunFailure('the server did not answer', id);
    const link = control && world.linkOf(control, kind);
    if (!link) throw new RunFailure('control_down', id);
    const sent = world.feed(channelId, { kind, dir: 'out', text: line, run: ctx.runId, author: ctx.author });
    let answer;
    try {
      answer = String(await link.send(line));
    } catch (e) {
      throw new RunFailure(String(e.message || e), id);
    }
    // A run stopped while the command was on its way acts no further on its answer.
    if (ctx.stopBy) throw Object.assign(new RunFailure(`stopped by ${ctx.stopBy}`, id), { interrupted: true });
    world.feed(channelId, { kind, dir: 'in', text: answer, run: ctx.runId, re: sent.id });
    ctx.trace.push({ at: new Date(world.now()).toISOString(), text: answer, node: id, level: null });
    sizeCheck(answer, id);
    // A game server that answers {"ok": false, "error": …} refused the command: the node fails with its words.
    let refusal = null;
    try {
      const parsed = JSON.parse(answer);
      if (parsed && typeof parsed === 'object' && parsed.ok === false) refusal = text(parsed.error) || 'the game server refused the command';
    } catch (e) {
      // a text answer is no refusal
    }
    if (refusal) throw new RunFailure(refusal, id);
    return { answer };
  };
  let result = {};
  if (test) {
    const only = byId.get(String(test.nodeId));
    if (!only) throw new RunFailure('the node is not in the graph', null);
    const c = idx.byType.get(only.type);
    if (!c) throw new RunFailure(`unknown node type "${text(only.type)}"`, String(only.id));
    if (test.preview) return { inputOf: (pin) => inputOf(only, pin), pinsOf: () => pinsOf(only, graph, idx, refsOf), byId, wires, idx };
    if (!asList(c.inputs).some((p) => p.type === 'exec') && !asList(c.outputs).some((p) => p.type === 'exec')) return pure(only);
  }
  let current = test ? byId.get(String(test.nodeId)) : next(String(eventNode.id), firstExecOut(eventNode));
  while (current) {
    const n = current;
    const id = String(n.id);
    const get = (pin) => inputOf(n, pin);
    await step(n, null);
    let go = firstExecOut(n);
    let out = {};
    switch (n.type) {
      case 'branch':
        go = truthy(await get('condition')) ? 'true' : 'false';
        break;
      case 'switch_cases': {
        const v = text(await get('value'));
        go = asList((n.props || {}).cases).includes(v) ? `case:${v}` : 'default';
        break;
      }
      case 'set_variable': {
        const name = text(prop(n, 'variable', ''));
        const v = await get('value');
        sizeCheck(v, id);
        vars.set(name, v);
        out = { value: v };
        break;
      }
      case 'log': {
        const line = text(await get('text'));
        ctx.trace.push({ at: new Date(world.now()).toISOString(), text: line, node: id, level: text(prop(n, 'level', 'info')) === 'warning' ? 'warning' : null });
        // A reply to the one who pressed a card's button goes to them; other runs keep it in the trace.
        if (n.toPresser && ctx.reply) {
          sizeCheck(line, id);
          ctx.reply(line);
        }
        break;
      }
      case 'send_sticker': {
        const sticker = text(prop(n, 'sticker', '')).trim();
        if (!sticker) throw new RunFailure('no sticker is chosen', id);
        if (!world.sticker) throw new RunFailure('stickers cannot be sent here', id);
        const posted = world.sticker(channelId, 'all', sticker);
        if (posted === null) throw new RunFailure('the sticker is not there', id);
        world.feed(channelId, { kind: 'system', dir: 'note', text: `💬 [sticker]`, run: ctx.runId });
        break;
      }
      case 'give_role': {
        const member = text(await get('user')).trim();
        const role = text(prop(n, 'role', '')).trim();
        const hours = Math.max(1, Math.min(720, Math.floor(numberOf(prop(n, 'hours', 24)))));
        if (!member) throw new RunFailure('no member is named', id);
        if (!role) throw new RunFailure('no role is chosen', id);
        if (!world.giveRole) throw new RunFailure('roles cannot be given here', id);
        const name = world.giveRole(channelId, member, role, hours, ctx.caller || null);
        if (typeof name !== 'string') throw new RunFailure(name && name.error ? name.error : 'the member or the role is not there', id);
        world.feed(channelId, { kind: 'system', dir: 'note', text: `${name} ← ${role} (${hours} h)`, run: ctx.runId });
        break;
      }
      case 'delay': {
        const seconds = Math.max(0, Math.min(numberOf(prop(n, 'max', 60)), numberOf(await get('seconds'))));
        if (world.now() - ctx.started + seconds * 1000 > MAX_MS) throw new RunFailure('the run would take longer than 60 s', id);
        // Waits in short slices, so a stop request ends the wait at once.
        const until = Date.now() + seconds * 1000;
        while (Date.now() < until && !ctx.stopBy) await new Promise((r) => setTimeout(r, Math.min(100, until - Date.now())));
        if (ctx.stopBy) throw Object.assign(new RunFailure(`stopped by ${ctx.stopBy}`, id), { interrupted: true });
        break;
      }
      case 'send_message': {
        const t = text(await get('text'));
        sizeCheck(t, id);
        // "all", a list of channel ids, or one id (a channel variable); the message goes to those text
        // channels of the control's server, and the control's feed notes that it was sent. A channel
        // variable left empty chooses no channel: the node fails rather than posting everywhere.
        const own = (n.props || {}).channels;
        const picked = own !== undefined && own !== null ? resolveProp(own) : undefined;
        if (own !== undefined && own !== null && (picked === undefined || picked === null || picked === '')) throw new RunFailure('no channel is chosen for the message', id);
        const chosen = prop(n, 'channels', 'all');
        const ids = Array.isArray(chosen) ? chosen.map(text).filter(Boolean) : chosen === 'all' ? 'all' : [text(chosen)];
        const posted = world.post ? world.post(channelId, ids, t) : [];
        if (ids !== 'all' && !posted.length) throw new RunFailure('the chosen channel is not there', id);
        world.feed(channelId, { kind: 'system', dir: 'note', text: `💬 ${t}`, run: ctx.runId });
        out = {};
        break;
      }
      case 'rcon_command':
      case 'ws_send': {
        const failedTo = wires.some((x) => x.from && String(x.from.node) === id && x.from.pin === 'failed');
        try {
          out = await command(n, id, get);
        } catch (e) {
          if (!failedTo || e.interrupted) throw e;
          ctx.trace.push({ at: new Date(world.now()).toISOString(), text: String(e.message || e), node: id, level: 'warning' });
          go = 'failed';
          out = {};
        }
        break;
      }
      case 'match_text': {
        // The text against the pattern (Unicode classes such as \p{L}); a pattern that does not compile fails
        // the node with its reason.
        const subject = text(await get('text')).slice(0, 10000);
        const how = text(prop(n, 'how', 'pattern'));
        const fold = prop(n, 'ignoreCase', true) !== false;
        const pattern = text(prop(n, 'pattern', ''));
        const a = fold ? subject.toLowerCase() : subject;
        const b = fold ? pattern.toLowerCase() : pattern;
        let matched = false;
        let groups = [];
        if (how === 'pattern') {
          // Every match of the run draws on one time budget.
          const left = RUN_MATCH_MS - (ctx.matchMs || 0);
          if (left <= 0) throw new RunFailure(RUN_MATCH_LIMIT_TEXT, id);
          const began = Date.now();
          let m;
          try {
            m = boundedMatch(pattern, fold ? 'iu' : 'u', subject, Math.min(MATCH_MS, left));
          } catch (e) {
            if (e.tooLong && left < MATCH_MS) throw new RunFailure(RUN_MATCH_LIMIT_TEXT, id);
            throw new RunFailure(e.tooLong ? e.message : `bad pattern: ${e.message}`, id);
          } finally {
            ctx.matchMs = (ctx.matchMs || 0) + (Date.now() - began);
          }
          matched = !!m;
          groups = m ? m.slice(1).map((g) => (g === undefined ? '' : g)) : [];
        } else if (how === 'contains') matched = a.includes(b);
        else if (how === 'starts with') matched = a.startsWith(b);
        else if (how === 'ends with') matched = a.endsWith(b);
        else if (how === 'equals') matched = a === b;
        else if (how === 'whole word') matched = a.split(/[^\p{L}\p{N}_]+/u).includes(b);
        out = { matched, groups };
        break;
      }
      case 'shell_run': {
        // This computer runs the command in the demo machine's sandboxed folder where the backend offers a real
        // shell (world.shell), every other machine answers from the demo script. The request line, its output,
        // stderr and the exit code go into the trace as a machine's answer does; a command that fails ends the
        // run.
        const title = (idx.byType.get(n.type) || {}).title || n.type;
        const machine = text(await get('machine')).trim() || 'This computer';
        const command = text(await get('command'));
        const cwd = text(await get('cwd')).trim() || '.';
        const at = () => new Date(world.now()).toISOString();
        ctx.trace.push({ at: at(), text: `${title} ${command.trim()}`, node: id, level: null });
        let res = null;
        if (machine === 'This computer' && world.shell) {
          try {
            res = await world.shell(command, cwd, ctx.caller);
          } catch (e) {
            throw new RunFailure(`Сбой: ${title}: ${String(e.message || e)}`, id);
          }
        }
        if (!res) res = scriptedCommand(command, cwd, machine);
        for (const line of res.stdout) ctx.trace.push({ at: at(), text: line, node: id, level: null });
        for (const line of res.stderr) ctx.trace.push({ at: at(), text: `stderr: ${line}`, node: id, level: null });
        ctx.trace.push({ at: at(), text: `Shell · exit code ${res.code}`, node: id, level: null });
        if (res.code !== 0) throw new RunFailure(`Сбой: ${title}: exit code ${res.code}`, id);
        out = { output: res.stdout.join('\n'), code: res.code };
        break;
      }
      case 'http_request': {
        const target = text(await get('path')).trim() || '/';
        // Only paths on the control's own simulated HTTP service: any other address is refused.
        if (!target.startsWith('/') || target.startsWith('//')) throw new RunFailure('ssrf_blocked', id);
        const control = world.control(channelId);
        const port = control && world.httpOf(control);
        if (!port) throw new RunFailure('control_down', id);
        let res;
        try {
          res = await fetch(`http://127.0.0.1:${port}${target}`, { method: text(prop(n, 'method', 'GET')) === 'POST' ? 'POST' : 'GET', redirect: 'manual', signal: AbortSignal.timeout(8000) });
        } catch (e) {
          throw new RunFailure('control_down', id);
        }
        const bodyText = await res.text();
        let body = bodyText;
        try {
          body = JSON.parse(bodyText);
        } catch (e) {
          // a plain text body stays text
        }
        sizeCheck(body, id);
        out = { status: res.status, body };
        break;
      }
      case 'run_scenario': {
        if (depth + 1 > MAX_DEPTH) throw new RunFailure('calls nest deeper than 8', id);
        const controlId = text(prop(n, 'control', 'self'));
        const targetChannel = controlId && controlId !== 'self' ? controlId : channelId;
        const target = world.scenario(targetChannel, text(prop(n, 'scenario', '')));
        if (!target) throw new RunFailure('the called scenario is not there', id);
        const callNode = asList((target.graph || {}).nodes).find((x) => x.type === 'on_call');
        if (!callNode) throw new RunFailure('the called scenario has no call event', id);
        const args = {};
        for (const v of asList((target.graph || {}).inputs)) args[v.name] = await get(v.name);
        out = await execute(world, ctx, targetChannel, target, callNode, args, depth + 1);
        break;
      }
      case 'return': {
        for (const v of asList(graph.outputs)) result[v.name] = await get(v.name);
        outputs.set(id, out);
        return result;
      }
      default:
        throw new RunFailure(`the node type "${text(n.type)}" does not run here`, id);
    }
    outputs.set(id, out);
    if (test) return out;
    current = next(id, go);
  }
  return result;
}

// The event node a run starts at: the message event when a message is given, else a button, a call or a
// schedule, else the first event.
function eventNodeOf(record, trigger, idx, eventOutputs) {
  const nodes = asList((record.graph || {}).nodes);
  const order = eventOutputs ? ['on_server_message', 'on_ws_message'] : trigger === 'call' ? ['on_call'] : trigger === 'webhook' ? ['on_webhook'] : trigger === 'schedule' ? ['on_schedule'] : ['on_button', 'on_call', 'on_schedule', 'on_server_message', 'on_ws_message'];
  for (const t of order) {
    const n = nodes.find((x) => x.type === t);
    if (n) return n;
  }
  return nodes.find((x) => (idx.byType.get(x.type) || {}).event) || null;
}

let runSeq = 0;
const newRunId = () => `run-${Date.now().toString(36)}-${++runSeq}`;

// Starts a run of a stored scenario; gives the run record at once, with `id` (its run id) and `done`, a
// promise of the finished run. `onStep(run, node)` is told of every step after the run's own push.
function runScenario(world, channelId, scenarioId, inputs, { trigger = 'manual', actorId = null, actor = null, eventOutputs = null, onStep = null, force = null, reply = null, runId: givenId = null } = {}) {
  const record = world.scenario(channelId, scenarioId);
  if (!record) throw new Error('control_scenario_not_found');
  const idx = catalogIndex(world.catalog());
  const runId = givenId || newRunId();
  const started = world.now();
  const who = actor || (actorId ? { kind: 'user', id: actorId, name: actorId } : { kind: 'system', id: null, name: 'system' });
  const run = { runId, scenarioId: record.id, trigger, actor: who, inputs: inputs || {}, status: 'running', error: null, startedAt: new Date(started).toISOString(), finishedAt: null, trace: null, current: null, currentNode: null };
  const trace = [];
  const titleOf = (n) => ((idx.byType.get(n.type) || {}).title || n.type);
  const ctx = {
    idx, inputs: inputs || {}, steps: 0, started, trace, runId, force, stopBy: null, reply,
    author: { kind: 'scenario', id: record.id, name: `Scenario «${record.name}»` },
    // Whose rights a machine's shell goes by: the user who started the run, else the one who saved the
    // scenario (its commands are theirs).
    caller: who.kind === 'user' ? who.id : (record.savedBy && record.savedBy.id) || null,
    onStep: async (n) => {
      run.currentNode = String(n.id);
      run.current = titleOf(n);
      if ((idx.byType.get(n.type) || {}).group !== 'machine') trace.push({ at: new Date(world.now()).toISOString(), text: run.current, node: String(n.id), level: null });
      world.record(channelId, run, false);
      if (onStep) onStep(run, n);
      if (world.stepDelayMs) await pace(world, world.stepDelayMs);
    },
  };
  run.stop = (by) => {
    ctx.stopBy = by || 'request';
  };
  world.record(channelId, run, false);
  world.feed(channelId, { kind: 'system', dir: 'note', text: `▶ ${record.name}`, run: runId, mark: 'start', author: ctx.author, runInfo: { scenario: record.name, trigger, actor: who, status: 'running', error: null, node: null, tookMs: null } });
  const done = (async () => {
    // The run starts after the request that asked for it has its answer.
    await new Promise((r) => setImmediate(r));
    let failedNode = null;
    try {
      const event = eventNodeOf(record, trigger, idx, eventOutputs);
      if (!event) throw new RunFailure('the scenario has no event', null);
      const outputs = await execute(world, ctx, channelId, record, event, eventOutputs || {}, 0);
      run.status = 'done';
      run.outputs = outputs;
      trace.push({ at: new Date(world.now()).toISOString(), text: 'done', node: null, level: 'ok' });
    } catch (e) {
      run.status = e.interrupted ? 'interrupted' : 'failed';
      run.error = String(e.message || e);
      failedNode = e.node || null;
      run.failedNode = failedNode;
      trace.push({ at: new Date(world.now()).toISOString(), text: run.error, node: failedNode, level: 'error' });
    }
    const tookMs = world.now() - started;
    run.finishedAt = new Date(world.now()).toISOString();
    run.trace = trace;
    run.current = null;
    world.record(channelId, run, true);
    const secs = `${Math.floor(tookMs / 1000)},${String(tookMs % 1000).padStart(3, '0')} с`;
    const endText = run.status === 'done' ? `✓ done in ${secs}` : run.status === 'failed' ? `✗ stopped, сбой: ${run.error}` : `■ stopped — ${run.error}`;
    world.feed(channelId, { kind: 'system', dir: 'note', text: endText, run: runId, mark: 'end', author: ctx.author, runInfo: { scenario: record.name, trigger, actor: who, status: run.status, error: run.error, node: failedNode, tookMs } });
    return run;
  })();
  run.done = done;
  return { id: runId, run, done };
}

// The few commands the demo machines answer when a scenario runs one (`ls`, `pwd`, `whoami`, `echo`,
// `date`, `exit N`, `false`; several joined with "&&" or ";"); anything else is "command not found" (127).
// Nothing here reaches a real shell: other machines than This computer, and every machine of a backend that
// offers no real shell, answer from it.
function scriptedCommand(command, cwd, machine) {
  const stdout = [];
  const stderr = [];
  let code = 0;
  const folder = cwd === '.' ? '/home/demo' : cwd.startsWith('/') ? cwd : `/home/demo/${cwd}`;
  for (const part of String(command).split(/&&|;/)) {
    const words = part.trim().split(/\s+/).filter(Boolean);
    if (!words.length) continue;
    const [name, ...rest] = words;
    if (name === 'ls') stdout.push('backups', 'notes.txt', 'server.log');
    else if (name === 'pwd') stdout.push(folder);
    else if (name === 'whoami') stdout.push('demo');
    else if (name === 'echo') stdout.push(rest.join(' '));
    else if (name === 'date') stdout.push(new Date().toUTCString());
    else if (name === 'hostname') stdout.push(machine);
    else if (name === 'true') code = 0;
    else if (name === 'false') code = 1;
    else if (name === 'exit') code = Number.parseInt(rest[0] || '0', 10) || 0;
    else {
      stderr.push(`${name}: command not found`);
      code = 127;
    }
    if (code !== 0) break;
  }
  return { stdout, stderr, code };
}

const TEST_MS = 35000;

// A test run of one node of a graph sent by the editor ("control:node:run"): its inputs come from pure
// nodes, literals, defaults and `known` (the outputs of flow nodes that did not run); the node really acts.
// Resolves with { ok, outputs, trace, ms, error }; a run over 35 s fails.
async function runNode(world, channelId, graph, nodeId, known, caller = null) {
  const idx = catalogIndex(world.catalog());
  const started = world.now();
  const trace = [];
  const at = () => new Date(world.now()).toISOString();
  const ctx = {
    idx, inputs: {}, steps: 0, started, trace, runId: null, force: null, stopBy: null,
    author: { kind: 'scenario', id: null, name: 'Test run' },
    caller,
    onStep: async (n) => {
      if (String(n.id) !== String(nodeId)) return;
      const entry = idx.byType.get(n.type) || {};
      if (entry.group !== 'machine') trace.push({ at: at(), text: entry.title || n.type, node: String(n.id), level: null });
      // The demo paces a test run's step as it paces a scenario run's, so its time reads as one step's.
      if (world.stepDelayMs) await pace(world, world.stepDelayMs);
    },
  };
  const record = { graph: graph && typeof graph === 'object' && !Array.isArray(graph) ? graph : {} };
  let timer = null;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => {
      // The run reported as failed stops acting: its next step, a wait or a command's answer ends it.
      ctx.stopBy = 'the 35 s limit';
      reject(new RunFailure('the test run took longer than 35 s', String(nodeId)));
    }, world.testRunMs || TEST_MS);
  });
  try {
    const outputs = await Promise.race([execute(world, ctx, channelId, record, null, {}, 0, { nodeId, known: known || {} }), late]);
    const ms = world.now() - started;
    trace.push({ at: at(), text: 'done', node: String(nodeId), level: 'ok' });
    return { ok: true, outputs: outputs || {}, trace, ms, error: null };
  } catch (e) {
    const error = String(e.message || e);
    trace.push({ at: at(), text: error, node: e.node || String(nodeId), level: 'error' });
    return { ok: false, outputs: {}, trace, ms: world.now() - started, error };
  } finally {
    clearTimeout(timer);
  }
}

// What the server can tell of a node's inputs before it runs ("control:node:inputs"): the values it works
// out through pure nodes, the flow node an input waits for (its title), and why a value cannot be had.
async function nodeInputs(world, channelId, graph, nodeId, known) {
  const idx = catalogIndex(world.catalog());
  const ctx = { idx, inputs: {}, steps: 0, started: world.now(), trace: [], runId: null, force: null, stopBy: null, author: null, onStep: async () => {} };
  const record = { graph: graph && typeof graph === 'object' && !Array.isArray(graph) ? graph : {} };
  const values = {};
  const needs = {};
  const problems = {};
  const probe = await execute(world, ctx, channelId, record, null, {}, 0, { nodeId, known: known || {}, preview: true });
  for (const pin of probe.pinsOf().ins) {
    if (pin.type === 'exec') continue;
    if (!probe.wires.some((w) => w.to && String(w.to.node) === String(nodeId) && w.to.pin === pin.name)) continue;
    try {
      const v = await probe.inputOf(pin.name);
      values[pin.name] = v === undefined ? null : v;
    } catch (e) {
      if (e instanceof NeedsRun) needs[pin.name] = e.title;
      else problems[pin.name] = String(e.message || e);
    }
  }
  return { values, needs, problems };
}

module.exports = { runNode, nodeInputs, runScenario, newRunId, boundedMatch, validateGraph, summaryOf, inputsOf, pinsOf, catalogIndex, eventNodeOf, MAX_STEPS, MAX_DEPTH, RUN_MATCH_MS };
