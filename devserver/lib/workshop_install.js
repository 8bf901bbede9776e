'use strict';
// Installing, updating and publishing workshop packages (lib/workshop.js keeps the catalogue):
// "workshop:install" (each slot's control is checked: its connections, the RCON protocol and the caller's
// "control_manage"; the scenarios arrive disabled with their `source`, "$s:<key>" and "$c:<slot>" in the
// graphs become the new scenario ids and the slot's control; webhooks of the package are made),
// "workshop:diff", "workshop:keep" (the offer comes back only with a newer version), "workshop:update" (the
// new graph with the answered settings; version + 1; `source.version` moves) and "workshop:publish" (packs
// the scenarios as saved into a new item or a new version of the caller's own; new versions are offered to
// every install of the item). Installs and updates push "control:scenario:updated"; publishing pushes
// "workshop:item:updated".
//
// Demo (`--seed`): anna's "Who's online" (1.0, then 1.1) and the workshop team's "Rules pack" (1.0, then 1.1
// "Shorter rules"), each with a scenario of "Press line" installed from 1.0, so its updates bar offers both.

const { graphBuilder } = require('./scenario_store');
const { ANNA } = require('./demo_world');

const MAX_SCENARIOS = 20;
const MAX_CHANNELS = 4;
const PURPOSES = ['restarts', 'moderation', 'announcements', 'events', 'donations', 'admin', 'other'];

const clone = (v) => JSON.parse(JSON.stringify(v));
const protocolOf = (control) => {
  const rcon = (control.connections || []).find((c) => c.kind === 'rcon');
  if (!rcon) return null;
  return rcon.config && rcon.config.protocol === 'source' ? 'source' : 'battleye';
};

// Every text of a graph that is exactly "$s:<key>" or "$c:<slot>" becomes what `map` gives for it.
function mapRefs(value, map) {
  if (typeof value === 'string') {
    const m = /^\$([sc]):(.*)$/.exec(value);
    if (m) {
      const to = map[m[1]][m[2]];
      return to === undefined ? value : to;
    }
    return value;
  }
  if (Array.isArray(value)) return value.map((v) => mapRefs(v, map));
  if (value && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = mapRefs(v, map);
    return out;
  }
  return value;
}

// The answered settings of one package scenario go into its inputs' defaults.
function applySettings(graph, answers) {
  if (!answers || typeof answers !== 'object') return graph;
  for (const input of graph.inputs || []) {
    if (Object.prototype.hasOwnProperty.call(answers, input.name)) input.default = answers[input.name];
  }
  return graph;
}

function whosOnline(version) {
  const b = graphBuilder("Who's online");
  const ev = b.node('on_button', { label: "Who's online" });
  const cmd = b.node('rcon_command', {}, { command: 'players' });
  b.flow([ev, 'exec'], cmd);
  if (version > 1) {
    const msg = b.node('send_message', {}, { text: 'Players online were listed' });
    b.flow([cmd, 'exec'], msg);
  }
  return b.g;
}

function serverRules(version) {
  const b = graphBuilder('Server rules');
  const ev = b.node('on_button', { label: 'Rules' });
  const cmd = b.node('rcon_command', {}, { command: version > 1 ? 'say Be kind.' : 'say Be kind. No cheating.' });
  return b.flow([ev, 'exec'], cmd).g;
}

