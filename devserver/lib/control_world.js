'use strict';
// The control channels of the development backend: each control's connections, the access of each user,
// the live feed (history, holders, leave), the console relayed to simulated game servers, connection tests,
// scenarios with their runs, and the events "control:feed", "control:state", "control:updated",
// "control:scenario:updated" and "control:run". Failures answer "<operation>: control_xxx".
//
// The simulated game servers run as child processes on loopback (lib/control_games): a Source RCON server
// (relayed through the npm client "rcon-srcds"), a WebSocket service that also pushes, and an HTTP service.
// A stopped server's connection goes "down", then "connecting" while it is tried again.
//
// Demo world (`--seed`), "Workshop" › "Machines": "Press line" (RCON, the catalog's "source" game) and
// "Lab relay" (WebSocket, HTTP down, webhooks) in block "press"; "Fresh" (no connections); "Frozen" (held).
// About 400 lines over two days each; the scenarios run on their schedules (lib/scenario_store.js). Access: Anna "edit", Boris "console",
// Vera "buttons".
//
// Test control under "/__test/control/": state, feed, run, game (stop, start, latency), flood, clock.

const path = require('path');
const { fork } = require('child_process');
const { readJson, sendJson } = require('./http_util');

// The demo accounts (lib/demo_world.js): Anna, Boris and Vera.
const ANNA = '25955942400012';
const BORIS = '32818790400013';
const VERA = '49723392000014';
const GLEB = '56554291200015';
const RCON_PASSWORD = 'press-demo';
const RANK = { none: 0, view: 1, buttons: 2, console: 3, edit: 4 };
const FEED_KEEP = 400;
// What the demo announces of the scenarios (lib/scenario_store.js).
const SCENARIO_FEATURES = ['controlScenarioOrder', 'controlScenarioRights', 'controlEventRun', 'controlScenarioRefs', 'controlRunsList', 'controlNodeInputs'];

function fail(op, code) {
  return new Error(`${op}: ${code}`);
}

// ---- the simulated game servers

function createGames() {
  const games = new Map(); // name -> { script, args, port, child, running, latencyMs }
  function define(name, script, args = []) {
    games.set(name, { name, script, args, port: 0, child: null, running: false, latencyMs: 0, starting: null });
  }
  function start(name) {
    const g = games.get(name);
    if (!g) return Promise.reject(new Error(`no game ${name}`));
    if (g.running) return Promise.resolve(g.port);
    if (g.starting) return g.starting;
    g.starting = new Promise((resolve, reject) => {
      const child = fork(path.join(__dirname, 'control_games', g.script), [String(g.port || 0), ...g.args], {
        // No inherited descriptors: a test that waits for the backend's output to end is not held open.
        stdio: ['ignore', 'pipe', 'ignore', 'ipc'],
      });
      g.child = child;
      let out = '';
      child.stdout.on('data', (d) => {
        out += d.toString();
        const m = /ready (\d+)/.exec(out);
        if (m && !g.running) {
          g.port = Number(m[1]);
          g.running = true;
          g.starting = null;
          if (g.latencyMs && child.connected) child.send({ latencyMs: g.latencyMs });
          resolve(g.port);
        }
      });
      // A message sent while the game is on its way out (stopped, its channel closed before its exit is
      // heard) fails here rather than ending the backend.
      child.on('error', () => {});
      child.on('exit', () => {
        g.running = false;
        g.child = null;
        if (g.starting) {
          g.starting = null;
          reject(new Error(`game ${name} did not start`));
        }
      });
    });
    return g.starting;
  }
  function stop(name) {
    const g = games.get(name);
    if (!g || !g.child) return Promise.resolve();
    return new Promise((resolve) => {
      const child = g.child;
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    });
  }
  function latency(name, ms) {
    const g = games.get(name);
    if (!g) return;
    g.latencyMs = ms;
    if (g.child && g.child.connected) g.child.send({ latencyMs: ms });
  }
  function stopAll() {
    for (const g of games.values()) if (g.child) g.child.kill('SIGTERM');
  }
  return { games, define, start, stop, latency, stopAll };
}

// ---- history of the demo controls

function iso(ms) {
  return new Date(ms).toISOString();
}

