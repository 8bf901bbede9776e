'use strict';
// The control administration of the development backend: the journal of each control, the role preview,
// the rights of each scenario (read with "control:scenario:get", withheld from users who may not manage
// them), control blocks, renaming and duplicating a control and the check before a new control. The scenarios
// themselves are the scenario store's (lib/scenario_store.js): their rights rows live on its records.
//
// Demo world (`--seed`): about 120 journal entries on each control by Anna, Boris and Vera over five
// scenarios (one of them deleted since); the scenarios carry rights rows; roles see a control at the access
// of their level (Staff edit, Moderators console, Regulars view). A server holds at most eight controls
// ("control_limit").


const ANNA = '25955942400012';
const BORIS = '32818790400013';
const VERA = '49723392000014';
const PEOPLE = [
  [ANNA, 'Anna'],
  [BORIS, 'Boris'],
  [VERA, 'Vera'],
];
const JOURNAL_PAGE = 30;
const CONTROL_LIMIT = 8;
const SCENARIO_KEYS = ['scenario_run', 'scenario_edit', 'scenario_delete'];
const ROLE_LEVELS = { 210: 'edit', 211: 'console', 212: 'view' };
const LEVEL_RIGHTS = {
  none: [],
  view: ['control_view', 'control_feed'],
  buttons: ['control_view', 'control_feed', 'control_run'],
  console: ['control_view', 'control_feed', 'control_run', 'control_console'],
  edit: ['control_view', 'control_feed', 'control_run', 'control_console', 'control_create', 'control_edit', 'control_manage', 'control_machine'],
};
const RANK = { none: 0, view: 1, buttons: 2, console: 3, edit: 4 };

// The journal of one control: entries newest first.
function demoJournal(channelId, now) {
  const scenarios = [
    [`${channelId}-sc-1`, 'Morning check'],
    [`${channelId}-sc-2`, 'Kick idle'],
    [`${channelId}-sc-old`, 'Old alarm'],
    [`${channelId}-sc-3`, 'Night restart'],
    [`${channelId}-sc-4`, 'Welcome'],
  ];
  const rows = [];
  const triggers = ['button', 'schedule', 'manual', 'card', 'webhook'];
  const commands = ['status', 'players', 'say hello', '#tl time', 'kick 7'];
  for (let i = 0; i < 120; i++) {
    const [actorId, actorName] = PEOPLE[i % 3];
    const [scenarioId, scenarioName] = scenarios[i % 5];
    const at = new Date(now - i * 41 * 60000).toISOString();
    const id = `j${channelId}-${String(1000 - i).padStart(4, '0')}`;
    const base = { id, at, actorId, actorName };
    switch (i % 6) {
      case 0:
      case 3: {
        const outcome = i % 12 === 3 ? 'failed' : 'done';
        rows.push({ ...base, kind: 'run', scenarioId, scenarioName, what: triggers[i % 5], outcome, ...(outcome === 'failed' ? { outcomeWords: 'the game server did not answer in time' } : {}) });
        break;
      }
      case 1:
        rows.push({ ...base, kind: 'console', what: commands[i % 5] });
        break;
      case 2:
        rows.push({ ...base, kind: 'scenario', scenarioId, scenarioName, what: i === 2 ? 'deleted' : ['saved', 'enabled', 'created', 'disabled'][i % 4] });
        break;
      case 4:
        rows.push({ ...base, kind: 'rights', scenarioId, scenarioName, what: i % 12 === 4 ? 'scenario' : 'control' });
        break;
      default:
        rows.push({ ...base, kind: 'connection', what: ['rcon', 'ws', 'http'][i % 3] });
    }
  }
  // The deleted scenario's last entry says so.
  const last = rows.find((r) => r.scenarioId === `${channelId}-sc-old`);
  if (last) Object.assign(last, { kind: 'scenario', what: 'deleted', outcome: undefined, outcomeWords: undefined });
  return rows.map((r) => JSON.parse(JSON.stringify(r)));
}

