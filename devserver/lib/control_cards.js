'use strict';
// The interactive cards of the development backend: a card store per control, cards as kind 3 messages of
// their chat channel, evaluation of a card's source (a command over the control's RCON link to the simulated
// game server, a GET to its HTTP service) into field values, the watch ("control:card:watch": evaluate at
// once, then every `intervalS` for 60 s after the last watch), manual refresh, presses that run the
// button's scenario and their replies and ends, enable and delete.
//
// Operations: "control:card:list", "control:card:get", "control:card:enable", "control:card:delete",
// "control:card:refresh" (within 10 s: "card_refresh_wait:<ms>"), "control:card:press" (a repeat within
// 1.5 s: "card_press_wait:<ms>"), "control:card:watch", "control:scenario:mine". Events:
// "control:card:updated", "control:card:reply", "control:card:pressed".
//
// A press runs the button's scenario in the scenario engine (lib/scenario_engine.js through the scenario
// store of lib/scenario_store.js): a scenario the card picked, or the button's own one, which the store
// keeps tied to the card. The run has the engine's limits, its place in the runs list, its "control:run"
// updates and its journal entry (worded "card"), as a run from the scenarios tab; its "reply_to_presser"
// texts go to the one who pressed. A button's inputs are those of the scenario it runs. A card whose source
// is a scenario takes the outputs of that scenario's runs as they end done; evaluating it reads the last
// such run and never starts one.
//
// Demo world (`--seed`), Workshop › "#server-status": "Players" (JSON: a bar, a table with a dangerous
// "Kick", a balance and a list), "Server" (parsed by a regular expression), "Controls" (a switch, a select,
// an input and a note), "Frozen" (held control) and "Lab relay" (HTTP down); "#staff" holds "Restart".
//
// Test control under "/__test/control/cards/": state {cardId, state, reason}, ack {mode: "lose" | "early"
// | "endless" | "normal"}, fail {runs}, list (GET).

const { readJson, sendJson } = require('./http_util');
const { newRunId, boundedMatch, inputsOf } = require('./scenario_engine');

const RANK = { none: 0, view: 1, buttons: 2, console: 3, edit: 4 };
const STATUS_CHANNEL = '253';
const STAFF_CHANNEL = '235';
const WATCH_MS = 60000;
const REFRESH_GAP_MS = 10000;
const PRESS_GAP_MS = 1500;
const ROWS_KEPT = 20;

function fail(op, code) {
  return new Error(`${op}: ${code}`);
}

// ---- values of an answer

// "data.players", "list[0].name", "[3]": the value at the path, or undefined.
function at(root, path) {
  if (!path) return root;
  let cur = root;
  const re = /([^.[\]]+)|\[(\d{1,4})\]/g;
  let m;
  while ((m = re.exec(path)) !== null) {
    if (cur === null || cur === undefined) return undefined;
    if (m[1] !== undefined) cur = typeof cur === 'object' && !Array.isArray(cur) ? cur[m[1]] : undefined;
    else cur = Array.isArray(cur) ? cur[Number(m[2])] : undefined;
  }
  return cur;
}

function looksJson(t) {
  try {
    JSON.parse(t);
    return t.trim() !== '';
  } catch (e) {
    return false;
  }
}

function text(v) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'string') return v;
  if (typeof v === 'number' || typeof v === 'boolean') return String(v);
  return JSON.stringify(v).slice(0, 200);
}

function compare(v, op, value) {
  const a = Number(v);
  const b = Number(value);
  const numeric = !Number.isNaN(a) && !Number.isNaN(b) && String(value).trim() !== '';
  switch (op) {
    case '>=': return numeric && a >= b;
    case '>': return numeric && a > b;
    case '<=': return numeric && a <= b;
    case '<': return numeric && a < b;
    case '!=': return text(v) !== String(value);
    case 'contains': return text(v).toLowerCase().includes(String(value).toLowerCase());
    default: return text(v) === String(value);
  }
}

function levelOfValue(field, v) {
  let level = null;
  for (const c of field.conditions || []) {
    if (!compare(v, c.op || '>=', c.value)) continue;
    if (c.level === 'bad') return 'bad';
    level = 'warn';
  }
  return level;
}

function reduceList(field, list) {
  const r = field.reduce || {};
  let items = Array.isArray(list) ? list.slice() : [];
  if (r.where && r.where.path) items = items.filter((x) => compare(at(x, r.where.path), r.where.op || '=', r.where.value || ''));
  return items;
}