function demoHistory(channelId, kind, now, seedWord, withHttp = false) {
  const lines = [];
  let n = 0;
  const id = () => `${channelId}-h${String(++n).padStart(4, '0')}`;
  const user = (uid, name) => ({ kind: 'user', id: uid, name });
  const sys = { kind: 'system', id: null, name: 'system' };
  const start = now - 2 * 86400000;
  // About 150 moments over two days, a few lines each.
  const step = Math.floor((2 * 86400000 - 600000) / 178);
  let t = start;
  const push = (l) => {
    lines.push({ re: null, run: null, mark: null, runInfo: null, ...l });
  };
  let i = 0;
  while (lines.length < 400) {
    t += step;
    const at = (k = 0) => iso(t + k * 40);
    const pick = i % 12;
    i += 1;
    if (pick === 0 || pick === 6) {
      const out = id();
      push({ id: out, at: at(), kind, dir: 'out', text: 'status', author: user(ANNA, 'Anna') });
      const body = kind === 'http' ? `200 · ${30 + (i % 40)} мс\n` : '';
      push({ id: id(), at: at(1), kind, dir: 'in', text: body + JSON.stringify({ ok: true, data: { map: 'de_press', players: 3 + (i % 5), max: 24, 'cpu.load': 0.4 } }), author: sys, re: out });
    } else if (pick === 1) {
      const out = id();
      push({ id: out, at: at(), kind, dir: 'out', text: 'players', author: user(BORIS, 'Boris') });
      push({ id: id(), at: at(1), kind, dir: 'in', text: '3 players online:\n#1 Mira ping 20\n#2 İlker ping 27\n#3 Zed ping 34', author: sys, re: out });
    } else if (pick === 2) {
      const out = id();
      push({ id: out, at: at(), kind, dir: 'out', text: 'dump', author: user(ANNA, 'Anna') });
      push({ id: id(), at: at(1), kind, dir: 'in', text: Array.from({ length: 60 }, (_, k) => `entity ${String(k).padStart(3, '0')} state=idle`).join('\n'), author: sys, re: out });
    } else if (pick === 3) {
      const out = id();
      push({ id: out, at: at(), kind, dir: 'out', text: 'relays', author: user(ANNA, 'Anna') });
      push({ id: id(), at: at(1), kind, dir: 'in', text: JSON.stringify({ ok: true, data: [1, 2, 3].map((r) => ({ relay: r, on: r !== 2, 'load.pct': r * 11 })) }), author: sys, re: out });
    } else if (pick === 4) {
      const out = id();
      push({ id: out, at: at(), kind, dir: 'out', text: 'kick Nobody', author: user(BORIS, 'Boris') });
      push({ id: id(), at: at(1), kind, dir: 'in', text: JSON.stringify({ ok: false, error: 'no player Nobody' }), author: sys, re: out });
    } else if (pick === 5 && withHttp) {
      // HTTP answers: a 500 without a body, or an ok-envelope after its head.
      const out = id();
      push({ id: out, at: at(), kind: 'http', dir: 'out', text: i % 2 ? '/fail' : '/relays', author: user(ANNA, 'Anna') });
      const text = i % 2 ? `500 · ${120 + (i % 30)} мс` : `200 · ${20 + (i % 30)} мс\n${JSON.stringify({ ok: true, data: { rows: [{ relay: 1, on: true }, { relay: 2, on: false }] } })}`;
      push({ id: id(), at: at(1), kind: 'http', dir: 'in', text, author: sys, re: out });
    } else if (pick === 5) {
      push({ id: id(), at: at(), kind: 'system', dir: 'note', text: `⚠ ${seedWord}: the answer took ${1200 + (i % 9) * 100} ms`, author: sys });
    } else if (pick === 7) {
      push({ id: id(), at: at(), kind: 'system', dir: 'note', text: `⚠ ${seedWord}: slow answer (${900 + (i % 7) * 50} ms)`, author: sys });
    } else if (pick === 8 || pick === 9 || pick === 10) {
      const run = `${channelId}-run-${i}`;
      const outcome = ['done', 'failed', 'interrupted'][(i >> 2) % 3];
      const scen = { kind: 'scenario', id: `${channelId}-sc-1`, name: 'Scenario «Morning check»' };
      const textOnly = pick === 10;
      const startNote = textOnly ? null : { scenario: 'Morning check', trigger: 'schedule', actor: sys, status: 'running', error: null, node: null, tookMs: null };
      push({ id: id(), at: at(), kind: 'system', dir: 'note', text: '▶ Morning check', author: scen, run, mark: 'start', runInfo: startNote });
      const out = id();
      push({ id: out, at: at(1), kind, dir: 'out', text: 'status', author: scen, run });
      push({ id: id(), at: at(2), kind, dir: 'in', text: JSON.stringify({ ok: true, data: { players: 4 } }), author: sys, run, re: out });
      let endText;
      if (outcome === 'done') endText = '✓ done in 1,25 с';
      else if (outcome === 'failed') endText = '✗ stopped, сбой: the server did not answer';
      else endText = '■ stopped — by Anna';
      if (textOnly) endText = `▶ «Morning check» · расписание · ${endText}`;
      // A scheduled run is started by the system, on its start line and its end line alike.
      const endNote = textOnly ? null : { scenario: 'Morning check', trigger: 'schedule', actor: sys, status: outcome, error: outcome === 'done' ? null : 'the server did not answer', node: outcome === 'done' ? null : 'send-1', tookMs: 1250 };
      push({ id: id(), at: at(3), kind: 'system', dir: 'note', text: endText, author: scen, run, mark: 'end', runInfo: endNote });
    } else {
      push({ id: id(), at: at(), kind, dir: 'in', text: `[chat] İlker: ${'a long message '.repeat(i % 3 === 0 ? 120 : 2)}`, author: sys });
    }
  }
  // The newest line a few minutes ago, the oldest about two days before it.
  const kept = lines.slice(-400);
  const shift = now - 300000 - Date.parse(kept[kept.length - 1].at);
  for (const l of kept) l.at = iso(Date.parse(l.at) + shift);
  return kept;
}

// ---- the model

