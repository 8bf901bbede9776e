'use strict';
// The scenarios of the control channels: the store (list, refs, get, validate, save, enable, order,
// upload, duplicate, delete), their runs (run, stop, get, runs:list) through the engine
// (lib/scenario_engine.js), the triggers (run requests, calls, schedules, messages of the simulated
// services), the demo scenarios and the test control "/__test/control/trigger". Every change pushes
// "control:scenario:updated"; every run step pushes "control:run". With `--state` the store is kept.
//
// Each scenario record: { id, name, enabled, version, savedAt, savedBy, graph, rightsRows, buttonOrder,
// source, card }; summaries are derived from the graph (engine.summaryOf).

const { loadCatalog } = require('./control_catalog');
const engine = require('./scenario_engine');
const { realShellsOf } = require('./real_shell');
const { shellRefusal, PER_USER } = require('./machine_terminal');
const { editorScenarios, editorRuns } = require('./scenario_editor_world');
const { panelScenarios, panelRuns } = require('./scenario_panels_world');

const RUNS_KEPT = 50;
// The zone of a daily or weekly schedule that names none, as the editor reads it.
const SCHEDULE_ZONE = 'Europe/Moscow';
const WEEKDAY = { Mon: 1, Tue: 2, Wed: 3, Thu: 4, Fri: 5, Sat: 6, Sun: 7 };

// The wall clock of instant `t` in the time zone: { hhmm, day } (day 1 = Monday … 7 = Sunday), or null for a
// zone that is not known.
function wallClock(t, zone) {
  let parts;
  try {
    parts = new Intl.DateTimeFormat('en-GB', { timeZone: zone, hourCycle: 'h23', hour: '2-digit', minute: '2-digit', weekday: 'short' }).formatToParts(new Date(t));
  } catch (e) {
    return null;
  }
  const part = (type) => (parts.find((x) => x.type === type) || {}).value || '';
  return { hhmm: `${part('hour')}:${part('minute')}`, day: WEEKDAY[part('weekday')] || 0 };
}

// Whether the schedule fires in the minute of `t`: an interval every N minutes from the epoch, daily and
// weekly times by the wall clock of the schedule's own zone.
function dueNow(schedule, t) {
  if (!schedule || typeof schedule !== 'object') return false;
  const minute = Math.floor(t / 60000);
  if (schedule.mode === 'interval') {
    const every = Math.max(1, Math.floor(Number(schedule.every) || 0));
    return minute % every === 0;
  }
  if (schedule.mode !== 'daily' && schedule.mode !== 'weekly') return false;
  const zone = typeof schedule.tz === 'string' && schedule.tz.trim() ? schedule.tz.trim() : SCHEDULE_ZONE;
  const clock = wallClock(t, zone);
  if (!clock) return false;
  // "6:00" and "06:00" name one time, as in the editor.
  const times = (schedule.times || []).map((x) => /^(\d{1,2}):(\d{2})$/.exec(String(x))).filter(Boolean).map((m) => `${m[1].padStart(2, '0')}:${m[2]}`);
  if (!times.includes(clock.hhmm)) return false;
  return schedule.mode === 'daily' || (schedule.days || []).includes(clock.day);
}

function iso(ms) {
  return new Date(ms).toISOString();
}

// ---- graphs of the demo world

function graphBuilder(name) {
  const g = { format_version: 1, name, inputs: [], outputs: [], variables: [], nodes: [], wires: [] };
  let x = 40;
  const api = {
    g,
    node(type, props = {}, values = {}) {
      const id = `n${g.nodes.length + 1}`;
      g.nodes.push({ id, type, x, y: 120, ...(Object.keys(props).length ? { props } : {}), ...(Object.keys(values).length ? { values } : {}) });
      x += 240;
      return id;
    },
    wire(from, fromPin, to, toPin) {
      g.wires.push({ from: { node: from, pin: fromPin }, to: { node: to, pin: toPin } });
      return api;
    },
    flow(...ids) {
      for (let i = 0; i + 1 < ids.length; i++) api.wire(ids[i][0], ids[i][1], ids[i + 1], 'exec');
      return api;
    },
  };
  return api;
}

function morningCheck() {
  const b = graphBuilder('Morning check');
  const ev = b.node('on_schedule', { schedule: { mode: 'interval', every: 2 } });
  const cmd = b.node('rcon_command', {}, { command: 'status' });
  return b.flow([ev, 'exec'], cmd).g;
}

function kickIdle() {
  const b = graphBuilder('Kick idle');
  b.g.inputs.push({ name: 'player', type: 'string', default: 'Mira', description: 'Who is kicked' });
  const ev = b.node('on_button', { label: 'Kick idle', confirm: true });
  const fmt = b.node('format_text', { args: 1 }, { format: 'kick {0}' });
  const cmd = b.node('rcon_command');
  b.wire(ev, 'player', fmt, '0').wire(fmt, 'result', cmd, 'command');
  return b.flow([ev, 'exec'], cmd).g;
}