function aggregate(r, items) {
  if (!r || r.count === 'count' || !r.count) return items.length;
  const nums = items.map((x) => Number(at(x, r.of))).filter((n) => !Number.isNaN(n));
  const sum = nums.reduce((a, b) => a + b, 0);
  return r.count === 'sum' ? sum : nums.length ? sum / nums.length : 0;
}

function fieldValue(field, root, nowIso) {
  const raw = field.kind === 'input' ? null : at(root, field.path);
  const r = field.reduce || null;
  switch (field.kind) {
    case 'table': {
      const items = reduceList(field, raw);
      const rows = items.slice(0, ROWS_KEPT).map((x) => (field.columns || []).map((c) => text(at(x, c.path))));
      return { v: items.length, rows, total: items.length };
    }
    case 'list': {
      const items = reduceList(field, raw);
      return { v: items.length, items: items.slice(0, ROWS_KEPT).map((x) => text(field.item ? at(x, field.item) : x)), total: items.length };
    }
    case 'balance': {
      const items = reduceList(field, raw);
      const groups = new Map();
      for (const x of items) {
        const g = text(at(x, (r && r.groupBy) || ''));
        groups.set(g, (groups.get(g) || 0) + (r && r.count === 'sum' ? Number(at(x, r.of)) || 0 : 1));
      }
      let list = [...groups.entries()].map(([name, v]) => ({ name, v }));
      if (!r || !r.sort || r.sort.by !== 'name') list.sort((a, b) => b.v - a.v);
      else list.sort((a, b) => a.name.localeCompare(b.name));
      return { v: items.length, groups: list };
    }
    case 'time':
      return raw === undefined ? { v: null } : { v: raw, at: typeof raw === 'string' ? raw : new Date(Date.now() + Number(raw) * 1000).toISOString() };
    default: {
      // A number or a bar of a list counts its items unless its reduce says otherwise.
      const counts = r || (field.kind === 'number' || field.kind === 'bar' ? { count: 'count' } : null);
      let v = Array.isArray(raw) && counts ? aggregate(counts, reduceList(field, raw)) : raw;
      if (v === undefined) return { v: null };
      const out = { v };
      if (field.kind === 'bar') out.max = Number(field.max && !Number.isNaN(Number(field.max)) ? field.max : at(root, field.max || '')) || null;
      if (field.of) out.of = field.of;
      if (field.kind === 'select' && field.options) out.items = (at(root, field.options) || []).map(text);
      const level = levelOfValue(field, v);
      if (level) out.level = level;
      void nowIso;
      return out;
    }
  }
}

// A text answer read by a parse rule: the capturing groups bound by position to typed names.
function parseText(parse, answer) {
  let m;
  try {
    // The subject is the answer without its trailing line ends, as the editor reads it; a pattern that
    // backtracks without end is stopped as the editor's matching is.
    m = boundedMatch(String(parse.regex), 'u', String(answer).replace(/[\r\n]+$/, ''));
  } catch (e) {
    return { bad: 'pattern' };
  }
  if (!m) return { bad: 'pattern' };
  const out = {};
  (parse.names || []).forEach((n, i) => {
    const g = m[i + 1];
    if (g === undefined) return;
    if (n.type === 'number') out[n.name] = Number(String(g).replace(',', '.'));
    else if (n.type === 'list') out[n.name] = g.split(n.sep || ', ');
    else out[n.name] = g;
  });
  return { root: out };
}

// ---- the quick-button graph of a card button