function registerControlWorld(router, state, gateway) {
  const games = createGames();
  games.define('press-rcon', 'rcon_server.js', [RCON_PASSWORD]);
  games.define('lab-ws', 'ws_server.js');
  games.define('lab-http', 'http_server.js');
  const Rcon = require('rcon-srcds').default;
  const { WebSocket } = require('ws');

  let clockOffset = 0;
  const now = () => Date.now() + clockOffset;
  let model = null;
  let scenarios = null;
  let seq = 0;
  const nextId = (prefix) => `${prefix}-${Date.now().toString(36)}-${++seq}`;

  function connection(kind, host, port, config = {}) {
    return { kind, host, port, config, hasSecret: kind === 'rcon', secretVersion: kind === 'rcon' ? 1 : 0, state: 'off', lastError: null, lastOkAt: null, updatedAt: iso(now()), commands: [] };
  }

  function freshModel() {
    const m = { controls: new Map(), feeds: new Map(), holders: new Map(), links: new Map(), linking: new Map(), timers: [] };
    const seeded = !!state.options.seed;
    const add = (channelId, serverId, extra) => {
      m.controls.set(channelId, {
        channelId, serverId, host: '127.0.0.1', egressIps: ['192.0.2.10', '198.51.100.7'], enabled: true, hold: null,
        quickCommands: [{ label: 'Status', command: 'status' }, { label: 'Players', command: 'players' }],
        machines: [], connections: [], access: { [ANNA]: 'edit', [BORIS]: 'console', [VERA]: 'buttons', [GLEB]: 'none', 100: 'edit' },
        ...extra,
      });
      m.feeds.set(channelId, []);
    };
    add('239', '200', {
      connections: [connection('rcon', '127.0.0.1', 0, { protocol: 'source' })],
      // Anna may test-run the game server's nodes from the editor.
      machineRights: [ANNA],
      game: { rcon: 'press-rcon' },
      quickCommands: [
        { label: 'Status', command: 'status' },
        { label: 'Players', command: 'players' },
        { label: 'Long listing', command: 'dump' },
        { label: 'Greet', command: '#tl say Hello from the press line' },
      ],
    });
    if (seeded) {
      // Who may use the press line, by role: Moderators the console, Regulars the buttons, @everyone a look.
      m.controls.get('239').roleAccess = [{ roleId: '211', level: 'console' }, { roleId: '212', level: 'buttons' }, { roleId: '213', level: 'view' }];
      add('250', '200', {
        // The lab relay's access is kept as rights rows.
        rightsRows: [
          { targetType: 'role', targetId: '211', permissionKey: 'control_view', effect: 'allow' },
          { targetType: 'role', targetId: '211', permissionKey: 'control_console', effect: 'allow' },
          { targetType: 'role', targetId: '212', permissionKey: 'control_run', effect: 'deny' },
        ],
        // The WebSocket keeps two headers; their values stay here and only the names go out.
        connections: [{ ...connection('ws', '127.0.0.1', 0, { tls: false, path: '/relay', headers: ['X-Relay-Key', 'X-Team'] }), headerValues: { 'X-Relay-Key': 'relay-demo-key', 'X-Team': 'lab' } }, connection('http', '127.0.0.1', 0, { tls: false, timeoutSec: 5 }), connection('webhook', null, null)],
        game: { ws: 'lab-ws', http: 'lab-http' },
      });
      add('251', '200', { quickCommands: [], host: null, rightsRows: [] });
      add('252', '200', { hold: { at: iso(now() - 3600000), reason: 'Billing: the plan ran out' }, connections: [connection('rcon', '127.0.0.1', 0, { protocol: 'source' })] });
      const t = now();
      m.feeds.set('239', demoHistory('239', 'rcon', t, 'Press line'));
      m.feeds.set('250', demoHistory('250', 'ws', t, 'Lab relay', true));
    }
    return m;
  }

  const world = () => state.serversModel && state.serversModel.world();
  const meOf = (socket) => (state.serversModel ? state.serversModel.meOf(socket) : '100');
  const channelOf = (channelId) => {
    const w = world();
    if (!w) return null;
    for (const s of w.servers.values()) {
      const c = s.channels.find((ch) => ch.id === channelId);
      if (c) return { server: s, channel: c };
    }
    return null;
  };
  function controlOf(op, channelId) {
    const found = channelOf(channelId);
    let c = model.controls.get(channelId);
    if (!c && found && found.channel.type === 'control') {
      model.controls.set(channelId, (c = { channelId, serverId: found.server.id, host: null, egressIps: [], enabled: true, hold: null, quickCommands: [], machines: [], connections: [], access: {} }));
      model.feeds.set(channelId, []);
      if (scenarios) scenarios.ensure(channelId);
    }
    if (!c) throw fail(op, 'control_not_found');
    return c;
  }
  function levelOf(c, uid) {
    if (c.access[uid]) return c.access[uid];
    const found = channelOf(c.channelId);
    if (found && found.server.ownerId === uid) return 'edit';
    if (found && found.server.members.some((m) => m.id === uid)) return 'view';
    return 'none';
  }
  function need(op, c, socket, level) {
    const have = levelOf(c, meOf(socket));
    if ((RANK[have] || 0) < RANK[level]) throw fail(op, 'control_forbidden');
    return have;
  }
  // The rights each level grants; a control's `machineRights` lists the users who also hold
  // "control_machine" (they get the list spelled out, as only a list can grant it).
  const LEVEL_PRESET = {
    none: [], view: ['control_view', 'control_feed'], buttons: ['control_view', 'control_feed', 'control_run'],
    console: ['control_view', 'control_feed', 'control_run', 'control_console'],
    edit: ['control_view', 'control_feed', 'control_run', 'control_console', 'control_create', 'control_edit', 'control_manage'],
  };
  function payloadFor(c, level, uid = null) {
    const { access, game, machineRights, roleAccess, ...rest } = c;
    const out = { ...rest, level, connections: c.connections.map(publicConn), ...(roleAccess ? { access: roleAccess } : {}) };
    // The cards of the control (lib/control_cards.js registers after the world).
    out.cardCount = state.controlCards ? [...state.controlCards.cards.values()].filter((k) => k.controlId === c.channelId).length : 0;
    if (uid && Array.isArray(machineRights) && machineRights.includes(uid)) out.rights = [...(LEVEL_PRESET[level] || []), 'control_machine'];
    return out;
  }

  // ---- pushes

  function holdersOf(channelId) {
    if (!model.holders.has(channelId)) model.holders.set(channelId, new Set());
    return model.holders.get(channelId);
  }
  function pushFeed(channelId, line) {
    const feed = model.feeds.get(channelId) || [];
    feed.push(line);
    if (feed.length > FEED_KEEP) feed.splice(0, feed.length - FEED_KEEP);
    model.feeds.set(channelId, feed);
    const holders = holdersOf(channelId);
    gateway.pushWhere((s) => holders.has(s.id), 'control:feed', { channelId, line });
  }
  function line(channelId, fields) {
    return { id: nextId(`l${channelId}`), at: iso(now()), re: null, run: null, mark: null, runInfo: null, ...fields };
  }
  function pushState(c) {
    gateway.pushWhere(() => true, 'control:state', {
      channelId: c.channelId,
      connections: c.connections.map((x) => ({ kind: x.kind, state: x.state, lastError: x.lastError, lastOkAt: x.lastOkAt, updatedAt: x.updatedAt, commands: x.commands })),
      machines: c.machines,
    });
    const found = channelOf(c.channelId);
    if (found) found.channel.controlState = worst(c);
  }
  function worst(c) {
    const states = c.connections.filter((x) => x.kind !== 'webhook').map((x) => x.state);
    if (states.length === 0) return 'off';
    if (states.includes('down')) return 'down';
    if (states.includes('connecting')) return 'connecting';
    if (states.every((s) => s === 'connected')) return 'connected';
    return states.includes('connected') ? 'connecting' : 'off';
  }
  function setConn(c, x, next, lastError = null) {
    if (x.state === next && x.lastError === lastError) return;
    x.state = next;
    x.lastError = lastError;
    x.updatedAt = iso(now());
    if (next === 'connected') x.lastOkAt = x.updatedAt;
    else x.commands = [];
    pushState(c);
  }

  // ---- links to the game servers

  function gameOf(c, kind) {
    return c.game && c.game[kind];
  }
  // The simulated RCON server of a connection: the one listening on the connection's port (a connection the
  // user set up names it), else the control's own.
  function rconGame(c, x) {
    for (const g of games.games.values()) if (g.script === 'rcon_server.js' && x.port && g.port === x.port) return g;
    return games.games.get(gameOf(c, 'rcon'));
  }
  async function linkRcon(c, x) {
    const g = rconGame(c, x);
    if (!g || !g.running) throw new Error('connection refused — is the game server running?');
    const rcon = new Rcon({ host: '127.0.0.1', port: g.port, timeout: 5000, encoding: 'utf8' });
    await rcon.authenticate(x.secret || RCON_PASSWORD);
    rcon.connection.on('error', () => {});
    rcon.connection.on('close', () => dropLink(c, x, rcon));
    const listing = await withTimeout(rcon.execute('#tl commands'), 5000);
    x.commands = String(listing).split('\n').filter(Boolean).map((l) => {
      const [name, description] = l.split(' — ');
      return { name, description: description || '' };
    });
    return { kind: 'rcon', send: (text) => withTimeout(rcon.execute(text), 8000), close: () => rcon.disconnect().catch(() => {}), handle: rcon };
  }
  async function linkWs(c, x) {
    const g = games.games.get(gameOf(c, 'ws'));
    if (!g || !g.running) throw new Error('connection refused — is the service running?');
    const ws = new WebSocket(`ws://127.0.0.1:${g.port}/relay`);
    await new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    });
    const waiting = [];
    ws.on('error', () => {});
    ws.on('message', (data) => {
      const text = data.toString('utf8');
      const w = waiting.shift();
      if (w) w(text);
      else {
        pushFeed(c.channelId, line(c.channelId, { kind: 'ws', dir: 'in', text, author: { kind: 'system', id: null, name: 'relay' } }));
        if (scenarios) scenarios.fireMessages(c.channelId, 'ws', text);
      }
    });
    ws.on('close', () => dropLink(c, x, ws));
    x.commands = [{ name: 'status', description: 'Relay status' }, { name: 'relays', description: 'The relays' }, { name: 'ping', description: '' }];
    return {
      kind: 'ws',
      send: (text) => withTimeout(new Promise((resolve) => { waiting.push(resolve); ws.send(text); }), 8000),
      close: () => ws.close(),
      handle: ws,
    };
  }
  async function linkHttp(c, x) {
    const g = games.games.get(gameOf(c, 'http'));
    if (!g || !g.running) throw new Error('connection refused — is the service running?');
    const send = async (text) => {
      const started = Date.now();
      const target = text.trim().startsWith('/') ? text.trim() : `/${text.trim()}`;
      const res = await withTimeout(fetch(`http://127.0.0.1:${g.port}${target}`), 8000);
      const body = await res.text();
      return `${res.status} · ${Date.now() - started} мс${body ? `\n${body}` : ''}`;
    };
    await send('/');
    return { kind: 'http', send, close: () => {}, handle: null };
  }
  function withTimeout(promise, ms) {
    return Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error('the game server did not answer in time')), ms))]);
  }
  function linkKey(c, x) {
    return `${c.channelId}|${x.kind}`;
  }
  function dropLink(c, x, handle) {
    const key = linkKey(c, x);
    const l = model.links.get(key);
    if (l && handle && l.handle !== handle) return;
    model.links.delete(key);
    if (x.state === 'connected') setConn(c, x, 'down', 'connection lost — the game server closed it');
  }
  // A link being made is shared: a second try (the supervision, a test) waits for the same one. Settings
  // changed while it is made (a new password or port) throw the link made with the old ones away and make
  // it again; so does a reset or the connection's removal meanwhile.
  function linkSettings(x) {
    return `${x.port}|${x.secretVersion}|${x.host || ''}`;
  }
  function tryLink(c, x) {
    const key = linkKey(c, x);
    const m = model;
    const running = m.linking.get(key);
    if (running) return running;
    if (m.links.has(key) || x.trying) return Promise.resolve();
    if (!(x.kind === 'rcon' ? rconGame(c, x) : gameOf(c, x.kind))) return Promise.resolve();
    const stale = () => model !== m || !c.connections.includes(x);
    const attempt = (async () => {
      x.trying = true;
      try {
        for (;;) {
          const settings = linkSettings(x);
          if (x.state !== 'connected') setConn(c, x, 'connecting', x.lastError);
          let l;
          try {
            const open = x.kind === 'rcon' ? linkRcon : x.kind === 'ws' ? linkWs : linkHttp;
            l = await open(c, x);
          } catch (e) {
            if (stale()) return;
            if (linkSettings(x) !== settings) continue;
            setConn(c, x, 'down', String(e && e.message ? e.message : e));
            return;
          }
          if (stale() || linkSettings(x) !== settings) {
            try { l.close(); } catch { /* gone */ }
            if (stale()) return;
            continue;
          }
          m.links.set(key, l);
          const g = x.kind === 'rcon' ? rconGame(c, x) : games.games.get(gameOf(c, x.kind));
          if (g) x.port = g.port;
          // The link remembers the settings it was made with (the game's port taken): a check speaks only
          // for the saved ones.
          l.settings = linkSettings(x);
          x.state = 'off';
          setConn(c, x, 'connected');
          return;
        }
      } finally {
        x.trying = false;
        m.linking.delete(key);
      }
    })();
    m.linking.set(key, attempt);
    return attempt;
  }
  function superviseAll() {
    for (const c of model.controls.values()) {
      if (c.hold) continue;
      for (const x of c.connections) if (!model.links.has(linkKey(c, x))) tryLink(c, x);
    }
  }

  // ---- operations

  const h = (name, fn) => gateway.handle(name, fn);
  h('control:get', (p, socket) => {
    const c = controlOf('control:get', p.channelId);
    const level = need('control:get', c, socket, 'view');
    return payloadFor(c, level, meOf(socket));
  });
  h('control:feed:history', (p, socket) => {
    const c = controlOf('control:feed:history', p.channelId);
    need('control:feed:history', c, socket, 'view');
    holdersOf(c.channelId).add(socket.id);
    return { lines: (model.feeds.get(c.channelId) || []).slice(-300) };
  });
  h('control:feed:leave', (p, socket) => {
    holdersOf(String(p.channelId)).delete(socket.id);
    return {};
  });
  h('control:console:send', async (p, socket, ctx) => {
    const op = 'control:console:send';
    const c = controlOf(op, p.channelId);
    need(op, c, socket, 'console');
    if (c.hold) throw fail(op, 'control_held');
    const x = c.connections.find((k) => k.kind === p.kind);
    if (!x) throw fail(op, 'control_no_connection');
    const l = model.links.get(linkKey(c, x));
    if (!l || x.state !== 'connected') throw fail(op, 'control_down');
    const uid = meOf(socket);
    const member = channelOf(c.channelId)?.server.members.find((m) => m.id === uid);
    const name = uid === ANNA ? 'Anna' : uid === BORIS ? 'Boris' : uid === VERA ? 'Vera' : (member && member.displayName) || uid;
    const out = line(c.channelId, { kind: x.kind, dir: 'out', text: String(p.text), author: { kind: 'user', id: uid, name } });
    ctx.defer(() => {
      pushFeed(c.channelId, out);
      l.send(String(p.text)).then(
        (answer) => pushFeed(c.channelId, line(c.channelId, { kind: x.kind, dir: 'in', text: String(answer), author: { kind: 'system', id: null, name: 'system' }, re: out.id })),
        (e) => {
          pushFeed(c.channelId, line(c.channelId, { kind: 'system', dir: 'note', text: `⚠ ${e.message || e}`, author: { kind: 'system', id: null, name: 'system' }, re: out.id }));
          dropLink(c, x, null);
          setConn(c, x, 'down', String(e.message || e));
        },
      );
    });
    return {};
  });
  h('control:connection:test', async (p, socket) => {
    const op = 'control:connection:test';
    const c = controlOf(op, p.channelId);
    need(op, c, socket, 'console');
    const x = c.connections.find((k) => k.kind === p.kind);
    if (!x) throw fail(op, 'control_no_connection');
    // This backend reaches loopback only: a host anywhere else never answers, and nothing connects out.
    const target = String(x.host || c.host || '').trim().toLowerCase();
    if (target && !/^(127\.\d+\.\d+\.\d+|localhost|::1|\[::1\])$/.test(target))
      return { ok: false, error: `нет ответа — ${target} не ответил`, latencyMs: null };
    const g = x.kind === 'rcon' ? rconGame(c, x) : games.games.get(gameOf(c, x.kind));
    const started = Date.now();
    if (!g || !g.running) {
      if (x.kind === 'rcon') return { ok: false, error: 'нет ответа — сервер игры не ответил на порту ' + (x.port || '?'), latencyMs: null };
      return { ok: false, error: 'connection refused — is the game server running?', latencyMs: null };
    }
    // Only a link made with the saved settings answers for them. A link being made is waited for first;
    // a link made with settings saved before (a password changed since, whatever closed or kept it) is
    // closed and made again; and a save that lands while the game server answers makes the check start
    // over. So a check after a wrong password never answers ok through a link of the password before.
    const key = linkKey(c, x);
    const current = (l) => !!l && model.links.get(key) === l && l.settings === linkSettings(x);
    for (let round = 0; round < 3; round++) {
      if (model.linking.has(key)) await model.linking.get(key);
      let l = model.links.get(key);
      if (l && !current(l)) {
        closeLink(c, x);
        l = null;
      }
      if (!l) {
        // A connection just set up is tried now rather than at the next supervision.
        await tryLink(c, x);
        l = model.links.get(key);
        if (l && !current(l)) continue;
      }
      if (!l && x.kind === 'rcon' && /auth|password|denied/i.test(x.lastError || ''))
        return { ok: false, error: 'неверный пароль — сервер игры не принял пароль RCON', latencyMs: null, detail: x.lastError };
      if (!l) return { ok: false, error: 'not connected yet', latencyMs: null, detail: x.lastError || null };
      try {
        await l.send(x.kind === 'http' ? '/' : x.kind === 'ws' ? 'ping' : 'echo ping');
      } catch (e) {
        if (!current(l)) continue;
        return { ok: false, error: String(e.message || e), latencyMs: null };
      }
      if (!current(l)) continue;
      return { ok: true, latencyMs: Date.now() - started, warn: g.latencyMs > 500, ...(x.kind === 'http' ? { request: 'GET /', status: 200 } : {}) };
    }
    return { ok: false, error: 'not connected yet', latencyMs: null, detail: x.lastError || null };
  });
  // The connection settings: "rcon" (game port and password), "ws" and "http" (address, TLS, headers,
  // time-out). Secrets stay here: the answers carry only hasSecret and the header names.
  function publicConn(x) {
    const { secret, headerValues, trying, ...rest } = x;
    return { ...rest, config: { ...x.config }, hasSecret: !!secret || (x.kind === 'rcon' && x.hasSecret) };
  }
  function closeLink(c, x) {
    const l = model.links.get(linkKey(c, x));
    if (l) {
      model.links.delete(linkKey(c, x));
      try { l.close(); } catch { /* gone */ }
    }
  }
  function updated(c) {
    gateway.pushWhere(() => true, 'control:updated', { channelId: c.channelId });
  }
  h('control:connection:set', (p, socket) => {
    const op = 'control:connection:set';
    const c = controlOf(op, p.channelId);
    need(op, c, socket, 'edit');
    const kind = String(p.kind || '');
    if (!['rcon', 'ws', 'http'].includes(kind)) throw fail(op, 'control_kind_invalid');
    const port = Number(p.port);
    if (!Number.isInteger(port) || port < 1 || port > 65535) throw fail(op, 'control_port_invalid');
    const hostOk = (t) => typeof t === 'string' && t.length <= 255 && !/[\u0000-\u001f\u007f]/.test(t);
    if (p.controlHost !== undefined && p.controlHost !== null && !hostOk(p.controlHost)) throw fail(op, 'control_host_invalid');
    if (p.host !== undefined && p.host !== null && !hostOk(p.host)) throw fail(op, 'control_host_invalid');
    const config = p.config && typeof p.config === 'object' ? p.config : null;
    if (kind === 'http' && config && config.timeoutSec !== undefined) {
      const t = Number(config.timeoutSec);
      if (!Number.isInteger(t) || t < 1 || t > 30) throw fail(op, 'control_timeout_invalid');
    }
    // Header lines go out as sent: a name that is no HTTP token, a name twice (in any case) or a value
    // with CR, LF or NUL is refused, as the client refuses it.
    if (Array.isArray(p.headers)) {
      const seen = new Set();
      for (const hd of p.headers) {
        const name = String((hd && hd.name) || '').trim();
        if (!name) continue;
        if (!/^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/.test(name)) throw fail(op, `control_header_invalid:${name}`);
        if (seen.has(name.toLowerCase())) throw fail(op, `control_header_twice:${name}`);
        seen.add(name.toLowerCase());
        if (typeof hd.value === 'string' && /[\r\n\u0000]/.test(hd.value)) throw fail(op, `control_header_value_invalid:${name}`);
      }
    }
    let x = c.connections.find((k) => k.kind === kind);
    if (!x) {
      if (kind === 'rcon' && !p.password) throw fail(op, 'control_password_required');
      x = { kind, host: null, port, config: {}, hasSecret: false, secretVersion: 0, state: 'off', lastError: null, lastOkAt: null, updatedAt: iso(now()), commands: [] };
      c.connections.push(x);
    }
    if (typeof p.controlHost === 'string' && p.controlHost.trim()) c.host = p.controlHost.trim();
    if (p.host === null) x.host = null;
    else if (typeof p.host === 'string') x.host = p.host.trim() || null;
    const relink = x.port !== port || typeof p.password === 'string';
    x.port = port;
    if (config) {
      const { headers, ...rest } = config;
      x.config = { ...x.config, ...rest };
    }
    if (typeof p.password === 'string' && p.password) {
      x.secret = p.password;
      x.hasSecret = true;
      x.secretVersion += 1;
    }
    if (Array.isArray(p.headers)) {
      const values = x.headerValues || {};
      const next = {};
      for (const hd of p.headers.slice(0, 10)) {
        const name = String((hd && hd.name) || '').trim();
        if (!name) continue;
        if (typeof hd.value === 'string') next[name] = hd.value;
        else if (name in values) next[name] = values[name];
      }
      x.headerValues = next;
      x.config.headers = Object.keys(next);
    }
    x.updatedAt = iso(now());
    if (relink) {
      closeLink(c, x);
      x.lastError = null;
      tryLink(c, x);
    }
    updated(c);
    return publicConn(x);
  });
  h('control:connection:remove', (p, socket) => {
    const op = 'control:connection:remove';
    const c = controlOf(op, p.channelId);
    need(op, c, socket, 'edit');
    const x = c.connections.find((k) => k.kind === p.kind);
    if (!x) throw fail(op, 'control_no_connection');
    closeLink(c, x);
    c.connections = c.connections.filter((k) => k !== x);
    pushState(c);
    updated(c);
    return {};
  });
  h('control:quick:set', (p, socket) => {
    const op = 'control:quick:set';
    const c = controlOf(op, p.channelId);
    need(op, c, socket, 'edit');
    const list = Array.isArray(p.commands) ? p.commands : null;
    if (!list) throw fail(op, 'control_quick_invalid');
    if (list.length > 20) throw fail(op, 'control_quick_too_many');
    const clean = [];
    for (let i = 0; i < list.length; i++) {
      const q = list[i] || {};
      const label = String(q.label || '').replace(/\s+/g, ' ').trim();
      const command = String(q.command || '').trim();
      if (!label || label.length > 40 || !command || command.length > 500) throw fail(op, `control_quick_invalid:${i + 1}`);
      clean.push({ label, command });
    }
    c.quickCommands = clean;
    updated(c);
    return { quickCommands: clean };
  });

  // Who may use the control: a role's level ("control:access:set") or the rights rows
  // ("control:rights:set"); the demo keeps them and reports them in "control:get".
  const LEVELS = ['none', 'view', 'buttons', 'console', 'edit'];
  const RIGHTS = ['control_view', 'control_feed', 'control_console', 'control_run', 'control_create', 'control_edit', 'control_machine', 'control_manage'];
  h('control:access:set', (p, socket) => {
    const op = 'control:access:set';
    const c = controlOf(op, p.channelId);
    need(op, c, socket, 'edit');
    const roleId = String(p.roleId || '');
    if (!roleId || !LEVELS.includes(p.level)) throw fail(op, 'control_access_invalid');
    const rows = (c.roleAccess || []).filter((r) => r.roleId !== roleId);
    rows.push({ roleId, level: p.level });
    c.roleAccess = rows;
    updated(c);
    return {};
  });
  h('control:rights:set', (p, socket) => {
    const op = 'control:rights:set';
    const c = controlOf(op, p.channelId);
    need(op, c, socket, 'edit');
    if (!Array.isArray(p.rows)) throw fail(op, 'control_rights_invalid');
    const rows = [];
    for (const r of p.rows) {
      const ok = r && (r.targetType === 'role' || r.targetType === 'member') && typeof r.targetId === 'string' && RIGHTS.includes(r.permissionKey) && (r.effect === 'allow' || r.effect === 'deny');
      if (!ok) throw fail(op, 'control_rights_invalid');
      rows.push({ targetType: r.targetType, targetId: r.targetId, permissionKey: r.permissionKey, effect: r.effect });
    }
    c.rightsRows = rows;
    updated(c);
    return {};
  });

  // ---- test control

  const route = (method, p, fn) =>
    router.add(method, `/__test/control/${p}`, async (req, res) => {
      try {
        const body = method === 'POST' ? await readJson(req) : {};
        sendJson(res, 200, { ok: true, ...(await fn(body || {})) });
      } catch (e) {
        sendJson(res, 400, { ok: false, error: String(e.message || e) });
      }
    });
  // {channelId, kind, state, lastError?}: sets a connection's state and pushes it; GET reads the model.
  route('POST', 'state', ({ channelId, kind, state: next, lastError }) => {
    const c = controlOf('test', channelId);
    const x = c.connections.find((k) => k.kind === kind);
    if (!x) throw new Error('no such connection');
    setConn(c, x, next, lastError || null);
    return {};
  });
  router.add('GET', '/__test/control/state', (req, res) =>
    sendJson(res, 200, { controls: [...model.controls.values()].map((c) => ({ channelId: c.channelId, connections: c.connections, hold: c.hold })) }),
  );
  // {channelId, text, kind?, dir?, at?}: one feed line pushed to the holders.
  route('POST', 'feed', ({ channelId, text, kind, dir, at }) => {
    controlOf('test', channelId);
    const l = line(channelId, { kind: kind || 'rcon', dir: dir || 'in', text: String(text), author: { kind: 'system', id: null, name: 'system' }, ...(at ? { at } : {}) });
    pushFeed(channelId, l);
    return { line: l };
  });
  // {channelId, hold?: {reason} | null}: changes the control (a hold put on or taken off) and pushes
  // "control:updated".
  route('POST', 'updated', ({ channelId, hold }) => {
    const c = controlOf('test', channelId);
    if (hold !== undefined) c.hold = hold ? { at: iso(now()), reason: hold.reason || null } : null;
    gateway.pushWhere(() => true, 'control:updated', { channelId: c.channelId });
    return {};
  });
  // {channelId, scenarioId?, outcome?, trigger?}: runs a scenario (the first when none is named), by Anna or
  // (trigger "schedule") as the schedule does; outcome "failed" makes its first server command fail.
  route('POST', 'run', ({ channelId, scenarioId, outcome, trigger }) => {
    const c = controlOf('test', channelId);
    const sc = scenarioId || scenarios.scenarios(c.channelId)[0].id;
    const actor = trigger === 'schedule' ? { kind: 'system', id: null, name: 'system' } : { kind: 'user', id: ANNA, name: 'Anna' };
    const force = outcome === 'failed' ? 'failed' : null;
    const started = scenarios.start(c.channelId, sc, {}, { trigger: trigger === 'schedule' ? 'schedule' : 'manual', actor, force });
    if (outcome === 'interrupted') started.run.stop('Anna');
    return { runId: started.id };
  });
  // {channelId?}: the press line's scheduled run, now rather than at its next tick.
  route('POST', 'schedule', ({ channelId }) => {
    const c = controlOf('test', channelId || '239');
    return { runId: scenarios.start(c.channelId, `${c.channelId}-sc-1`, {}, { trigger: 'schedule', actor: { kind: 'system', id: null, name: 'system' } }).id };
  });
  // {name, action: "stop" | "start" | "latency", ms?}: the simulated game servers.
  route('POST', 'game', async ({ name, action, ms }) => {
    if (action === 'stop') {
      await games.stop(name);
      for (const c of model.controls.values())
        for (const x of c.connections)
          if (gameOf(c, x.kind) === name) {
            const l = model.links.get(linkKey(c, x));
            if (l) {
              model.links.delete(linkKey(c, x));
              l.close();
            }
            setConn(c, x, 'down', 'connection refused — is the game server running?');
          }
    } else if (action === 'start') {
      await games.start(name);
      superviseAll();
    } else if (action === 'latency') games.latency(name, Number(ms) || 0);
    else throw new Error('unknown action');
    return {};
  });
  // {channelId, perSecond, seconds}: a flood of lines.
  route('POST', 'flood', ({ channelId, perSecond, seconds }) => {
    controlOf('test', channelId);
    const total = Math.max(0, Math.floor((perSecond || 100) * (seconds || 1)));
    const every = 1000 / Math.max(1, perSecond || 100);
    let sent = 0;
    const batch = Math.max(1, Math.ceil(10 / every));
    const timer = setInterval(() => {
      for (let k = 0; k < batch && sent < total; k++, sent++) {
        pushFeed(channelId, line(channelId, { kind: 'rcon', dir: 'in', text: `flood line ${sent}`, author: { kind: 'system', id: null, name: 'system' } }));
      }
      if (sent >= total) clearInterval(timer);
    }, every * batch);
    return { total };
  });
  // {offsetMs}: shifts the backend's clock for the times it writes.
  route('POST', 'clock', ({ offsetMs }) => {
    clockOffset = Number(offsetMs) || 0;
    return {};
  });

  // ---- lifetime

  function startWorld() {
    model = freshModel();
    if (!state.options.seed && !state.options.controlGames) return;
    Promise.all([games.start('press-rcon'), games.start('lab-ws'), games.start('lab-http')]).then(superviseAll, (e) => console.error(`control games: ${e.message}`));
    // Supervision: stopped servers are tried again (the scenarios run on their own schedules).
    model.timers.push(setInterval(superviseAll, 3000));
    for (const t of model.timers) t.unref();
  }
  if (state.options.seed) state.features = [...new Set([...(state.features || []), 'control', 'controlScenarios', 'controlFeedLeave', 'controlRunStop', 'controlQuickCommands', 'controlCards', 'controlConnections', 'controlSourceRcon', 'webhooks', ...SCENARIO_FEATURES])];
  startWorld();
  // The scenarios, their runs and triggers (lib/scenario_store.js, lib/scenario_engine.js).
  const nameOf = (uid) => {
    if (uid === ANNA) return 'Anna';
    if (uid === BORIS) return 'Boris';
    if (uid === VERA) return 'Vera';
    const w = world();
    for (const sv of w ? w.servers.values() : []) {
      const m = sv.members.find((x) => x.id === uid);
      if (m && m.displayName) return m.displayName;
    }
    return uid;
  };
  scenarios = require('./scenario_store').registerScenarioStore(router, state, gateway, {
    now,
    control: (channelId) => model.controls.get(channelId) || null,
    controlIds: () => [...model.controls.keys()],
    controlOf,
    need,
    may: (channelId, socket, level) => {
      const c = model.controls.get(channelId);
      return !!c && (RANK[levelOf(c, meOf(socket))] || 0) >= RANK[level];
    },
    meOf,
    nameOf,
    channelName: (channelId) => (channelOf(channelId) ? channelOf(channelId).channel.name : ''),
    linkOf: (c, kind) => {
      const x = c.connections.find((k) => k.kind === kind);
      return x && x.state === 'connected' && !c.hold ? model.links.get(linkKey(c, x)) || null : null;
    },
    httpOf: (c) => {
      const x = c.connections.find((k) => k.kind === 'http');
      const g = games.games.get(gameOf(c, 'http'));
      return x && !c.hold && model.links.get(linkKey(c, x)) && g && g.running ? g.port : null;
    },
    feed: (channelId, fields) => {
      const l = line(channelId, { author: { kind: 'system', id: null, name: 'system' }, ...fields });
      pushFeed(channelId, l);
      return l;
    },
    // A scenario's message (a text, or {sticker}): into the chosen text channels of the control's own server only.
    post: (channelId, ids, body) => {
      const found = channelOf(channelId);
      if (!found || !state.messages) return [];
      const fields = typeof body === 'string' ? { content: body } : { content: '', ...body };
      const targets = found.server.channels.filter((ch) => (ch.type === 'text' || ch.type === 'voice') && ch.conversationId && (ids === 'all' || ids.includes(ch.id)));
      for (const ch of targets) {
        const m = state.messages.append(ch.conversationId, { authorId: '1998', author: { id: '1998', username: 'control', discriminator: '0000', displayName: found.channel.name, avatarId: null }, kind: 0, attachments: [], reactions: [], embeds: [], pinned: false, ...fields });
        state.messages.push(ch.conversationId, 'message:new', m);
      }
      return targets.map((ch) => ch.id);
    },
  });
  const reset = state.reset;
  state.reset = () => {
    reset();
    if (state.options.seed) state.features = [...new Set([...(state.features || []), 'control', 'controlScenarios', 'controlFeedLeave', 'controlRunStop', 'controlQuickCommands', 'controlCards', 'controlConnections', 'controlSourceRcon', 'webhooks', ...SCENARIO_FEATURES])];
    for (const t of model.timers) clearInterval(t);
    for (const l of model.links.values()) l.close();
    startWorld();
    scenarios.reset();
  };
  gateway.io.on('connection', (socket) => {
    socket.on('disconnect', () => {
      for (const set of model.holders.values()) set.delete(socket.id);
    });
  });
  process.on('exit', () => games.stopAll());
  // Journal, role preview, scenario rights, blocks, rename, duplicate and the create check (lib/control_admin.js).
  require('./control_admin').registerControlAdmin({ gateway, state, model: () => model, scenarios, controlOf, levelOf, meOf, fail, now, nextId });
  // The cards (lib/control_cards.js) ask levels and run commands over the same links.
  const levelIn = (channelId, uid) => {
    const c = model.controls.get(channelId);
    return c ? levelOf(c, uid) : 'none';
  };
  // Pins of scenario buttons, the button order and the press line's demo buttons (lib/control_pins.js).
  state.controlPins = require('./control_pins').registerControlPins(state, gateway, {
    controlIds: () => [...model.controls.keys()], control: (id) => model.controls.get(id) || null, scenarios, channelOf, meOf, controlOf, need, now,
  });
  // Webhooks of the controls and channels (lib/webhooks.js).
  const webhooks = require('./webhooks').registerWebhooks(state, gateway, {
    may: (channelId, socket, level) => {
      const c = model.controls.get(channelId);
      return !!c && (RANK[levelOf(c, meOf(socket))] || 0) >= RANK[level];
    },
    // A call starts the bound scenario as a webhook run.
    start: (controlId, scenarioId, inputs) => scenarios.start(controlId, scenarioId, inputs, { trigger: 'webhook' }),
    scenarioOf: (controlId, scenarioId) => scenarios.scenarios(controlId).find((s) => s.id === scenarioId) || null,
  }, router);
  const resetWorld = state.reset;
  state.reset = () => {
    resetWorld();
    webhooks.reset();
  };
  return { games, model: () => model, scenarioWorld: scenarios.world, scenarios, levelOf: levelIn, webhooks,
    channelName: (id) => (channelOf(id) ? channelOf(id).channel.name : id) };
}

module.exports = { registerControlWorld, demoHistory };