function weekly() {
  const b = graphBuilder('Weekly restart notice');
  const ev = b.node('on_schedule', { schedule: { mode: 'weekly', days: [1, 4], times: ['06:00'], tz: 'Europe/Berlin' } });
  const cmd = b.node('rcon_command', {}, { command: 'say The server restarts in 10 minutes' });
  return b.flow([ev, 'exec'], cmd).g;
}

function greetTarget() {
  const b = graphBuilder('Greet player');
  b.g.inputs.push({ name: 'player', type: 'string', default: 'Mira' });
  b.g.outputs.push({ name: 'answer', type: 'string' });
  const ev = b.node('on_call');
  const fmt = b.node('format_text', { args: 1 }, { format: 'say Welcome, {0}!' });
  const cmd = b.node('rcon_command');
  const ret = b.node('return');
  b.wire(ev, 'player', fmt, '0').wire(fmt, 'result', cmd, 'command').wire(cmd, 'answer', ret, 'answer');
  return b.flow([ev, 'exec'], cmd).flow([cmd, 'exec'], ret).g;
}

function greetCaller(channelId) {
  const b = graphBuilder('Welcome everyone');
  const ev = b.node('on_button', { label: 'Welcome' });
  const call = b.node('run_scenario', { control: 'self', scenario: `${channelId}-sc-greet` }, { player: 'Zed' });
  const log = b.node('log');
  b.wire(call, 'answer', log, 'text');
  return b.flow([ev, 'exec'], call).flow([call, 'exec'], log).g;
}

function oldCleanup() {
  const b = graphBuilder('Old cleanup');
  const ev = b.node('on_button', { label: 'Clean up' });
  const cmd = b.node('rcon_command', {}, { command: 'say cleaning up' });
  return b.flow([ev, 'exec'], cmd).g;
}

function rules() {
  const b = graphBuilder('Server rules');
  const ev = b.node('on_button', { label: 'Rules' });
  const cmd = b.node('rcon_command', {}, { command: 'say Be kind. No cheating.' });
  return b.flow([ev, 'exec'], cmd).g;
}

// A button that stops the game server: its first command is in the catalog's dangerous list.
function shutdownNow() {
  const b = graphBuilder('Shut down');
  const ev = b.node('on_button', { label: 'Shut down' });
  const cmd = b.node('rcon_command', {}, { command: '#shutdown' });
  return b.flow([ev, 'exec'], cmd).g;
}

function bigPipeline() {
  const b = graphBuilder('Big pipeline');
  b.g.variables.push({ name: 'total', type: 'number', default: 0 });
  let prev = [b.node('on_button', { label: 'Pipeline' }), 'exec'];
  while (b.g.nodes.length < 150) {
    const set = b.node('set_variable', { variable: 'total' });
    const get = b.node('get_variable', { variable: 'total' });
    const add = b.node('math', { op: '+' }, { b: 1 });
    b.wire(get, 'value', add, 'a').wire(add, 'result', set, 'value');
    b.wire(prev[0], prev[1], set, 'exec');
    prev = [set, 'exec'];
  }
  return b.g;
}

function relayHealth() {
  const b = graphBuilder('Relay health');
  const ev = b.node('on_button', { label: 'Health' });
  const req = b.node('http_request', {}, { path: '/status' });
  const log = b.node('log');
  b.wire(req, 'body', log, 'text');
  return b.flow([ev, 'exec'], req).flow([req, 'exec'], log).g;
}

function timeResponder() {
  const b = graphBuilder('!time responder');
  const ev = b.node('on_ws_message', { match: '!time' });
  const fmt = b.node('format_text', { args: 1 }, { format: 'time {0}' });
  const send = b.node('ws_send');
  b.wire(ev, 'message', fmt, '0').wire(fmt, 'result', send, 'text');
  return b.flow([ev, 'exec'], send).g;
}

// ---- the store