// The graph of a quick button, as the client's button form writes it: the on_button event with one input
// per field of the command ("kick {name}"), a format node filling them in, the RCON command, and its answer
// replied to the presser (else posted to the channels). Node ids n1, n2, … in the order added.
function quickGraph(name, command, { presser = true, dangerous = false } = {}) {
  const fields = [];
  for (const m of String(command).matchAll(/\{([^{}\s]+)\}/g)) if (!fields.includes(m[1])) fields.push(m[1]);
  const graph = { format_version: 1, name, inputs: fields.map((f) => ({ name: f, type: 'string' })), outputs: [], variables: [], nodes: [], wires: [] };
  const add = (type, x, extra = {}) => {
    const id = `n${graph.nodes.length + 1}`;
    graph.nodes.push({ id, type, x, y: 60, ...extra });
    return id;
  };
  const wire = (from, fromPin, to, toPin) => graph.wires.push({ from: { node: from, pin: fromPin }, to: { node: to, pin: toPin } });
  const start = add('on_button', 40, { props: { label: name, ...(dangerous && fields.length === 0 ? { confirm: true } : {}) } });
  let rcon;
  if (fields.length) {
    const format = String(command).replace(/\{([^{}\s]+)\}/g, (_, f) => `{${fields.indexOf(f)}}`);
    const fmt = add('format_text', 340, { props: { args: fields.length }, values: { format } });
    fields.forEach((f, i) => wire(start, f, fmt, String(i)));
    rcon = add('rcon_command', 640);
    wire(fmt, 'result', rcon, 'command');
  } else {
    rcon = add('rcon_command', 340, { values: { command } });
  }
  wire(start, 'then', rcon, 'in');
  const answer = add(presser ? 'reply_to_presser' : 'post_to_channel', graph.nodes[graph.nodes.length - 1].x + 300);
  wire(rcon, 'done', answer, 'in');
  wire(rcon, 'response', answer, 'message');
  return graph;
}

