'use strict';
// The users' pinned scenario buttons and pin folders ("control:pins:get", "control:pins:set", pushed as
// "control:pins:updated" to every socket of the user, the sending one included), the console's button order ("control:buttons:order")
// and the press line's demo buttons: no inputs, inputs of every type, a confirmation, a failure at a named
// node, an event-only scenario and a run of 10 s, with Anna's pin, a red "Daily" folder of two and a pin
// of the lab relay's "Health" button.
// A deleted channel, a lost server or a member who left takes the pins it holds with it.
// Registered from lib/control_world.js.

const PINS_LIMIT = 50;
const FOLDERS_LIMIT = 10;
const ANNA = '25955942400012';
const PRESS_LINE = '239';
const LAB_RELAY = '250';
const FEATURES = ['controlPins', 'controlRunStop', 'controlRunHistory', 'controlButtonOrder'];

const { graphBuilder } = require('./scenario_store');

// ---- the press line's buttons

function kick() {
  const b = graphBuilder('Boot player');
  b.g.inputs.push({ name: 'player', type: 'string', default: null, description: 'Who is kicked' });
  const ev = b.node('on_button', { label: 'kick' });
  const wait = b.node('delay', {}, { seconds: 3 });
  const fmt = b.node('format_text', { args: 1 }, { format: 'kick {0}' });
  const cmd = b.node('rcon_command');
  b.wire(ev, 'player', fmt, '0').wire(fmt, 'result', cmd, 'command');
  return b.flow([ev, 'exec'], wait).flow([wait, 'exec'], cmd).g;
}

function everyInput() {
  const b = graphBuilder('Every input');
  b.g.inputs.push(
    { name: 'text', type: 'string', default: 'hello' },
    { name: 'count', type: 'number', default: 3 },
    { name: 'loud', type: 'boolean', default: false },
    { name: 'extra', type: 'json', default: null },
    { name: 'names', type: 'array', default: [1] },
    { name: 'where', type: 'channel', default: null },
    { name: 'anything', type: 'any', default: null },
    { name: 'map', type: 'string', default: 'de_press', choices: ['de_press', 'de_line', 'de_depot'] },
  );
  const ev = b.node('on_button', { label: 'Inputs' });
  const fmt = b.node('format_text', { args: 2 }, { format: 'say {0} x{1}' });
  const cmd = b.node('rcon_command');
  b.wire(ev, 'text', fmt, '0').wire(ev, 'count', fmt, '1').wire(fmt, 'result', cmd, 'command');
  return b.flow([ev, 'exec'], cmd).g;
}

function restartMap() {
  const b = graphBuilder('Restart map');
  const ev = b.node('on_button', { label: 'Restart map', confirm: true });
  const cmd = b.node('rcon_command', {}, { command: 'say The map restarts now' });
  return b.flow([ev, 'exec'], cmd).g;
}

function brokenFetch() {
  const b = graphBuilder('Broken fetch');
  const ev = b.node('on_button', { label: 'Fetch' });
  const log = b.node('log', {}, { text: 'asking the outside service' });
  // Any address outside the control's own service is refused: the run fails at this node.
  const req = b.node('http_request', {}, { path: '//outside.example/status' });
  return b.flow([ev, 'exec'], log).flow([log, 'exec'], req).g;
}

function chatRelay() {
  const b = graphBuilder('Chat relay');
  const ev = b.node('on_server_message', { match: '' });
  const log = b.node('log');
  b.wire(ev, 'message', log, 'text');
  return b.flow([ev, 'exec'], log).g;
}

function backup() {
  const b = graphBuilder('Backup');
  const ev = b.node('on_button', { label: 'Backup' });
  const wait = b.node('delay', {}, { seconds: 10 });
  const log = b.node('log', {}, { text: 'backup written' });
  return b.flow([ev, 'exec'], wait).flow([wait, 'exec'], log).g;
}

const BUTTONS = [
  ['sc-kick', kick, 0],
  ['sc-backup', backup, 1],
  ['sc-restart', restartMap, 2],
  ['sc-inputs', everyInput, 3],
  ['sc-fetch', brokenFetch, 4],
  ['sc-relay', chatRelay, undefined],
];