function registerWorkshopInstall(state, gateway, ws) {
  const cw = () => state.controlWorld;
  const model = () => cw().model();
  const scenarioList = (channelId) => cw().scenarios.scenarios(channelId);
  const channelName = (channelId) => cw().channelName(channelId);
  const fail = (code) => new Error(code);
  const updated = (channelId) => gateway.pushWhere(() => true, 'control:scenario:updated', { channelId });
  const now = () => new Date().toISOString();
  let seq = 0;
  const newId = (channelId) => `${channelId}-ws-${Date.now().toString(36)}${++seq}`;
  const manages = (channelId, socket) => {
    const c = model().controls.get(channelId);
    return !!c && cw().levelOf(channelId, ws.meOf(socket)) === 'edit';
  };
  const controlFor = (channelId, socket, level) => {
    const c = typeof channelId === 'string' ? model().controls.get(channelId) : null;
    if (!c) throw fail('control_not_found');
    const have = cw().levelOf(channelId, ws.meOf(socket));
    if (level === 'edit' ? have !== 'edit' : have === 'none') throw fail('control_forbidden');
    return c;
  };
  const installsOf = (itemId) => {
    const out = [];
    for (const channelId of model().controls.keys())
      for (const s of scenarioList(channelId)) if (s.source && s.source.itemId === itemId) out.push({ channelId, s });
    return out;
  };
  const sourceOf = (item, version, key) => ({
    itemId: item.id, itemName: item.name, versionId: version.id, version: version.version, key,
    authorName: ws.authorName(item), official: item.official, status: item.hiddenReason ? 'hidden' : 'published',
  });
  const installedFrom = (p, socket, level) => {
    const c = controlFor(p.channelId, socket, level);
    const s = scenarioList(c.channelId).find((x) => x.id === p.scenarioId);
    if (!s) throw fail('control_scenario_not_found');
    if (!s.source) throw fail('workshop_not_installed');
    const item = ws.find(s.source.itemId);
    if (!item) throw fail('workshop_not_found');
    return { c, s, item };
  };
  const versionOf = (item, id) => (typeof id === 'string' && item.versions.find((v) => v.id === id)) || ws.current(item);

  // ---- install

  gateway.handle('workshop:install', (p, socket, ctx) => {
    const item = ws.itemOf(p, socket);
    const version = versionOf(item, p.versionId);
    const pkg = version.payload;
    const slots = p.slots && typeof p.slots === 'object' ? p.slots : {};
    const settings = p.settings && typeof p.settings === 'object' ? p.settings : {};
    const target = {};
    for (const slot of pkg.slots) {
      const channelId = slots[slot.key];
      const c = typeof channelId === 'string' ? model().controls.get(channelId) : null;
      if (!c) throw fail(`workshop_requires:${slot.key}:${slot.connections[0] || 'control'}`);
      for (const kind of slot.connections)
        if (!(c.connections || []).some((x) => x.kind === kind)) throw fail(`workshop_requires:${slot.key}:${kind}`);
      const have = protocolOf(c);
      if (slot.rcon && have && have !== slot.rcon) throw fail(`workshop_protocol:${slot.key}:${slot.rcon}:${have}`);
      if (!manages(c.channelId, socket)) throw fail('control_forbidden');
      target[slot.key] = c.channelId;
    }
    for (const sc of pkg.scenarios) if (!target[sc.slot]) throw fail(`workshop_requires:${sc.slot || 'control'}:control`);
    const ids = {};
    for (const sc of pkg.scenarios) ids[sc.key] = newId(target[sc.slot]);
    const map = { s: ids, c: target };
    const uid = ws.meOf(socket);
    const out = [];
    const touched = new Set();
    for (const sc of pkg.scenarios) {
      const channelId = target[sc.slot];
      const graph = applySettings(mapRefs(clone(sc.graph), map), settings[sc.key]);
      const record = {
        id: ids[sc.key], name: sc.name, enabled: false, version: 1, savedAt: now(), savedBy: { id: uid, name: ws.nameOf(uid) },
        graph, rightsRows: [], source: sourceOf(item, version, sc.key),
      };
      scenarioList(channelId).push(record);
      touched.add(channelId);
      out.push({ channelId, key: sc.key, name: sc.name, scenarioId: record.id });
      // A scenario that starts from a webhook gets one.
      for (const n of graph.nodes || []) {
        if (n.type === 'on_webhook' && cw().webhooks)
          cw().webhooks.create(channelId, (n.props && n.props.name) || sc.name, { id: record.id, name: record.name, enabled: false });
      }
    }
    item.installs += 1;
    ctx.defer(() => {
      for (const channelId of touched) updated(channelId);
    });
    return { scenarios: out };
  });

  // ---- diff, keep, update

  const sideOf = (sc) => {
    const w = sc ? ws.whatItDoes({ slots: [], scenarios: [sc] }) : null;
    return {
      commands: w ? w.commands.map(({ kind, text, destructive }) => ({ kind, text, destructive })) : [],
      messages: w ? w.messages.map((m) => m.text) : [],
      events: w ? w.events.map((e) => e.type) : [],
      settings: w ? w.settings : [],
    };
  };
  const minus = (a, b) => ({
    commands: a.commands.filter((x) => !b.commands.some((y) => y.kind === x.kind && y.text === x.text)),
    messages: a.messages.filter((x) => !b.messages.includes(x)),
    events: a.events.filter((x) => !b.events.includes(x)),
    settings: a.settings.filter((x) => !b.settings.some((y) => y.name === x.name)),
  });
  // The scenario of a version that an installed one becomes: by its key, else the only one of the package.
  const scenarioIn = (version, key) => {
    const all = version.payload.scenarios;
    return all.find((x) => x.key === key) || (all.length === 1 ? all[0] : null);
  };
  const info = (v) => ({ id: v.id, version: v.version, changelog: v.changelog, createdAt: v.createdAt });

  gateway.handle('workshop:diff', (p, socket) => {
    const { s, item } = installedFrom(p, socket, 'view');
    const from = item.versions.find((v) => v.id === s.source.versionId) || null;
    const to = versionOf(item, p.versionId);
    const key = s.source.key;
    const was = from ? from.payload.scenarios.find((x) => x.key === key) : null;
    const will = scenarioIn(to, key);
    const a = sideOf(will);
    const b = sideOf(was);
    const before = new Set(from ? from.payload.scenarios.map((x) => x.key) : []);
    return {
      from: from ? info(from) : null, to: info(to), added: minus(a, b), removed: minus(b, a), settings: a.settings,
      newScenarios: from ? to.payload.scenarios.filter((x) => x !== will && !before.has(x.key)).map((x) => x.name) : [],
    };
  });

  gateway.handle('workshop:keep', (p, socket, ctx) => {
    const { c, s } = installedFrom(p, socket, 'edit');
    s.source.keptId = typeof p.versionId === 'string' ? p.versionId : s.source.update ? s.source.update.id : null;
    delete s.source.update;
    ctx.defer(() => updated(c.channelId));
    return {};
  });

  gateway.handle('workshop:update', (p, socket, ctx) => {
    const { c, s, item } = installedFrom(p, socket, 'edit');
    const to = versionOf(item, p.versionId);
    const sc = scenarioIn(to, s.source.key);
    if (!sc) return { saved: false, issues: [{ rule: 'workshop_gone', severity: 'error', scope: 'format', text: 'The new version no longer holds this scenario' }] };
    // The other scenarios of the same install keep their ids; the slots keep their controls.
    const ids = {};
    const controls = {};
    for (const { channelId, s: other } of installsOf(item.id)) {
      ids[other.source.key] = other.id;
      const slot = (to.payload.scenarios.find((x) => x.key === other.source.key) || {}).slot;
      if (slot) controls[slot] = channelId;
    }
    ids[s.source.key] = s.id;
    controls[sc.slot] = c.channelId;
    const answers = p.settings && typeof p.settings === 'object' ? p.settings : {};
    const graph = applySettings(mapRefs(clone(sc.graph), { s: ids, c: controls }), answers);
    s.graph = graph;
    s.name = sc.name;
    s.version += 1;
    s.savedAt = now();
    const uid = ws.meOf(socket);
    s.savedBy = { id: uid, name: ws.nameOf(uid) };
    s.source = sourceOf(item, to, sc.key);
    ctx.defer(() => updated(c.channelId));
    return { saved: true, issues: [] };
  });

  // ---- publish

  const issueOf = (rule, text, scenario) => ({ rule, text, scenario });
  const textsOf = (graph) => {
    const out = [];
    for (const n of graph.nodes || [])
      for (const bag of [n.props, n.values]) if (bag) for (const v of Object.values(bag)) if (typeof v === 'string') out.push(v);
    return out;
  };
  const metaOf = (m) => {
    const t = (v) => (typeof v === 'string' ? v.trim() : '');
    const meta = {
      name: t(m && m.name), description: t(m && m.description), version: t(m && m.version), changelog: t(m && m.changelog),
      games: Array.isArray(m && m.games) ? m.games.filter((g) => typeof g === 'string').map((g) => g.trim()).filter(Boolean) : [],
      purposes: Array.isArray(m && m.purposes) ? PURPOSES.filter((x) => m.purposes.includes(x)) : [],
    };
    const len = (s) => s.length;
    if (!meta.name || len(meta.name) > 80) throw fail('workshop_meta_invalid:name');
    if (len(meta.description) > 2000) throw fail('workshop_meta_invalid:description');
    if (!meta.version || len(meta.version) > 20) throw fail('workshop_meta_invalid:version');
    if (len(meta.changelog) > 1000) throw fail('workshop_meta_invalid:changelog');
    if (meta.games.length > 5 || meta.games.some((g) => len(g) > 40)) throw fail('workshop_meta_invalid:games');
    if (meta.purposes.length === 0) meta.purposes = ['other'];
    return meta;
  };

  gateway.handle('workshop:publish', (p, socket, ctx) => {
    const me = ws.meOf(socket);
    const sources = Array.isArray(p.sources) ? p.sources.filter((x) => x && typeof x === 'object') : [];
    const picked = [];
    for (const src of sources) {
      const c = controlFor(src.channelId, socket, 'edit');
      const list = scenarioList(c.channelId);
      for (const id of Array.isArray(src.scenarioIds) ? src.scenarioIds : []) {
        const s = list.find((x) => x.id === id);
        if (!s) throw fail('control_scenario_not_found');
        picked.push({ c, s });
      }
    }
    const channels = [...new Set(picked.map((x) => x.c.channelId))];
    if (picked.length === 0 || picked.length > MAX_SCENARIOS) throw fail('workshop_meta_invalid:scenarios');
    if (channels.length > MAX_CHANNELS) throw fail('workshop_meta_invalid:sources');
    const meta = metaOf(p.meta);
    const target = typeof p.itemId === 'string' ? ws.find(p.itemId) : null;
    if (typeof p.itemId === 'string' && (!target || target.authorId !== me)) throw fail('workshop_forbidden');
    if (target && target.versions.some((v) => v.version === meta.version)) throw fail('workshop_version_exists');

    // The graphs as saved; the slots from the connection kinds each control's scenarios use.
    const slotKey = {};
    channels.forEach((id, i) => (slotKey[id] = `c${i + 1}`));
    const keyOf = {};
    // A scenario installed from the item keeps its key in the new version.
    picked.forEach(({ s }, i) => (keyOf[s.id] = target && s.source && s.source.itemId === target.id && s.source.key ? s.source.key : `s${i + 1}`));
    const issues = [];
    const scenarios = picked.map(({ c, s }) => {
      const graph = clone(s.graph);
      const nodes = graph.nodes || [];
      if (!nodes.some((n) => typeof n.type === 'string' && n.type.startsWith('on_')))
        issues.push(issueOf('no_start', 'It has no start event', s.name));
      if (textsOf(graph).some((t) => (t.match(/\{/g) || []).length !== (t.match(/\}/g) || []).length))
        issues.push(issueOf('brace_literal', 'A text has a brace without its pair', s.name));
      const refs = (v) => {
        if (typeof v === 'string') {
          if (keyOf[v]) return `$s:${keyOf[v]}`;
          if (slotKey[v]) return `$c:${slotKey[v]}`;
          return v;
        }
        if (Array.isArray(v)) return v.map(refs);
        if (v && typeof v === 'object') {
          const o = {};
          for (const [k, x] of Object.entries(v)) o[k] = refs(x);
          return o;
        }
        return v;
      };
      for (const n of nodes) {
        if (n.props) n.props = refs(n.props);
        if (n.values) n.values = refs(n.values);
      }
      return { key: keyOf[s.id], name: s.name, slot: slotKey[c.channelId], graph };
    });
    if (issues.length) return { published: false, item: null, issues };
    const kinds = new Map();
    for (const { c, s } of picked) {
      const set = kinds.get(c.channelId) || new Set();
      for (const n of s.graph.nodes || []) {
        if (n.type === 'rcon_command') set.add('rcon');
        if (n.type === 'ws_send' || n.type === 'on_ws_message') set.add('ws');
        if (n.type === 'http_request') set.add('http');
      }
      kinds.set(c.channelId, set);
    }
    const slots = channels.map((id) => {
      const c = model().controls.get(id);
      const connections = ['rcon', 'ws', 'http'].filter((k) => kinds.get(id).has(k));
      const proto = connections.includes('rcon') ? protocolOf(c) : null;
      return { key: slotKey[id], name: channelName(id), connections, ...(proto ? { rcon: proto } : {}) };
    });
    const payload = { slots, scenarios };
    let item = target;
    const at = now();
    if (!item) {
      item = {
        id: ws.nextItemId(), kind: scenarios.length > 1 ? 'set' : 'scenario', authorId: me, official: false, installs: 0,
        status: 'published', hiddenReason: null, createdAt: at, updatedAt: at, versions: [], reviews: {},
      };
      ws.items().push(item);
    }
    Object.assign(item, { name: meta.name, description: meta.description, games: meta.games, purposes: meta.purposes, kind: scenarios.length > 1 ? 'set' : 'scenario' });
    const version = { id: `${item.id}-v${item.versions.length + 1}`, version: meta.version, changelog: meta.changelog, createdAt: at, payload };
    item.versions.push(version);
    // Every install of the item is offered the new version.
    const touched = new Set();
    for (const { channelId, s } of installsOf(item.id)) {
      s.source.update = { id: version.id, version: version.version, changelog: version.changelog };
      touched.add(channelId);
    }
    ws.changed(item, ctx);
    ctx.defer(() => {
      for (const channelId of touched) updated(channelId);
    });
    return { published: true, item: ws.card(item), issues: [] };
  });

  // ---- the demo

  function seed() {
    if (!state.options.seed || !state.controlWorld) return;
    const day = 86400000;
    const t = Date.now();
    const slot = { key: 'server', name: 'Game server', connections: ['rcon'] };
    const pkg = (v) => ({ slots: [slot], scenarios: [{ key: 'online', name: "Who's online", slot: 'server', graph: whosOnline(v) }] });
    const item = {
      id: 'wi-online', kind: 'scenario', name: "Who's online", description: 'Lists the players on the game server at the press of a button.',
      authorId: ANNA, official: false, games: ['Rust'], purposes: ['admin'], installs: 2, status: 'published', hiddenReason: null,
      createdAt: new Date(t - 20 * day).toISOString(), updatedAt: new Date(t - 2 * day).toISOString(), reviews: {},
      versions: [
        { id: 'wi-online-v1', version: '1.0', changelog: 'First release.', createdAt: new Date(t - 20 * day).toISOString(), payload: pkg(1) },
        { id: 'wi-online-v2', version: '1.1', changelog: 'Posts when the list was sent.', createdAt: new Date(t - 2 * day).toISOString(), payload: pkg(2) },
      ],
    };
    if (!ws.find(item.id)) ws.items().push(item);
    // The rules of "Press line" came from the team's pack; its 1.1 is offered.
    const rulesPkg = (v) => ({ slots: [slot], scenarios: [{ key: 'rules', name: 'Server rules', slot: 'server', graph: serverRules(v) }] });
    const rules = {
      id: 'w-rules', kind: 'scenario', name: 'Rules pack', description: 'Posts the server rules to the game chat at the press of a button.',
      authorId: ws.system, official: true, games: [], purposes: ['moderation'], installs: 14, status: 'published', hiddenReason: null,
      createdAt: new Date(t - 30 * day).toISOString(), updatedAt: new Date(t - 3 * day).toISOString(), reviews: {},
      versions: [
        { id: 'w-rules-1', version: '1.0', changelog: 'First release.', createdAt: new Date(t - 30 * day).toISOString(), payload: rulesPkg(1) },
        { id: 'w-rules-2', version: '1.1', changelog: 'Shorter rules', createdAt: new Date(t - 3 * day).toISOString(), payload: rulesPkg(2) },
      ],
    };
    if (!ws.find(rules.id)) ws.items().push(rules);
    const list = scenarioList('239');
    const installedRules = list.find((s) => s.id === '239-sc-rules');
    if (installedRules && installedRules.source && installedRules.source.itemId === rules.id && !installedRules.source.versionId) {
      const { update } = installedRules.source;
      installedRules.source = { ...sourceOf(rules, rules.versions[0], 'rules'), ...(update ? { update } : {}) };
    }
    if (!list.some((s) => s.id === '239-sc-online')) {
      list.push({
        id: '239-sc-online', name: "Who's online", enabled: true, version: 1, savedAt: new Date(t - 10 * day).toISOString(),
        savedBy: { id: ANNA, name: 'Anna' }, graph: whosOnline(1), rightsRows: [],
        source: { ...sourceOf(item, item.versions[0], 'online'), update: { id: 'wi-online-v2', version: '1.1', changelog: 'Posts when the list was sent.' } },
      });
    }
  }
  seed();
  return { seed };
}

module.exports = { registerWorkshopInstall, protocolOf, mapRefs };