function registerScenarioStore(router, state, gateway, host) {
  let store = new Map(); // channelId -> [records]
  let runs = new Map(); // channelId|scenarioId -> latest run (plain)
  let history = new Map(); // channelId -> [plain runs], newest last
  let lastDone = new Map(); // channelId|scenarioId -> {runId, finishedAt, outputs} of the last run that ended done
  const doneHearers = []; // fn(channelId, scenarioId, {runId, finishedAt, outputs}) for every run that ends done
  let cardsFed = () => []; // (channelId, scenarioId) -> ids of the cards whose values the scenario's runs set
  const live = new Map(); // runId -> the live run (for stop)
  const shellsRunning = new Map(); // uid -> shell node commands running now
  const timers = [];
  // Timers for the take-back of given roles: a wait longer than a timer holds (about 24.8 days) goes on in
  // steps.
  const roleTimers = new Set();
  const TIMER_MAX_MS = 2 ** 31 - 1;
  const later = (ms, fn) => {
    const step = Math.min(ms, TIMER_MAX_MS);
    const timer = setTimeout(() => {
      roleTimers.delete(timer);
      if (ms > step) later(ms - step, fn);
      else fn();
    }, step);
    timer.unref();
    roleTimers.add(timer);
  };
  let seq = 0;
  const nextId = (channelId) => `${channelId}-sc-${Date.now().toString(36)}${++seq}`;

  const catalog = () => loadCatalog();
  const listOf = (channelId) => {
    if (!store.has(channelId)) store.set(channelId, []);
    return store.get(channelId);
  };
  const find = (channelId, id) => listOf(channelId).find((s) => s.id === id) || null;
  const plainRun = (run, withTrace) => ({
    runId: run.runId, scenarioId: run.scenarioId, trigger: run.trigger, actor: run.actor, inputs: run.inputs, status: run.status, error: run.error, failedNode: run.failedNode || null,
    startedAt: run.startedAt, finishedAt: run.finishedAt, trace: withTrace ? run.trace : null, current: run.current, currentNode: run.currentNode,
  });
  // The cards a scenario updates: their ids, "self" for the card the scenario belongs to.
  const updatesCards = (channelId, s) => cardsFed(channelId, s.id).map((id) => (s.card && s.card.id === id ? 'self' : id));
  const summary = (channelId, s) => ({ ...engine.summaryOf(s, host.control(channelId), runs.get(`${channelId}|${s.id}`) || null, catalog(), find), updatesCards: updatesCards(channelId, s) });
  const detail = (channelId, s) => ({ ...summary(channelId, s), graph: s.graph, issues: engine.validateGraph(s.graph, host.control(channelId), catalog(), find), locked: s.locked || [], rightsRows: s.rightsRows || [] });
  const updated = (channelId) => gateway.pushWhere(() => true, 'control:scenario:updated', { channelId });
  // Who changed which scenario goes into the control's journal (lib/control_admin.js keeps it).
  const journalers = [];
  const journal = (channelId, socket, s, what, kind = 'scenario') =>
    journalers.map((fn) => fn(channelId, socket, { kind, scenarioId: s.id, scenarioName: s.name, what })).filter(Boolean);

  const world = {
    now: host.now,
    catalog,
    get stepDelayMs() {
      return state.options.bot ? 250 : 0;
    },
    scenario: find,
    control: (channelId) => host.control(channelId),
    linkOf: (c, kind) => host.linkOf(c, kind),
    httpOf: (c) => host.httpOf(c),
    feed: (channelId, fields) => host.feed(channelId, fields),
    post: (channelId, ids, text) => (host.post ? host.post(channelId, ids, text) : []),
    // A sticker of the expressions model into the control server's channels; null when it is not known.
    sticker(channelId, ids, stickerId) {
      const sticker = state.stickerById ? state.stickerById(stickerId) : null;
      if (!sticker || !host.post) return null;
      return host.post(channelId, ids, { sticker });
    },
    // The role for `hours` to the member of the control's server named by id, user name or display name,
    // given with the rights of `callerId` as the server's own role setting checks them (and pushed as it
    // pushes them); the member's display name, or {error}. The role goes again when the hours are over.
    giveRole(channelId, member, roleId, hours, callerId) {
      const model = state.serversModel;
      const w = model && model.world();
      const server = w && [...w.servers.values()].find((sv) => sv.channels.some((ch) => ch.id === channelId));
      if (!server || !model.setMemberRoles) return { error: 'the control has no server' };
      const role = server.roles.find((r) => r.id === roleId || r.name === roleId);
      if (!role || role.isDefault) return { error: 'the role is not there' };
      const m = server.members.find((x) => x.id === member || x.username === member || x.displayName === member || x.nickname === member);
      if (!m) return { error: 'the member is not on the server' };
      if (!callerId) return { error: 'nobody whose rights give the role' };
      // A role the member held already stays theirs when the hours are over.
      if (m.roleIds.includes(role.id)) return m.nickname || m.displayName || m.username || m.id;
      try {
        model.setMemberRoles(server, String(callerId), m.id, [...m.roleIds, role.id]);
      } catch (e) {
        return { error: String(e.message || e) };
      }
      later(hours * 3600000, () => {
        if (m.roleIds.includes(role.id) && server.members.includes(m)) model.setMemberRoles(server, null, m.id, m.roleIds.filter((id) => id !== role.id));
      });
      return m.nickname || m.displayName || m.username || m.id;
    },
    // This computer's shell for a shell node's command, for `uid` on the terminal's terms: whom the terminal
    // refuses gets its refusal (an Error), and at most 3 commands of a user run at once. The real shell where
    // the backend offers one (a loopback backend with demo data, not --no-real-shell, a sandbox for a root
    // backend); none, or a backend without This computer: the demo script.
    async shell(command, cwd, uid) {
      const refusal = shellRefusal(state, 'agent-this', uid);
      if (refusal === 'machine_not_found') return null;
      if (refusal) throw new Error(refusal);
      const key = String(uid);
      if ((shellsRunning.get(key) || 0) >= PER_USER) throw new Error('Too many terminal sessions');
      shellsRunning.set(key, (shellsRunning.get(key) || 0) + 1);
      try {
        const shells = realShellsOf(state);
        if (!shells) return null;
        // A scenario's command runs for real only inside the sandbox; where none works it is refused.
        if (!(await shells.sandboxWorks())) throw new Error('no sandbox for a command on this computer');
        return await shells.run(command, cwd);
      } finally {
        const left = shellsRunning.get(key) - 1;
        if (left > 0) shellsRunning.set(key, left);
        else shellsRunning.delete(key);
      }
    },
    record(channelId, run, final) {
      const plain = plainRun(run, final);
      runs.set(`${channelId}|${run.scenarioId}`, plainRun(run, true));
      if (final) {
        const h = history.get(channelId) || [];
        h.push(plainRun(run, true));
        if (h.length > RUNS_KEPT) h.splice(0, h.length - RUNS_KEPT);
        history.set(channelId, h);
        live.delete(run.runId);
        if (run.status === 'done') {
          const done = { runId: run.runId, finishedAt: run.finishedAt, outputs: run.outputs || {} };
          lastDone.set(`${channelId}|${run.scenarioId}`, done);
          for (const fn of doneHearers) fn(channelId, run.scenarioId, done);
        }
      } else {
        live.set(run.runId, run);
      }
      // A run (its inputs, trace and the game server's answers) reaches only those who may read the control's runs.
      gateway.pushWhere((socket) => host.may(channelId, socket, 'view'), 'control:run', { channelId, run: plain });
    },
  };

  function start(channelId, scenarioId, inputs, options) {
    const s = find(channelId, scenarioId);
    if (!s) throw new Error('control_scenario_not_found');
    if (s.enabled === false) throw new Error('control_scenario_disabled');
    return engine.runScenario(world, channelId, scenarioId, inputs || {}, options);
  }

  // A run a person starts (a scenario's run request, a card's button): the run with its journal entry,
  // which takes the run's outcome when it ends. `options` as the engine's (and `journalAs`), the actor made
  // from `socket`.
  function startBy(channelId, scenarioId, inputs, socket, options) {
    const s = find(channelId, scenarioId);
    if (!s) throw new Error('control_scenario_not_found');
    const uid = host.meOf(socket);
    const started = start(channelId, s.id, inputs, { ...options, actor: { kind: 'user', id: uid, name: host.nameOf(uid) } });
    // The journal words the run by its trigger, or by `journalAs` when given (a card's press: "card").
    const entries = journal(channelId, socket, s, options.journalAs || options.trigger, 'run');
    started.done.then((run) => {
      for (const e of entries) Object.assign(e, { outcome: run.status, ...(run.error ? { outcomeWords: run.error } : {}) });
    });
    return started;
  }

  // The own scenario of a card's button: saved as the store's other scenarios are, tied to its card.
  function keepOwn(channelId, { id, graph, card }, socket) {
    let s = find(channelId, id);
    const created = !s;
    if (!s) {
      s = { id, name: '', enabled: true, version: 0, savedAt: iso(host.now()), graph: {}, rightsRows: [] };
      listOf(channelId).push(s);
    }
    s.graph = graph;
    s.name = typeof graph.name === 'string' && graph.name.trim() ? graph.name : s.name || 'Scenario';
    s.card = { id: card.id, name: card.name };
    saved(channelId, s, socket ? host.meOf(socket) : null);
    if (socket) journal(channelId, socket, s, created ? 'created' : 'saved');
    updated(channelId);
    return s;
  }
  // Ties the own scenarios `ids` to `card` ({id, name}) again, or to no card (null): a renamed card, one
  // deleted with its scenarios kept.
  function tieOwn(channelId, ids, card) {
    let changed = 0;
    for (const id of ids) {
      const s = find(channelId, id);
      if (!s) continue;
      const next = card ? { id: card.id, name: card.name } : null;
      if (JSON.stringify(s.card || null) === JSON.stringify(next)) continue;
      if (next) s.card = next;
      else delete s.card;
      changed += 1;
    }
    if (changed) updated(channelId);
  }
  function dropOwn(channelId, ids, socket) {
    const list = listOf(channelId);
    let gone = 0;
    for (const id of ids) {
      const at = list.findIndex((s) => s.id === id);
      if (at < 0) continue;
      const [s] = list.splice(at, 1);
      runs.delete(`${channelId}|${id}`);
      lastDone.delete(`${channelId}|${id}`);
      if (socket) journal(channelId, socket, s, 'deleted');
      gone += 1;
    }
    if (gone) updated(channelId);
  }

  // ---- demo and base scenarios

  function record(channelId, key, graph, extra = {}) {
    return { id: `${channelId}-${key}`, name: graph.name, enabled: true, version: 1, savedAt: iso(host.now() - 86400000), savedBy: { id: '25955942400012', name: 'Anna' }, graph, rightsRows: [], ...extra };
  }
  function seedChannel(channelId) {
    // The two base scenarios speak RCON: only a control with an RCON link gets them.
    const c = host.control(channelId);
    const rcon = !!c && c.connections.some((x) => x.kind === 'rcon');
    const list = rcon ? [record(channelId, 'sc-1', morningCheck(), { buttonOrder: 0 }), record(channelId, 'sc-2', kickIdle(), { buttonOrder: 1 })] : [];
    if (state.options.seed && channelId === '239') {
      // The morning check's status feeds the "Server" card of #server-status.
      if (list[0]) list[0].card = { id: 'card-server', name: 'Server' };
      list.push(record(channelId, 'sc-weekly', weekly()));
      list.push(record(channelId, 'sc-greet', greetTarget()));
      list.push(record(channelId, 'sc-welcome', greetCaller(channelId), { buttonOrder: 2 }));
      list.push(record(channelId, 'sc-old', oldCleanup(), { enabled: false }));
      list.push(record(channelId, 'sc-shutdown', shutdownNow()));
      // The "Players" card's own scenarios (its "Greet" among them, 239-sc-card-greet) come with the card
      // (lib/control_cards.js).
      list.push(record(channelId, 'sc-rules', rules(), { source: { itemId: 'w-rules', itemName: 'Rules pack', version: '1.0', author: { name: 'Workshop' }, status: 'published', update: { id: 'w-rules-2', version: '1.1', changelog: 'Shorter rules' } } }));
      list.push(record(channelId, 'sc-big', bigPipeline()));
      list.push(...editorScenarios(channelId, record));
      list.push(...panelScenarios(channelId, record));
      const t = host.now();
      const past = (scenarioId, status, ago, error = null) => ({ runId: `seed-${scenarioId}`, scenarioId, trigger: 'button', actor: { kind: 'user', id: '25955942400012', name: 'Anna' }, inputs: {}, status, error, startedAt: iso(t - ago), finishedAt: iso(t - ago + 900), trace: [{ at: iso(t - ago), text: status === 'done' ? 'done' : error, node: status === 'done' ? null : 'n2', level: status === 'done' ? 'ok' : 'error' }], current: null, currentNode: null });
      runs.set(`239|239-sc-2`, past('239-sc-2', 'done', 3600000));
      runs.set(`239|239-sc-old`, past('239-sc-old', 'failed', 3 * 86400000, 'the server did not answer'));
      runs.set(`239|239-sc-weekly`, past('239-sc-weekly', 'done', 86400000 + 7200000));
      for (const [key, run] of editorRuns(channelId, t, iso)) runs.set(key, run);
      history.set(channelId, panelRuns(channelId, t, iso));
    }
    if (state.options.seed && channelId === '250') {
      list.push(record(channelId, 'sc-health', relayHealth()));
      list.push(record(channelId, 'sc-time', timeResponder()));
    }
    store.set(channelId, list);
  }

  function fresh() {
    store = new Map();
    runs = new Map();
    history = new Map();
    lastDone = new Map();
    for (const channelId of host.controlIds()) seedChannel(channelId);
  }

  // ---- triggers

  function fireMessages(channelId, kind, text) {
    const event = kind === 'ws' ? 'on_ws_message' : 'on_server_message';
    for (const s of listOf(channelId)) {
      if (s.enabled === false) continue;
      const n = (s.graph.nodes || []).find((x) => x.type === event);
      if (!n) continue;
      const match = String((n.props || {}).match || '');
      if (match && !String(text).startsWith(match)) continue;
      try {
        start(channelId, s.id, {}, { trigger: kind === 'ws' ? 'ws_message' : 'server_message', eventOutputs: { message: String(text) } });
      } catch (e) {
        // a scenario that cannot start is left out
      }
    }
  }
  function tick() {
    const t = host.now();
    for (const [channelId, list] of store)
      for (const s of list) {
        if (s.enabled === false) continue;
        const n = (s.graph.nodes || []).find((x) => x.type === 'on_schedule');
        if (n && dueNow((n.props || {}).schedule, t)) {
          try {
            start(channelId, s.id, {}, { trigger: 'schedule' });
          } catch (e) {
            // left out
          }
        }
      }
  }

  // ---- operations

  const h = (name, fn) => gateway.handle(name, fn);
  const issue = (rule, text) => ({ rule, severity: 'error', scope: 'format', text });
  const tooBig = (graph) => {
    const limit = ((catalog().validation || {}).limits || {}).bytes || 0;
    return limit > 0 && Buffer.byteLength(JSON.stringify(graph), 'utf8') > limit ? issue('too_big', `The scenario is larger than ${Math.floor(limit / 1024)} KB`) : null;
  };
  const saved = (channelId, s, uid) => {
    s.version += 1;
    s.savedAt = iso(host.now());
    if (uid) s.savedBy = { id: uid, name: host.nameOf(uid) };
  };
  h('control:scenario:list', (p, socket) => {
    const c = host.controlOf('control:scenario:list', p.channelId);
    host.need('control:scenario:list', c, socket, 'view');
    return { scenarios: listOf(c.channelId).map((s) => summary(c.channelId, s)) };
  });
  h('control:scenario:refs', (p, socket) => {
    const c = host.controlOf('control:scenario:refs', p.channelId);
    host.need('control:scenario:refs', c, socket, 'console');
    const out = [];
    for (const [channelId, list] of store) {
      if (channelId !== c.channelId && !host.may(channelId, socket, 'console')) continue;
      for (const s of list) {
        const sum = summary(channelId, s);
        out.push({ id: s.id, controlId: channelId, controlName: host.channelName(channelId), name: s.name, inputs: sum.inputs, outputs: sum.outputs, hasCall: sum.hasCall });
      }
    }
    return { scenarios: out };
  });
  h('control:scenario:get', (p, socket) => {
    const c = host.controlOf('control:scenario:get', p.channelId);
    host.need('control:scenario:get', c, socket, 'console');
    const s = find(c.channelId, p.scenarioId);
    if (!s) throw new Error('control:scenario:get: control_scenario_not_found');
    return detail(c.channelId, s);
  });
  h('control:scenario:validate', (p, socket) => {
    const c = host.controlOf('control:scenario:validate', p.channelId);
    host.need('control:scenario:validate', c, socket, 'console');
    return { issues: engine.validateGraph(p.graph, c, catalog(), find) };
  });
  h('control:scenario:save', (p, socket, ctx) => {
    const op = 'control:scenario:save';
    const c = host.controlOf(op, p.channelId);
    host.need(op, c, socket, 'edit');
    const graph = p.graph;
    if (!graph || typeof graph !== 'object' || Array.isArray(graph)) return { saved: false, issues: [issue('bad_shape', 'The scenario is not a graph object')] };
    const big = tooBig(graph);
    if (big) return { saved: false, issues: [big] };
    const uid = host.meOf(socket);
    let s = p.scenarioId ? find(c.channelId, String(p.scenarioId)) : null;
    if (p.scenarioId && !s) throw new Error(`${op}: control_scenario_not_found`);
    if (s && p.baseVersion !== undefined && p.baseVersion !== null && Number(p.baseVersion) !== s.version)
      return { saved: false, issues: [issue('version_conflict', 'Someone saved this scenario in the meantime')] };
    const created = !s;
    if (!s) {
      s = { id: nextId(c.channelId), name: '', enabled: true, version: 0, savedAt: iso(host.now()), graph: {}, rightsRows: [] };
      listOf(c.channelId).push(s);
    }
    s.graph = graph;
    s.name = typeof graph.name === 'string' && graph.name.trim() ? graph.name : s.name || 'Scenario';
    if (p.enabled !== undefined) s.enabled = !!p.enabled;
    saved(c.channelId, s, uid);
    journal(c.channelId, socket, s, created ? 'created' : 'saved');
    ctx.defer(() => updated(c.channelId));
    return { saved: true, scenario: detail(c.channelId, s), issues: engine.validateGraph(graph, c, catalog(), find) };
  });
  h('control:scenario:enable', (p, socket, ctx) => {
    const op = 'control:scenario:enable';
    const c = host.controlOf(op, p.channelId);
    host.need(op, c, socket, 'edit');
    const s = find(c.channelId, p.scenarioId);
    if (!s) throw new Error(`${op}: control_scenario_not_found`);
    if (p.enabled) {
      const errors = engine.validateGraph(s.graph, c, catalog(), find).filter((i) => i.severity === 'error');
      if (errors.length) return { saved: false, issues: errors };
    }
    s.enabled = !!p.enabled;
    saved(c.channelId, s, host.meOf(socket));
    journal(c.channelId, socket, s, s.enabled ? 'enabled' : 'disabled');
    ctx.defer(() => updated(c.channelId));
    return { saved: true, scenario: detail(c.channelId, s), issues: [] };
  });
  h('control:scenario:order', (p, socket, ctx) => {
    const op = 'control:scenario:order';
    const c = host.controlOf(op, p.channelId);
    host.need(op, c, socket, 'edit');
    const ids = Array.isArray(p.scenarioIds) ? p.scenarioIds.map(String) : [];
    const list = listOf(c.channelId);
    const place = (s) => (ids.includes(s.id) ? ids.indexOf(s.id) : ids.length);
    const sorted = list.map((s, i) => [s, i]).sort((a, b) => place(a[0]) - place(b[0]) || a[1] - b[1]).map(([s]) => s);
    store.set(c.channelId, sorted);
    ctx.defer(() => updated(c.channelId));
    return {};
  });
  h('control:scenario:upload', (p, socket, ctx) => {
    const op = 'control:scenario:upload';
    const c = host.controlOf(op, p.channelId);
    host.need(op, c, socket, 'edit');
    const graph = p.graph;
    if (!graph || typeof graph !== 'object' || Array.isArray(graph) || (graph.nodes !== undefined && !Array.isArray(graph.nodes)))
      return { saved: false, issues: [issue('bad_shape', 'The file is not a scenario')] };
    const big = tooBig(graph);
    if (big) return { saved: false, issues: [big] };
    const name = typeof graph.name === 'string' && graph.name.trim() ? graph.name : 'Uploaded scenario';
    const s = { id: nextId(c.channelId), name, enabled: false, version: 0, savedAt: iso(host.now()), graph: { ...graph, name }, rightsRows: [] };
    saved(c.channelId, s, host.meOf(socket));
    listOf(c.channelId).push(s);
    journal(c.channelId, socket, s, 'uploaded');
    ctx.defer(() => updated(c.channelId));
    return { saved: true, scenario: detail(c.channelId, s), issues: engine.validateGraph(graph, c, catalog(), find) };
  });
  h('control:scenario:duplicate', (p, socket, ctx) => {
    const op = 'control:scenario:duplicate';
    const c = host.controlOf(op, p.channelId);
    host.need(op, c, socket, 'edit');
    const s = find(c.channelId, p.scenarioId);
    if (!s) throw new Error(`${op}: control_scenario_not_found`);
    const name = `${s.name} (copy)`;
    const copy = { id: nextId(c.channelId), name, enabled: false, version: 0, savedAt: iso(host.now()), graph: { ...JSON.parse(JSON.stringify(s.graph)), name }, rightsRows: [] };
    saved(c.channelId, copy, host.meOf(socket));
    const list = listOf(c.channelId);
    list.splice(list.indexOf(s) + 1, 0, copy);
    journal(c.channelId, socket, copy, 'created');
    ctx.defer(() => updated(c.channelId));
    return { saved: true, scenario: detail(c.channelId, copy), issues: [] };
  });
  h('control:scenario:delete', (p, socket, ctx) => {
    const op = 'control:scenario:delete';
    const c = host.controlOf(op, p.channelId);
    host.need(op, c, socket, 'edit');
    const list = listOf(c.channelId);
    const at = list.findIndex((s) => s.id === p.scenarioId);
    if (at < 0) throw new Error(`${op}: control_scenario_not_found`);
    const [gone] = list.splice(at, 1);
    runs.delete(`${c.channelId}|${p.scenarioId}`);
    lastDone.delete(`${c.channelId}|${p.scenarioId}`);
    journal(c.channelId, socket, gone, 'deleted');
    ctx.defer(() => updated(c.channelId));
    return {};
  });
  h('control:scenario:run', (p, socket) => {
    const op = 'control:scenario:run';
    const c = host.controlOf(op, p.channelId);
    const s = find(c.channelId, String(p.scenarioId));
    if (!s) throw new Error(`${op}: control_scenario_not_found`);
    const sum = summary(c.channelId, s);
    host.need(op, c, socket, sum.button ? 'buttons' : 'console');
    if (c.hold) throw new Error(`${op}: control_held`);
    if (s.enabled === false) throw new Error(`${op}: control_scenario_disabled`);
    const inputs = p.inputs && typeof p.inputs === 'object' && !Array.isArray(p.inputs) ? p.inputs : {};
    const eventOutputs = p.eventOutputs && typeof p.eventOutputs === 'object' ? p.eventOutputs : null;
    const trigger = eventOutputs ? 'manual' : sum.button ? 'button' : 'manual';
    return { runId: startBy(c.channelId, s.id, inputs, socket, { trigger, eventOutputs }).id };
  });
  // A test run of one node of the graph the editor holds (saved or not); a refusal of the node itself is an
  // answer with ok false, not a failure of the request.
  const testGraph = (op, p) => {
    if (!p.graph || typeof p.graph !== 'object' || Array.isArray(p.graph)) throw new Error(`${op}: control_bad_request`);
    if (tooBig(p.graph)) throw new Error(`${op}: control_scenario_too_big`);
    return p.graph;
  };
  const knownOf = (p) => (p.known && typeof p.known === 'object' && !Array.isArray(p.known) ? p.known : {});
  h('control:node:run', async (p, socket) => {
    const op = 'control:node:run';
    const c = host.controlOf(op, p.channelId);
    host.need(op, c, socket, 'console');
    if (c.hold) throw new Error(`${op}: control_held`);
    const graph = testGraph(op, p);
    return engine.runNode(world, c.channelId, graph, String(p.nodeId), knownOf(p), host.meOf(socket));
  });
  h('control:node:inputs', async (p, socket) => {
    const op = 'control:node:inputs';
    const c = host.controlOf(op, p.channelId);
    host.need(op, c, socket, 'console');
    const graph = testGraph(op, p);
    try {
      return await engine.nodeInputs(world, c.channelId, graph, String(p.nodeId), knownOf(p));
    } catch (e) {
      throw new Error(`${op}: control_bad_request`);
    }
  });
  h('control:run:stop', (p, socket) => {
    const c = host.controlOf('control:run:stop', p.channelId);
    host.need('control:run:stop', c, socket, 'buttons');
    for (const run of live.values())
      if (run.scenarioId === p.scenarioId && (!p.runId || p.runId === run.runId)) run.stop(host.nameOf(host.meOf(socket)));
    return {};
  });
  h('control:run:get', (p, socket) => {
    const c = host.controlOf('control:run:get', p.channelId);
    host.need('control:run:get', c, socket, 'view');
    return { run: runs.get(`${c.channelId}|${p.scenarioId}`) || null };
  });
  h('control:runs:list', (p, socket) => {
    const c = host.controlOf('control:runs:list', p.channelId);
    host.need('control:runs:list', c, socket, 'view');
    const list = (history.get(c.channelId) || []).filter((r) => !p.scenarioId || r.scenarioId === p.scenarioId);
    return { runs: list.slice(-RUNS_KEPT).reverse().map(({ runId, trigger, actor, status, error, failedNode, startedAt, finishedAt }) => ({ runId, trigger, actor, status, error: error || null, failedNode: failedNode || null, startedAt, finishedAt: finishedAt || null })) };
  });

  // ---- test control

  const route = (p, fn) =>
    router.add('POST', `/__test/control/${p}`, async (req, res) => {
      const { readJson, sendJson } = require('./http_util');
      try {
        sendJson(res, 200, { ok: true, ...(await fn((await readJson(req)) || {})) });
      } catch (e) {
        sendJson(res, 400, { ok: false, error: String(e.message || e) });
      }
    });
  // {channelId, scenarioId?, event?: "schedule" | "call" | "server_message" | "ws_message", message?}: fires
  // an event now; without a scenario every enabled scenario with that event.
  route('trigger', ({ channelId, scenarioId, event, message }) => {
    const list = listOf(String(channelId));
    const type = `on_${event || 'schedule'}`;
    const ids = [];
    for (const s of list) {
      if (scenarioId ? s.id !== scenarioId : s.enabled === false || !(s.graph.nodes || []).some((n) => n.type === type)) continue;
      const eventOutputs = event === 'server_message' || event === 'ws_message' ? { message: String(message || '') } : null;
      ids.push(start(String(channelId), s.id, {}, { trigger: event || 'schedule', eventOutputs }).id);
    }
    return { runIds: ids };
  });

  // ---- lifetime

  function startTimers() {
    if (!state.options.seed && !state.options.controlGames) return;
    timers.push(setInterval(tick, 60000));
    for (const t of timers) t.unref();
  }
  fresh();
  if (state.persist && state.persist.section)
    state.persist.section('scenarios', () => ({ store, runs, history, lastDone }), (saved) => {
      if (saved && saved.store instanceof Map) {
        store = saved.store;
        runs = saved.runs instanceof Map ? saved.runs : new Map();
        history = saved.history instanceof Map ? saved.history : new Map();
        lastDone = saved.lastDone instanceof Map ? saved.lastDone : new Map();
      }
    });
  startTimers();
  return {
    world,
    start,
    startBy,
    fits: (graph) => !tooBig(graph),
    keepOwn,
    tieOwn,
    dropOwn,
    find,
    // {runId, finishedAt, outputs} of the scenario's last run that ended done, or null.
    lastDone: (channelId, scenarioId) => lastDone.get(`${channelId}|${scenarioId}`) || null,
    // fn(channelId, scenarioId, {runId, finishedAt, outputs}) is told of every run that ends done.
    onDone(fn) {
      doneHearers.push(fn);
    },
    // fn(channelId, scenarioId) → the ids of the cards the scenario's runs feed (for the summaries).
    cardsFedBy(fn) {
      cardsFed = fn;
    },
    // The summaries of the control's scenarios changed outside the store (a card that a scenario feeds).
    changed: (channelId) => updated(channelId),
    fireMessages,
    ensure(channelId) {
      if (!store.has(channelId)) store.set(channelId, []);
    },
    reset() {
      for (const t of timers.splice(0)) clearInterval(t);
      for (const t of roleTimers) clearTimeout(t);
      roleTimers.clear();
      for (const run of live.values()) run.stop('reset');
      live.clear();
      fresh();
      startTimers();
    },
    scenarios: (channelId) => listOf(channelId),
    // fn(channelId, socket, {kind: "scenario" | "run", scenarioId, scenarioName, what}) → the journal entry,
    // for each change of a scenario and each run a person starts.
    onJournal(fn) {
      journalers.push(fn);
    },
  };
}

module.exports = { registerScenarioStore, graphBuilder, dueNow };