function registerControlPins(state, gateway, host) {
  // user id -> { items, pins: Map scenarioId -> pin }
  let users = new Map();
  let folderSeq = 0;
  const folderId = () => `pf${Date.now().toString(36)}${++folderSeq}`;

  const recordOf = (uid) => {
    const u = users.get(uid) || { items: [], pins: new Map() };
    return { items: u.items, pins: [...u.pins.values()] };
  };
  // The control and server of a scenario, by looking through every control's list.
  const placeOf = (scenarioId) => {
    for (const channelId of host.controlIds()) {
      if (host.scenarios.scenarios(channelId).some((s) => s.id === scenarioId)) {
        const c = host.control(channelId);
        const found = host.channelOf(channelId);
        return { scenarioId, channelId, serverId: c ? c.serverId : found ? found.server.id : '', controlName: found ? found.channel.name : '' };
      }
    }
    return null;
  };
  const idsOf = (items) => items.flatMap((i) => (i.folder ? i.folder.scenarioIds : [i.scenarioId]));
  const store = (uid, items) => {
    const pins = new Map();
    for (const id of idsOf(items)) {
      const p = placeOf(id);
      if (p) pins.set(id, p);
    }
    // A pin whose scenario is gone is dropped from the layout too.
    const kept = items
      .map((i) => (i.folder ? { folder: { ...i.folder, scenarioIds: i.folder.scenarioIds.filter((id) => pins.has(id)) } } : i))
      .filter((i) => (i.folder ? i.folder.scenarioIds.length > 0 : pins.has(i.scenarioId)));
    users.set(uid, { items: kept, pins });
    return recordOf(uid);
  };
  // Every socket of the user hears the stored list, the sending one too, before the save's answer: a client
  // with two saves on their way learns each stored list in the order the saves were stored.
  const toUser = (uid, record) => gateway.pushWhere((sock) => host.meOf(sock) === uid, 'control:pins:updated', record);

  gateway.handle('control:pins:get', (p, socket) => recordOf(host.meOf(socket)));
  gateway.handle('control:pins:set', (p, socket) => {
    const op = 'control:pins:set';
    const uid = host.meOf(socket);
    if (!p || !Array.isArray(p.items)) throw new Error(`${op}: control_invalid`);
    const items = [];
    const seen = new Set();
    let folders = 0;
    for (const item of p.items) {
      if (!item || typeof item !== 'object') continue;
      if (item.folder && typeof item.folder === 'object') {
        const f = item.folder;
        const ids = (Array.isArray(f.scenarioIds) ? f.scenarioIds : []).map(String).filter((id) => !seen.has(id) && seen.add(id));
        if (!ids.length) continue;
        folders += 1;
        items.push({ folder: { id: typeof f.id === 'string' && f.id ? f.id : folderId(), name: typeof f.name === 'string' ? f.name.slice(0, 40) : '', color: typeof f.color === 'string' ? f.color : null, scenarioIds: ids } });
      } else if (typeof item.scenarioId === 'string' && !seen.has(item.scenarioId)) {
        seen.add(item.scenarioId);
        items.push({ scenarioId: item.scenarioId });
      }
    }
    if (seen.size > PINS_LIMIT || folders > FOLDERS_LIMIT) throw new Error(`${op}: control_pins_limit`);
    for (const id of seen) if (!placeOf(id)) throw new Error(`${op}: control_scenario_not_found`);
    const record = store(uid, items);
    toUser(uid, record);
    return record;
  });

  // The stored order of a control's buttons: each named scenario gets its place, the others none.
  gateway.handle('control:buttons:order', (p, socket) => {
    const op = 'control:buttons:order';
    const c = host.controlOf(op, p && p.channelId);
    host.need(op, c, socket, 'edit');
    const ids = Array.isArray(p.scenarioIds) ? p.scenarioIds.map(String) : [];
    for (const s of host.scenarios.scenarios(c.channelId)) {
      const at = ids.indexOf(s.id);
      if (at >= 0) s.buttonOrder = at;
      else delete s.buttonOrder;
    }
    gateway.pushWhere(() => true, 'control:scenario:updated', { channelId: c.channelId });
    return {};
  });

  // ---- pins that lose their channel or server

  const dropWhere = (pick) => {
    for (const [uid, u] of users) {
      const gone = [...u.pins.values()].filter((pin) => pick(uid, pin)).map((pin) => pin.scenarioId);
      if (!gone.length) continue;
      const items = u.items
        .map((i) => (i.folder ? { folder: { ...i.folder, scenarioIds: i.folder.scenarioIds.filter((id) => !gone.includes(id)) } } : i))
        .filter((i) => (i.folder ? i.folder.scenarioIds.length > 0 : !gone.includes(i.scenarioId)));
      toUser(uid, store(uid, items));
    }
  };
  const observe = (event, data) => {
    if (!data || typeof data !== 'object') return;
    if (event === 'channel:deleted') dropWhere((uid, pin) => pin.channelId === data.id);
    else if (event === 'server:deleted') dropWhere((uid, pin) => pin.serverId === (data.serverId || data.id));
    else if (event === 'server:member-left' || event === 'server:member-banned') dropWhere((uid, pin) => uid === data.userId && pin.serverId === data.serverId);
  };
  // The servers model pushes these events; the pins are dropped before the clients hear of them.
  const pushWhere = gateway.pushWhere.bind(gateway);
  const push = gateway.push.bind(gateway);
  gateway.pushWhere = (pick, event, data) => {
    observe(event, data);
    return pushWhere(pick, event, data);
  };
  gateway.push = (event, data, socketId) => {
    observe(event, data);
    return push(event, data, socketId);
  };

  // ---- the demo

  function seed() {
    users = new Map();
    if (!state.options.seed) return;
    state.features = [...new Set([...(state.features || []), ...FEATURES])];
    const list = host.scenarios.scenarios(PRESS_LINE);
    const t = host.now() - 86400000;
    for (const [key, make, order] of BUTTONS) {
      const id = `${PRESS_LINE}-${key}`;
      if (list.some((s) => s.id === id)) continue;
      const graph = make();
      list.push({ id, name: graph.name, enabled: true, version: 1, savedAt: new Date(t).toISOString(), savedBy: { id: ANNA, name: 'Anna' }, graph, rightsRows: [], ...(order === undefined ? {} : { buttonOrder: order }) });
    }
    // The older demo buttons follow the new ones.
    for (const s of list) if (!BUTTONS.some(([key]) => s.id === `${PRESS_LINE}-${key}`) && s.buttonOrder !== undefined) s.buttonOrder += BUTTONS.length;
    store(ANNA, [
      { scenarioId: `${PRESS_LINE}-sc-kick` },
      { folder: { id: 'pf-daily', name: 'Daily', color: '#e5484d', scenarioIds: [`${PRESS_LINE}-sc-restart`, `${PRESS_LINE}-sc-backup`] } },
      // The lab relay's "Health" button: dropped on a press line pin it makes a folder of two controls.
      { scenarioId: `${LAB_RELAY}-sc-health` },
    ]);
  }
  seed();
  const reset = state.reset;
  state.reset = () => {
    reset();
    seed();
  };
  return { recordOf, seed };
}

module.exports = { registerControlPins };