function registerControlCards(router, state, gateway) {
  const world = state.controlWorld;
  const store = state.messages;
  const cards = new Map(); // card id -> card record
  const watchers = new Map(); // card id -> watch end (ms)
  const lastPress = new Map(); // `${uid}|${card}|${button}` -> ms
  let ackMode = 'normal';
  let failRuns = 0;
  let seq = 0;
  const nextId = (prefix) => `${prefix}-${Date.now().toString(36)}-${++seq}`;

  const meOf = (socket) => (state.serversModel ? state.serversModel.meOf(socket) : '100');
  const uidOf = (socket) => (state.accountOf && state.accountOf(socket)) || meOf(socket);
  const model = () => world.model();
  const controlOf = (id) => model().controls.get(id);
  const levelOf = (card, uid) => (world.levelOf ? world.levelOf(card.controlId, uid) : 'edit');
  const controlState = (c) => (!c ? 'off' : c.hold ? 'held' : c.enabled === false ? 'off' : 'on');
  const controlName = (controlId) => {
    const found = state.serversModel && state.serversModel.world();
    if (!found) return controlId;
    for (const s of found.servers.values()) {
      const ch = s.channels.find((x) => x.id === controlId);
      if (ch) return ch.name;
    }
    return controlId;
  };

  // The inputs a press of the button asks for: those of the scenario it runs (the picked one, or its own
  // graph in the store), read at each payload so later edits of the scenario show; a button whose scenario
  // is not there keeps the inputs it was saved with.
  function buttonInputs(card, b) {
    const s = b.scenarioId ? scenarios().find(card.controlId, b.scenarioId) : null;
    if (s) return inputsOf(s.graph);
    return b.graph ? inputsOf(b.graph) : b.inputs || [];
  }

  // The card as messages carry it.
  function payload(card) {
    const c = controlOf(card.controlId);
    return {
      id: card.id,
      controlId: card.controlId,
      controlName: controlName(card.controlId),
      connection: card.source.kind === 'scenario' ? 'scenario' : card.source.connection,
      name: card.name,
      fields: card.fields,
      values: card.values,
      valuesAt: card.valuesAt,
      state: card.state,
      reason: card.reason,
      downSince: card.downSince,
      enabled: card.enabled,
      paused: false,
      controlState: controlState(c),
      intervalS: card.intervalS,
      refreshing: !!card.refreshing,
      buttons: card.buttons.map(({ graph, command, ...b }) => ({ ...b, inputs: buttonInputs(card, b) })),
      scenarioName: card.scenarioName || '',
      refresh: card.refresh || null,
      note: card.note || null,
      rightsChanged: false,
    };
  }
  function full(card) {
    return { ...payload(card), channelId: card.channelId, conversationId: card.conversationId, messageId: card.messageId, source: card.source, askedIntervalS: card.askedIntervalS || card.intervalS, boostWhenOpen: card.boostWhenOpen !== false, version: card.version, lastSample: card.lastSample || null };
  }
  function push(card) {
    const p = payload(card);
    const m = store.get(card.conversationId, card.messageId);
    if (m) store.update(card.conversationId, card.messageId, { card: p });
    store.push(card.conversationId, 'control:card:updated', { messageId: card.messageId, conversationId: card.conversationId, card: p });
  }

  // One command at a time per link: the RCON client does not keep overlapping answers apart.
  const queues = new Map();
  function sendOver(controlId, kind, command) {
    const link = model().links.get(`${controlId}|${kind}`);
    if (!link) return Promise.reject(new Error('no link'));
    const key = `${controlId}|${kind}`;
    const prev = queues.get(key) || Promise.resolve();
    const next = prev.catch(() => {}).then(() => link.send(command));
    queues.set(key, next.catch(() => {}));
    return next;
  }

  const scenarios = () => world.scenarios;

  // The answer of a scenario run for a card: its outputs as JSON text. A run that fails, or takes longer
  // than `waitMs`, throws with its words.
  async function scenarioAnswer(controlId, scenarioId, actorId, waitMs = 30000) {
    const { done } = scenarios().start(controlId, scenarioId, {}, { trigger: 'manual', actorId });
    let timer = null;
    const late = new Promise((r) => {
      timer = setTimeout(() => r(null), waitMs);
    });
    const run = await Promise.race([done, late]);
    clearTimeout(timer);
    if (!run) throw new Error('The scenario did not finish in time');
    if (run.status !== 'done') throw new Error(run.error || 'The scenario stopped');
    return JSON.stringify(run.outputs || {});
  }

  // The answer of the card's source: the command's, or for a scenario source the outputs of the scenario's
  // last run that ended done (null before any; evaluating never starts the scenario, its runs update the card).
  async function answerOf(card) {
    const c = controlOf(card.controlId);
    if (!c) throw new Error('no control');
    if (card.source.kind === 'scenario') {
      const done = scenarios().lastDone(card.controlId, card.source.scenarioId);
      return done ? JSON.stringify(done.outputs || {}) : null;
    }
    let answer = String(await sendOver(card.controlId, card.source.connection, card.source.command));
    if (card.source.connection === 'http') answer = answer.split('\n').slice(1).join('\n');
    return answer;
  }

  // The demo's game server moves (players come and go, kicks take them off) once cards are watched: from the
  // first answer of a watched card on, so that a row action pressed right after the first values acts on the
  // live world (the next second's tick comes too late for it).
  const goLive = () => {
    const game = state.options.seed && world.games.games.get('press-rcon');
    if (game && game.child && game.child.connected && !game.child.cardsLive) {
      game.child.cardsLive = true;
      game.child.send({ live: true });
    }
  };

  async function evaluate(card) {
    const c = controlOf(card.controlId);
    if (!card.enabled || !c || controlState(c) !== 'on') return;
    if (card.evaluating) return;
    card.evaluating = true;
    card.refreshing = true;
    push(card);
    const nowIso = new Date().toISOString();
    try {
      const answer = await answerOf(card);
      if ((watchers.get(card.id) || 0) >= Date.now()) goLive();
      if (answer === null) return;
      takeAnswer(card, answer, nowIso);
    } catch (e) {
      failed(card, e, nowIso);
    } finally {
      card.evaluating = false;
      card.refreshing = false;
      card.lastEvalAt = Date.now();
      push(card);
    }
  }

  // The values of the card from its source's answer; an answer that cannot be read throws with `bad` set.
  function takeAnswer(card, answer, nowIso) {
    if (!card.noSample) card.lastSample = { text: answer, at: nowIso, bytes: Buffer.byteLength(answer, 'utf8'), json: looksJson(answer), error: null };
    let root;
    if (card.source.parse) {
      const parsed = parseText(card.source.parse, answer);
      if (parsed.bad) throw Object.assign(new Error('bad'), { bad: parsed.bad });
      root = parsed.root;
    } else {
      if (!answer.trim()) throw Object.assign(new Error('bad'), { bad: 'empty' });
      try {
        root = JSON.parse(answer);
      } catch (e) {
        throw Object.assign(new Error('bad'), { bad: 'not_json' });
      }
    }
    const values = {};
    for (const f of card.fields) if (f.kind !== 'input') values[f.id] = fieldValue(f, root, nowIso);
    card.values = values;
    card.valuesAt = nowIso;
    card.state = 'ok';
    card.reason = null;
    card.downSince = null;
  }

  // An answer that could not be read makes the card "bad"; a source that did not answer, "down".
  function failed(card, e, nowIso) {
    if (e.bad) {
      card.state = 'bad';
      card.reason = e.bad;
    } else {
      if (card.state !== 'down') card.downSince = nowIso;
      card.state = 'down';
      card.reason = 'down';
    }
  }

  // A run of a scenario that ended done sets the values of the cards it is the source of.
  scenarios().onDone((channelId, scenarioId, done) => {
    for (const card of cards.values()) {
      if (card.controlId !== channelId || card.source.kind !== 'scenario' || card.source.scenarioId !== scenarioId) continue;
      if (!card.enabled) continue;
      const nowIso = new Date().toISOString();
      try {
        takeAnswer(card, JSON.stringify(done.outputs || {}), nowIso);
      } catch (e) {
        failed(card, e, nowIso);
      }
      card.lastEvalAt = Date.now();
      push(card);
    }
  });
  scenarios().cardsFedBy((channelId, scenarioId) =>
    [...cards.values()].filter((c) => c.controlId === channelId && c.source.kind === 'scenario' && c.source.scenarioId === scenarioId).map((c) => c.id));

  // ---- presses

  // The press's inputs go into commands: a value holding a line break or a control character is refused
  // before anything runs. The name of the first such input, or null.
  function refusedInput(inputs) {
    for (const [name, v] of Object.entries(inputs)) if (/[\u0000-\u001f\u007f]/.test(text(v))) return name;
    return null;
  }

  // The own scenarios of a card's buttons: kept in the scenario store, tied to the card (under its name of
  // now, also for the own buttons that bring no new graph).
  const ownId = (card, button) => `${card.controlId}-card-${card.id}-${button.id}`;
  function keepOwnScenarios(card, socket) {
    scenarios().tieOwn(card.controlId, card.buttons.filter((b) => b.own && !b.graph).map((b) => b.scenarioId), { id: card.id, name: card.name });
    for (const b of card.buttons) {
      if (!b.own || !b.graph) continue;
      const graph = { ...b.graph, name: String(b.graph.name || b.scenarioName || b.label || '') };
      scenarios().keepOwn(card.controlId, { id: b.scenarioId, graph, card: { id: card.id, name: card.name } }, socket);
      b.scenarioName = graph.name;
      // The store holds the graph from now on: the card names its scenario only.
      delete b.graph;
    }
  }

  function toUser(uid, event, p) {
    gateway.pushWhere((s) => uidOf(s) === uid, event, p);
  }

  function mayPress(card, button, uid) {
    const level = levelOf(card, uid);
    if ((RANK[level] || 0) >= RANK.buttons) return true;
    return button.audience === 'channel' && !button.dangerous && !button.off;
  }

  // ---- operations

  const h = (name, fn) => gateway.handle(name, fn);
  const cardOf = (op, id) => {
    const card = cards.get(id);
    if (!card) throw fail(op, 'card_not_found');
    return card;
  };
  h('control:card:list', (p, socket) => {
    const uid = uidOf(socket);
    const list = [...cards.values()].filter((c) => c.controlId === p.controlId && (RANK[levelOf(c, uid)] || 0) >= RANK.view);
    return { cards: list.map(full) };
  });
  h('control:card:get', (p) => full(cardOf('control:card:get', p.cardId)));
  h('control:card:enable', (p, socket) => {
    const card = cardOf('control:card:enable', p.cardId);
    if ((RANK[levelOf(card, uidOf(socket))] || 0) < RANK.edit) throw fail('control:card:enable', 'control_forbidden');
    card.enabled = p.enabled !== false;
    push(card);
    return full(card);
  });
  h('control:card:delete', (p, socket) => {
    const card = cardOf('control:card:delete', p.cardId);
    if ((RANK[levelOf(card, uidOf(socket))] || 0) < RANK.edit) throw fail('control:card:delete', 'control_forbidden');
    cards.delete(card.id);
    // "scenarios" (true unless false): the scenarios made for the card's own buttons go with it.
    // Kept, they are tied to no card any more.
    const ownIds = card.buttons.filter((b) => b.own).map((b) => b.scenarioId);
    if (p.scenarios !== false) scenarios().dropOwn(card.controlId, ownIds, socket);
    else scenarios().tieOwn(card.controlId, ownIds, null);
    if (card.source.kind === 'scenario') scenarios().changed(card.controlId);
    const removed = store.remove(card.conversationId, card.messageId);
    if (removed) store.push(card.conversationId, 'message:deleted', { conversationId: card.conversationId, messageId: card.messageId });
    return {};
  });
  h('control:card:refresh', (p, socket) => {
    const card = cardOf('control:card:refresh', p.cardId);
    const level = levelOf(card, uidOf(socket));
    if (card.refresh === 'none' || (card.refresh === 'buttons' && (RANK[level] || 0) < RANK.buttons)) throw fail('control:card:refresh', 'control_forbidden');
    const since = Date.now() - (card.refreshedAt || 0);
    if (since < REFRESH_GAP_MS) throw fail('control:card:refresh', `card_refresh_wait:${REFRESH_GAP_MS - since}`);
    card.refreshedAt = Date.now();
    evaluate(card);
    return {};
  });
  // A plain emit without acknowledgement: the gateway's operation handlers answer only acknowledged calls.
  const watch = (p) => {
    const conversationId = p && p.conversationId;
    if (typeof conversationId !== 'string') return;
    for (const card of cards.values()) {
      if (card.conversationId !== conversationId) continue;
      watchers.set(card.id, Date.now() + WATCH_MS);
      if (!card.lastEvalAt || Date.now() - card.lastEvalAt > 3000) evaluate(card);
    }
  };
  gateway.io.on('connection', (socket) => socket.on('control:card:watch', watch));
  h('control:card:watch', (p) => watch(p));
  h('control:scenario:mine', (p, socket) => {
    const uid = uidOf(socket);
    const runs = [];
    for (const card of cards.values()) {
      if (card.controlId !== p.channelId) continue;
      if ((RANK[levelOf(card, uid)] || 0) >= RANK.buttons) for (const b of card.buttons) runs.push(b.scenarioId);
    }
    return { runs: [...new Set(runs)] };
  });
  h('control:card:press', (p, socket) => {
    const op = 'control:card:press';
    const card = cardOf(op, p.cardId);
    const button = card.buttons.find((b) => b.id === p.buttonId);
    if (!button) throw fail(op, 'card_button_not_found');
    const uid = uidOf(socket);
    if (!mayPress(card, button, uid)) throw fail(op, 'control_forbidden');
    if (controlState(controlOf(card.controlId)) !== 'on') throw fail(op, 'control_off');
    const key = `${uid}|${card.id}|${button.id}`;
    const since = Date.now() - (lastPress.get(key) || 0);
    if (since < PRESS_GAP_MS) throw fail(op, `card_press_wait:${PRESS_GAP_MS - since}`);
    const scenario = scenarios().find(card.controlId, button.scenarioId);
    if (!scenario) throw fail(op, 'control_scenario_not_found');
    if (scenario.enabled === false) throw fail(op, 'control_scenario_disabled');
    lastPress.set(key, Date.now());
    const runId = newRunId();
    const inputs = p.inputs && typeof p.inputs === 'object' && !Array.isArray(p.inputs) ? p.inputs : {};
    const mode = ackMode;
    const end = (outcome) => {
      if (mode === 'endless') return;
      toUser(uid, 'control:card:pressed', { cardId: card.id, buttonId: button.id, runId, status: outcome.status, error: outcome.error || null });
    };
    const reply = (t) => toUser(uid, 'control:card:reply', { cardId: card.id, conversationId: card.conversationId, controlId: card.controlId, controlName: controlName(card.controlId), runId, text: t, at: new Date().toISOString() });
    const runOnce = async () => {
      const refused = refusedInput(inputs);
      if (refused) return { status: 'failed', error: `the value of ${refused} holds a line break or control character` };
      const started = scenarios().startBy(card.controlId, button.scenarioId, inputs, socket, { trigger: 'button', journalAs: 'card', reply, runId });
      const run = await started.done;
      return { status: run.status === 'done' ? 'done' : 'failed', error: run.error || null };
    };
    const run = () =>
      runOnce()
        .catch((e) => ({ status: 'failed', error: String(e && e.message ? e.message : e) }))
        .then((outcome) => {
          if (failRuns > 0) {
            failRuns -= 1;
            outcome = { status: 'failed', error: 'the scenario stopped' };
          }
          end(outcome);
          setTimeout(() => evaluate(card), 300);
        });
    if (mode === 'early') {
      // The run's events overtake the acknowledgement.
      return new Promise((resolve) => {
        run().then(() => setTimeout(() => resolve({ runId }), 200));
      });
    }
    setTimeout(run, 400);
    if (mode === 'lose') return new Promise(() => {});
    return { runId };
  });

  function postToChannel(card, t) {
    const m = store.append(card.conversationId, { authorId: '1998', author: { id: '1998', username: 'control', discriminator: '0000', displayName: controlName(card.controlId), avatarId: null }, content: t, kind: 0, attachments: [], reactions: [], embeds: [], pinned: false });
    store.push(card.conversationId, 'message:new', m);
  }

  // ---- demo cards

  function addCard(def) {
    const id = def.id;
    const conversationId = `conv-${def.channelId}`;
    const card = {
      version: 1, enabled: true, intervalS: 15, values: null, valuesAt: null, state: 'first', reason: null, downSince: null, note: null, refresh: null,
      ...def,
      conversationId,
      buttons: (def.buttons || []).map((b) => ({ audience: 'buttons', confirm: false, dangerous: false, off: false, own: true, inputs: [], scenarioName: b.label, scenarioId: `${def.controlId}-card-${id}-${b.id}`, ...b })),
    };
    card.buttons.forEach((b) => {
      b.graph = quickGraph(b.scenarioName, b.command, { dangerous: b.dangerous });
    });
    keepOwnScenarios(card, null);
    const message = store.appendSeeded(conversationId, {
      authorId: '1998', author: { id: '1998', username: 'control', discriminator: '0000', displayName: controlName(def.controlId), avatarId: null },
      content: '', kind: 3, attachments: [], reactions: [], embeds: [], pinned: !!def.pinned, card: null,
    });
    card.messageId = message.id;
    cards.set(id, card);
    store.update(conversationId, message.id, { card: payload(card) });
    return card;
  }

  function seed() {
    cards.clear();
    watchers.clear();
    for (const conv of [`conv-${STATUS_CHANNEL}`, `conv-${STAFF_CHANNEL}`])
      for (const m of store.all(conv).filter((x) => x.kind === 3).map((x) => x.id)) store.remove(conv, m);
    if (!state.options.seed) return;
    addCard({
      id: 'card-players', controlId: '239', channelId: STATUS_CHANNEL, name: 'Players', pinned: true,
      source: { kind: 'command', connection: 'rcon', command: '#tl roster', parse: null, scenarioId: '' },
      fields: [
        { id: 'online', path: 'data.count', label: 'Online', kind: 'bar', width: 'third', header: true, max: 'data.max', conditions: [{ op: '>=', value: '20', level: 'warn' }] },
        { id: 'map', path: 'data.map', label: 'Map', kind: 'text', width: 'third' },
        { id: 'uptime', path: 'data.started', label: 'Up since', kind: 'time', width: 'third', time: 'since' },
        { id: 'players', path: 'data.players', label: 'Players', kind: 'table', width: 'full', columns: [{ path: 'name', label: 'Name' }, { path: 'ping', label: 'Ping' }, { path: 'team', label: 'Team' }], reduce: { first: 5, count: 'count' } },
        { id: 'teams', path: 'data.players', label: 'Teams', kind: 'balance', width: 'half', reduce: { groupBy: 'team', count: 'count' }, colors: { Red: 'red', Blue: 'blue' } },
        { id: 'names', path: 'data.players', label: 'On the server', kind: 'list', width: 'half', item: 'name' },
      ],
      buttons: [
        { id: 'kick', label: 'Kick', row: 'players', dangerous: true, confirm: true, consequence: 'The player is thrown off the server', command: 'kick {name}', inputs: [{ name: 'name', type: 'string' }] },
        { id: 'greet', label: 'Greet', audience: 'channel', command: 'say Hello from the card', scenarioId: '239-sc-card-greet', scenarioName: 'Greet the players' },
        { id: 'status', label: 'Status', command: 'status' },
      ],
    });
    addCard({
      id: 'card-server', controlId: '239', channelId: STATUS_CHANNEL, name: 'Server', intervalS: 30,
      source: { kind: 'command', connection: 'rcon', command: 'who', parse: { regex: '^(\\d+) players online:\\n#1 (\\S+) ping (\\d+)', names: [{ name: 'count', type: 'number', sep: null }, { name: 'top', type: 'text', sep: null }, { name: 'ping', type: 'number', sep: null }] }, scenarioId: '' },
      fields: [
        { id: 'count', path: 'count', label: 'Players', kind: 'number', width: 'third', of: 'online', header: true },
        { id: 'top', path: 'top', label: 'First in list', kind: 'text', width: 'third' },
        { id: 'ping', path: 'ping', label: 'Ping', kind: 'number', width: 'third', of: 'ms', conditions: [{ op: '>=', value: '80', level: 'bad' }, { op: '>=', value: '40', level: 'warn' }] },
      ],
    });
    addCard({
      id: 'card-controls', controlId: '239', channelId: STATUS_CHANNEL, name: 'Controls', intervalS: 30,
      note: { text: 'Maintenance tonight at 22:00', by: 'Anna', at: new Date().toISOString() },
      source: { kind: 'command', connection: 'rcon', command: 'status', parse: null, scenarioId: '' },
      fields: [
        { id: 'pvp', path: 'data.pvp', label: 'PvP', kind: 'switch', width: 'third', on: 'On', off: 'Off', send: { on: 'on', off: 'off' } },
        { id: 'level', path: 'data.map', label: 'Map', kind: 'select', width: 'half', choices: ['de_press', 'de_dust', 'de_lab'] },
        { id: 'say', path: '', label: 'Say', kind: 'input', width: 'full', placeholder: 'A line for everyone' },
      ],
      buttons: [
        { id: 'pvp-set', label: 'Set PvP', element: 'pvp', command: 'pvp {value}' },
        { id: 'map-set', label: 'Change map', element: 'level', confirm: true, command: 'changelevel {value}' },
        { id: 'say-send', label: 'Send', element: 'say', command: 'say {text}' },
      ],
    });
    addCard({
      id: 'card-frozen', controlId: '252', channelId: STATUS_CHANNEL, name: 'Frozen',
      source: { kind: 'command', connection: 'rcon', command: 'status', parse: null, scenarioId: '' },
      fields: [{ id: 'state', path: 'data.ok', label: 'Running', kind: 'lamp', width: 'third' }],
    });
    addCard({
      id: 'card-lab', controlId: '250', channelId: STATUS_CHANNEL, name: 'Lab relay', intervalS: 30,
      source: { kind: 'command', connection: 'http', command: '/relays', parse: null, scenarioId: '' },
      fields: [{ id: 'relays', path: 'data.rows', label: 'Relays', kind: 'list', width: 'full', item: 'relay' }],
    });
    addCard({
      id: 'card-restart', controlId: '239', channelId: STAFF_CHANNEL, name: 'Restart', intervalS: 60, noSample: true,
      source: { kind: 'command', connection: 'rcon', command: 'status', parse: null, scenarioId: '' },
      fields: [
        { id: 'players', path: 'data.players', label: 'Players', kind: 'number', width: 'half', of: 'on the server' },
        { id: 'tick', path: 'data.tick', label: 'Tick', kind: 'number', width: 'half' },
      ],
      buttons: [{ id: 'restart', label: 'Restart', dangerous: true, command: 'say Restarting in 10 s' }],
    });
  }

  // Watched cards are evaluated every `intervalS` until their watch ends.
  const tick = setInterval(() => {
    const t = Date.now();
    goLive();
    for (const card of cards.values()) {
      const until = watchers.get(card.id) || 0;
      if (until < t) continue;
      if (!card.lastEvalAt || t - card.lastEvalAt >= card.intervalS * 1000) evaluate(card);
    }
  }, 1000);
  tick.unref();

  const route = (method, name, fn) =>
    router.add(method, `/__test/control/cards/${name}`, async (req, res) => {
      try {
        const body = method === 'GET' ? {} : await readJson(req);
        sendJson(res, 200, (await fn(body)) || { ok: true });
      } catch (e) {
        sendJson(res, 400, { error: String(e.message || e) });
      }
    });
  route('POST', 'state', ({ cardId, state: next, reason }) => {
    const card = cardOf('state', cardId);
    card.state = next;
    card.reason = reason || null;
    if (next === 'down') card.downSince = new Date().toISOString();
    push(card);
  });
  route('POST', 'ack', ({ mode }) => {
    ackMode = mode || 'normal';
  });
  route('POST', 'fail', ({ runs }) => {
    failRuns = Number(runs) || 0;
  });
  route('GET', 'list', () => ({ cards: [...cards.values()].map(full) }));

  const announce = () => {
    if (state.options.seed) state.features = [...new Set([...(state.features || []), 'controlScenarioRights'])];
  };
  announce();
  seed();
  const reset = state.reset;
  state.reset = () => {
    reset();
    announce();
    ackMode = 'normal';
    failRuns = 0;
    lastPress.clear();
    seed();
  };
  return { cards, evaluate, scenarioAnswer, keepOwnScenarios, ownId, quickGraph, payload, full, push, sendOver, controlOf, controlState, controlName, levelOf, uidOf, nextId, watchers };
}

module.exports = { registerControlCards, quickGraph, parseText, fieldValue, looksJson };