function registerControlAdmin({ gateway, state, model, scenarios, controlOf, levelOf, meOf, fail, now, nextId }) {
  const h = (name, fn) => gateway.handle(name, fn);
  const sm = () => state.serversModel;
  const journals = new Map();
  const journalOf = (channelId) => {
    if (!journals.has(channelId)) journals.set(channelId, state.options.seed ? demoJournal(channelId, now()) : []);
    return journals.get(channelId);
  };
  const note = (channelId, socket, fields) => {
    const uid = meOf(socket);
    const who = PEOPLE.find(([id]) => id === uid);
    const entry = { id: nextId('j'), at: new Date(now()).toISOString(), actorId: uid, actorName: who ? who[1] : uid, ...fields };
    journalOf(channelId).unshift(entry);
    return entry;
  };
  // The scenario store's changes (created, saved, uploaded, enabled, disabled, deleted) and the runs people
  // start, by whoever did it (a run's entry takes its outcome when it ends).
  if (scenarios.onJournal) scenarios.onJournal((channelId, socket, fields) => note(channelId, socket, fields));
  const serverOf = (op, serverId) => {
    const w = sm() && sm().world();
    const s = w && w.servers.get(serverId);
    if (!s) throw fail(op, 'control_not_found');
    return s;
  };
  const channelIn = (channelId) => {
    const w = sm() && sm().world();
    if (!w) return null;
    for (const s of w.servers.values()) {
      const c = s.channels.find((x) => x.id === channelId);
      if (c) return { server: s, channel: c };
    }
    return null;
  };
  const pushServer = (s, event, data) => gateway.pushWhere((sock) => sm().isMember(s, sm().meOf(sock)), event, data);
  const mayManage = (op, s, socket) => {
    const uid = meOf(socket);
    if (s.ownerId === uid) return;
    if (!sm().rightsOf(s, uid).has('manage_control')) throw fail(op, 'control_forbidden');
  };
  const needLevel = (op, c, socket, level) => {
    if ((RANK[levelOf(c, meOf(socket))] || 0) < RANK[level]) throw fail(op, 'control_forbidden');
  };
  // The scenario store's records of a control (its list itself: a record changed here is changed there).
  const scenariosOf = (channelId) => scenarios.scenarios(channelId);
  const mineOf = (c, socket) => {
    const level = levelOf(c, meOf(socket));
    return { run: RANK[level] >= RANK.buttons, edit: level === 'edit', delete: level === 'edit' };
  };
  // The demo's rights rows, put once on each record the store made (a record seen keeps what was set since).
  const seeded = new WeakSet();
  const seedRights = (channelId) => {
    for (const sc of scenariosOf(channelId)) {
      if (seeded.has(sc)) continue;
      seeded.add(sc);
      if (Array.isArray(sc.rightsRows) && sc.rightsRows.length) continue;
      if (sc.id === `${channelId}-sc-1`) sc.rightsRows = [{ targetType: 'role', targetId: '211', permissionKey: 'scenario_edit', effect: 'allow' }];
      else if (sc.id === `${channelId}-sc-2`) sc.rightsRows = [{ targetType: 'role', targetId: '213', permissionKey: 'scenario_run', effect: 'deny' }];
      else sc.rightsRows = [];
    }
  };

  // ---- the journal

  h('control:journal:list', (p, socket) => {
    const op = 'control:journal:list';
    const c = controlOf(op, p.channelId);
    needLevel(op, c, socket, 'edit');
    let rows = journalOf(c.channelId);
    if (typeof p.userId === 'string') rows = rows.filter((r) => r.actorId === p.userId);
    if (typeof p.scenarioId === 'string') rows = rows.filter((r) => r.scenarioId === p.scenarioId);
    let start = 0;
    if (typeof p.before === 'string') {
      const at = rows.findIndex((r) => r.id === p.before);
      start = at < 0 ? rows.length : at + 1;
    }
    const page = rows.slice(start, start + JOURNAL_PAGE);
    return { rows: page, more: start + JOURNAL_PAGE < rows.length };
  });

  // ---- the role preview

  h('control:rights:preview', (p, socket) => {
    const op = 'control:rights:preview';
    const c = controlOf(op, p.channelId);
    needLevel(op, c, socket, 'edit');
    const found = channelIn(c.channelId);
    const role = found && found.server.roles.find((r) => r.id === p.roleId);
    if (!role) throw fail(op, 'control_not_found');
    seedRights(c.channelId);
    const level = (c.roleAccess && c.roleAccess[role.id]) || ROLE_LEVELS[role.id] || 'none';
    const rights = LEVEL_RIGHTS[level] || [];
    const effectOf = (sc, key) => {
      const row = (sc.rightsRows || []).find((r) => r.targetType === 'role' && r.targetId === role.id && r.permissionKey === key);
      return row ? row.effect : null;
    };
    const may = (sc, key, base) => {
      const effect = effectOf(sc, key);
      return effect === 'allow' ? true : effect === 'deny' ? false : base;
    };
    // A store record's button is its graph's button event.
    const shown = scenariosOf(c.channelId).map((sc) => ({
      id: sc.id,
      name: sc.name,
      button: ((sc.graph && sc.graph.nodes) || []).some((n) => n && n.type === 'on_button'),
      run: may(sc, 'scenario_run', rights.includes('control_run')),
      edit: may(sc, 'scenario_edit', rights.includes('control_edit')),
      delete: may(sc, 'scenario_delete', rights.includes('control_edit')),
    }));
    return { roleId: role.id, rights, scenarios: shown };
  });

  // ---- scenario rights: carried by "control:scenario:get" for those who may manage them

  const plainGet = gateway.handlers.get('control:scenario:get');
  h('control:scenario:get', async (p, socket, ctx) => {
    const c = controlOf('control:scenario:get', p.channelId);
    seedRights(c.channelId);
    const answer = await plainGet(p, socket, ctx);
    const mine = mineOf(c, socket);
    const sc = scenariosOf(c.channelId).find((s) => s.id === p.scenarioId);
    const { rightsRows, ...rest } = answer || {};
    const shown = levelOf(c, meOf(socket)) === 'edit' || mine.edit;
    return { ...rest, ...(sc && sc.graph ? { graph: sc.graph } : {}), mine, ...(shown ? { rightsRows: (sc && sc.rightsRows) || rightsRows || [] } : {}) };
  });
  h('control:scenario:rights:set', (p, socket, ctx) => {
    const op = 'control:scenario:rights:set';
    const c = controlOf(op, p.channelId);
    seedRights(c.channelId);
    const sc = scenariosOf(c.channelId).find((s) => s.id === p.scenarioId);
    if (!sc) throw fail(op, 'control_not_found');
    if (!(levelOf(c, meOf(socket)) === 'edit' || mineOf(c, socket).edit)) throw fail(op, 'control_forbidden');
    const found = channelIn(c.channelId);
    const rows = [];
    for (const r of Array.isArray(p.rows) ? p.rows : []) {
      if (!r || typeof r !== 'object') throw new Error('rows must be objects');
      if (!SCENARIO_KEYS.includes(r.permissionKey)) throw new Error(`${r.permissionKey} is not a control right`);
      if (r.effect !== 'allow' && r.effect !== 'deny') throw new Error('effect must be allow or deny');
      if (r.targetType === 'role') {
        if (!found || !found.server.roles.some((x) => x.id === r.targetId)) throw new Error('Cannot use a role from another server');
      } else if (r.targetType === 'member') {
        if (!found || !found.server.members.some((m) => m.id === r.targetId)) throw new Error('Cannot give rights to a non-member of this server');
      } else throw new Error('targetType must be role or member');
      rows.push({ targetType: r.targetType, targetId: String(r.targetId), permissionKey: r.permissionKey, effect: r.effect });
    }
    sc.rightsRows = rows;
    note(c.channelId, socket, { kind: 'rights', scenarioId: sc.id, scenarioName: sc.name, what: 'scenario' });
    ctx.defer(() => gateway.pushWhere(() => true, 'control:scenario:updated', { channelId: c.channelId }));
    return { rows };
  });

  // ---- blocks, rename, duplicate, the create check

  h('control:block:set', (p, socket) => {
    const op = 'control:block:set';
    const s = serverOf(op, p.serverId);
    mayManage(op, s, socket);
    const ids = Array.isArray(p.channelIds) ? p.channelIds.map(String) : [];
    const block = typeof p.block === 'string' && p.block.trim() ? p.block.trim() : null;
    const changed = [];
    for (const id of ids) {
      const ch = s.channels.find((x) => x.id === id);
      if (!ch || ch.type !== 'control') throw fail(op, 'control_not_found');
      changed.push(ch);
    }
    for (const ch of changed) {
      if (block) ch.controlBlock = block;
      else delete ch.controlBlock;
      pushServer(s, 'channel:updated', { ...ch, controlBlock: ch.controlBlock || null, serverId: s.id });
    }
    return {};
  });
  h('control:rename', (p, socket) => {
    const op = 'control:rename';
    const found = channelIn(String(p.channelId));
    if (!found || found.channel.type !== 'control') throw fail(op, 'control_not_found');
    mayManage(op, found.server, socket);
    const name = typeof p.name === 'string' ? p.name.trim() : '';
    if (!name) throw fail(op, 'control_name_required');
    found.channel.name = name;
    pushServer(found.server, 'channel:updated', { ...found.channel, serverId: found.server.id });
    return {};
  });
  const controlsIn = (s) => s.channels.filter((x) => x.type === 'control').length;
  h('control:create:check', (p, socket) => {
    const s = serverOf('control:create:check', p.serverId);
    const uid = meOf(socket);
    if (s.ownerId !== uid && !sm().rightsOf(s, uid).has('manage_control')) return { ok: false, error: 'control_forbidden' };
    return controlsIn(s) >= CONTROL_LIMIT ? { ok: false, error: 'control_limit' } : { ok: true };
  });
  h('control:duplicate', (p, socket, ctx) => {
    const op = 'control:duplicate';
    const found = channelIn(String(p.channelId));
    if (!found || found.channel.type !== 'control') throw fail(op, 'control_not_found');
    const s = found.server;
    mayManage(op, s, socket);
    const name = typeof p.name === 'string' ? p.name.trim() : '';
    if (!name) throw fail(op, 'control_name_required');
    if (controlsIn(s) >= CONTROL_LIMIT) throw fail(op, 'control_limit');
    const source = controlOf(op, found.channel.id);
    const w = sm().world();
    const id = String(w.nextId++);
    const block = 'block' in p ? (typeof p.block === 'string' && p.block ? p.block : null) : found.channel.controlBlock || null;
    const channel = {
      id,
      name,
      type: 'control',
      conversationId: null,
      isPrivate: false,
      position: s.channels.reduce((m, x) => Math.max(m, x.position), 0) + 1,
      categoryId: typeof p.categoryId === 'string' ? p.categoryId : found.channel.categoryId || null,
      controlState: 'off',
      ...(block ? { controlBlock: block } : {}),
    };
    s.channels.push(channel);
    const copy = JSON.parse(JSON.stringify({ ...source, game: undefined }));
    model().controls.set(id, {
      ...copy,
      channelId: id,
      game: p.withConnections ? source.game : undefined,
      connections: p.withConnections ? copy.connections.map((x) => ({ ...x, state: 'off', lastError: null, lastOkAt: null, commands: [] })) : [],
      access: p.withAccess ? { ...source.access } : { [meOf(socket)]: 'edit' },
      roleAccess: p.withAccess ? { ...(source.roleAccess || {}) } : {},
    });
    model().feeds.set(id, []);
    // The copies go into the scenario store under the new control (their runs stay with the source).
    const copies = scenariosOf(id);
    copies.splice(0, copies.length);
    if (p.withScenarios) for (const [i, sc] of scenariosOf(source.channelId).entries()) copies.push({ ...JSON.parse(JSON.stringify(sc)), id: `${id}-sc-${i + 1}` });
    ctx.defer(() => pushServer(s, 'channel:created', { ...channel, serverId: s.id }));
    return channel;
  });

  const announce = () => {
    if (state.options.seed) state.features = [...new Set([...(state.features || []), 'controlBlocks', 'controlRename', 'controlJournal', 'controlScenarioRights', 'controlCreateCheck'])];
  };
  announce();
  const reset = state.reset;
  state.reset = () => {
    reset();
    journals.clear();
    announce();
  };
}

module.exports = { registerControlAdmin, demoJournal };
