'use strict';
// The workshop: a catalogue of shared scenario packages ("items") with versions, reviews and installs.
// Operations: "workshop:list" (q, connections, games, purposes, kind, sort "popular"/"new"/"rating",
// forChannelId: items whose connection slots that control can fill, mine; pages of 8 with "next", or
// "limit" items at once), "workshop:get" (the card, versions, the current version's what-it-does and
// payload, the caller's review, 10 reviews with "reviewsNext", mine, hiddenReason), "workshop:reviews",
// "workshop:review:set" / "workshop:review:delete" (answering the new average), "workshop:visibility"
// (owners only). Every change pushes "workshop:item:updated" { itemId } to every socket. Unpublished and
// staff-hidden items are seen by their owner only. `POST /__test/workshop/hide` { itemId, reason } hides an
// item as the service's staff would; `GET /__test/workshop/items` lists the model. Reset by /__test/reset,
// kept with --state. The demo catalogue and the "controlWorkshop" feature come with --seed.

const { sendJson, readJson } = require('./http_util');
const { graphBuilder } = require('./scenario_store');
const { ANNA, BORIS, VERA, GLEB } = require('./demo_world');

const PAGE = 8;
const LIMIT_MAX = 200;
const REVIEWS_PAGE = 10;
const REVIEW_TEXT_MAX = 2000;
const SYSTEM = 'workshop-team';
const DESTRUCTIVE = /^\s*(kick|ban|#shutdown|#restart|restart|quit|wipe|#kick|#exec ban|oxide\.unload)\b/i;
const ACTION_OF = { run_scenario: 'call', set_variable: 'variable', shell_run: 'shell', send_sticker: 'sticker' };
const COMMAND_OF = { rcon_command: 'rcon', ws_send: 'ws', http_request: 'http' };

function iso(ms) {
  return new Date(ms).toISOString();
}

// ---- what a package does, read from its graphs

function nodeValue(node, key) {
  if (node.values && node.values[key] !== undefined) return node.values[key];
  if (node.props && node.props[key] !== undefined) return node.props[key];
  return undefined;
}

function whatItDoes(payload) {
  const out = { connections: [], events: [], commands: [], messages: [], actions: [], settings: [], webhooks: 0 };
  const kinds = new Set();
  for (const slot of payload.slots) for (const k of slot.connections) kinds.add(k);
  out.connections = [...kinds];
  for (const sc of payload.scenarios) {
    const g = sc.graph;
    for (const input of g.inputs || []) {
      out.settings.push({ scenario: sc.key, scenarioName: sc.name, name: input.name, type: input.type || 'string', default: input.default === undefined ? null : input.default });
    }
    for (const n of g.nodes || []) {
      if (n.type.startsWith('on_')) {
        let detail;
        if (n.type === 'on_schedule' && n.props && n.props.schedule) detail = JSON.stringify(n.props.schedule);
        else if (n.type === 'on_button' && n.props && n.props.label) detail = n.props.label;
        else if (n.type === 'on_server_message' && n.props && n.props.match) detail = n.props.match;
        out.events.push({ type: n.type, scenario: sc.key, ...(detail === undefined ? {} : { detail }) });
        if (n.type === 'on_webhook') out.webhooks += 1;
      } else if (COMMAND_OF[n.type]) {
        const text = String(nodeValue(n, n.type === 'http_request' ? 'path' : n.type === 'ws_send' ? 'text' : 'command') || '');
        out.commands.push({ kind: COMMAND_OF[n.type], text, destructive: DESTRUCTIVE.test(text), scenario: sc.key });
      } else if (n.type === 'send_message') {
        const channel = nodeValue(n, 'channelName');
        out.messages.push({ text: String(nodeValue(n, 'text') || ''), ...(channel ? { channel } : {}), scenario: sc.key });
      } else if (ACTION_OF[n.type]) {
        out.actions.push({ scenario: sc.key, type: ACTION_OF[n.type] });
      }
    }
  }
  return out;
}

// ---- the demo catalogue

function simple(name, build) {
  const b = graphBuilder(name);
  build(b);
  return b.g;
}

function restartCountdown(name, warn) {
  return simple(name, (b) => {
    b.g.inputs.push({ name: 'minutes', type: 'number', default: 5, description: 'Warning time' });
    b.g.inputs.push({ name: 'announce', type: 'channel', default: null });
    const ev = b.node('on_schedule', { schedule: { mode: 'weekly', days: [1, 4], times: ['06:00'] } });
    const say = b.node('rcon_command', {}, { command: warn });
    const post = b.node('send_message', {}, { text: 'The server restarts in a few minutes', channelName: 'announcements' });
    const wait = b.node('delay', {}, { seconds: 300 });
    const stop = b.node('rcon_command', {}, { command: '#shutdown' });
    b.flow([ev, 'exec'], say).flow([say, 'exec'], post).flow([post, 'exec'], wait).flow([wait, 'exec'], stop);
  });
}

function oneCommand(name, event, props, command) {
  return simple(name, (b) => {
    const ev = b.node(event, props);
    const cmd = b.node('rcon_command', {}, { command });
    b.flow([ev, 'exec'], cmd);
  });
}

// A graph of `count` nodes in rows, each log wired to the next.
function bigGraph(name, count) {
  const b = graphBuilder(name);
  let prev = b.node('on_button', { label: 'Run all' });
  for (let i = 1; i < count; i++) {
    const id = b.node(i % 10 === 0 ? 'rcon_command' : 'log', {}, i % 10 === 0 ? { command: `say step ${i}` } : { text: `step ${i}` });
    b.flow([prev, 'exec'], id);
    prev = id;
  }
  b.g.nodes.forEach((n, i) => {
    n.x = 40 + (i % 15) * 240;
    n.y = 80 + Math.floor(i / 15) * 160;
  });
  return b.g;
}

const rconSlot = (rcon) => ({ key: 'server', name: 'Game server', connections: ['rcon'], ...(rcon === undefined ? {} : { rcon }) });

function demoItems(now) {
  const day = 86400000;
  const items = [];
  let n = 0;
  const add = (o) => {
    n += 1;
    const id = `wi-${n}`;
    const versions = (o.versions || [{ version: '1.0.0', changelog: 'First release.' }]).map((v, i, all) => ({
      id: `${id}-v${i + 1}`,
      version: v.version,
      changelog: v.changelog || '',
      createdAt: iso(now - (all.length - i) * 9 * day - n * 3600000),
      payload: o.payload,
    }));
    items.push({
      id, kind: o.payload.scenarios.length > 1 ? 'set' : 'scenario', name: o.name, description: o.description || '',
      authorId: o.author || SYSTEM, official: !!o.official, games: o.games || [], purposes: o.purposes || ['other'],
      installs: o.installs || 0, status: o.status || 'published', hiddenReason: o.hiddenReason || null,
      createdAt: iso(now - n * 5 * day), updatedAt: iso(now - n * day), versions, reviews: o.reviews || {},
    });
  };
  const rcon = (key, name, graph, slot = 'server') => ({ key, name, slot, graph });
  add({ name: 'Scheduled restart', official: true, games: ['DayZ'], purposes: ['restarts'], installs: 5400,
    description: 'Warns the players, posts to the announcements channel and restarts the server twice a week.',
    payload: { slots: [rconSlot('battleye')], scenarios: [rcon('restart', 'Scheduled restart', restartCountdown('Scheduled restart', 'say -1 Restart in 5 minutes'))] },
    versions: [{ version: '1.0.0', changelog: 'First release.' }, { version: '1.1.0', changelog: 'Posts to a channel of your choice.' }, { version: '1.2.0', changelog: 'Weekly schedule; the warning time is a setting.' }] });
  add({ name: 'Rust wipe day', official: true, games: ['Rust'], purposes: ['restarts', 'announcements'], installs: 3100,
    description: 'Announces the monthly wipe and restarts the server when it comes.',
    payload: { slots: [rconSlot('source')], scenarios: [rcon('wipe', 'Wipe day', restartCountdown('Wipe day', 'say Wipe in 5 minutes'))] } });
  add({ name: 'Whitelist sync', author: BORIS, games: ['Arma 3', 'DayZ'], purposes: ['admin', 'moderation'], installs: 870,
    description: 'Keeps the whitelist of the game server in step with a relay over WebSocket.',
    payload: {
      slots: [{ key: 'game', name: 'Game server', connections: ['rcon'] }, { key: 'relay', name: 'Whitelist relay', connections: ['ws'] }],
      scenarios: [
        { key: 'pull', name: 'Pull the list', slot: 'relay', graph: simple('Pull the list', (b) => {
          b.g.inputs.push({ name: 'report', type: 'channel', default: null });
          const ev = b.node('on_ws_message', { match: 'whitelist' });
          const call = b.node('run_scenario', { control: '$c:game', scenario: '$s:apply' });
          b.flow([ev, 'exec'], call);
        }) },
        { key: 'apply', name: 'Apply the list', slot: 'game', graph: simple('Apply the list', (b) => {
          const ev = b.node('on_call');
          const cmd = b.node('rcon_command', {}, { command: 'loadBans' });
          const said = b.node('send_message', {}, { text: 'The whitelist was applied' });
          b.flow([ev, 'exec'], cmd).flow([cmd, 'exec'], said);
        }) },
      ],
    },
    versions: [{ version: '0.9.0', changelog: 'Preview.' }, { version: '1.0.0', changelog: 'Applies the list through a call.' }] });
  add({ name: 'BattlEye kick for ping', games: ['DayZ', 'Arma 3'], purposes: ['moderation'], installs: 1500, author: VERA,
    description: 'Kicks players whose ping stays too high.',
    payload: { slots: [rconSlot('battleye')], scenarios: [rcon('ping', 'Kick for ping', oneCommand('Kick for ping', 'on_server_message', { match: 'ping' }, 'kick {player} High ping'))] } });
  add({ name: 'Source say rotator', games: ['Rust'], purposes: ['announcements'], installs: 640, author: GLEB,
    description: 'Rotates server messages every few minutes.',
    payload: { slots: [rconSlot('source')], scenarios: [rcon('say', 'Say rotator', oneCommand('Say rotator', 'on_schedule', { schedule: { mode: 'interval', every: 10 } }, 'say Join our Discord'))] } });
  add({ name: 'Daily summary', official: true, purposes: ['announcements'], installs: 2200,
    description: 'Posts a daily summary message. Needs no connection.',
    payload: { slots: [], scenarios: [{ key: 'sum', name: 'Daily summary', slot: '', graph: simple('Daily summary', (b) => {
      const ev = b.node('on_schedule', { schedule: { mode: 'daily', times: ['21:00'] } });
      const msg = b.node('send_message', {}, { text: 'That was the day on the server.' });
      b.flow([ev, 'exec'], msg);
    }) }] } });
  add({ name: 'Donation alerts', author: ANNA, games: ['Rust'], purposes: ['donations'], installs: 95,
    description: 'Thanks donors in the game chat when the shop calls its webhook.',
    payload: { slots: [rconSlot('source')], scenarios: [rcon('don', 'Donation alert', simple('Donation alert', (b) => {
      const ev = b.node('on_webhook', { name: 'shop' });
      const cmd = b.node('rcon_command', {}, { command: 'say Thank you for the donation!' });
      const msg = b.node('send_message', {}, { text: '' });
      b.flow([ev, 'exec'], cmd).flow([cmd, 'exec'], msg);
    }))] } });
  add({ name: 'Anna draft tools', author: ANNA, status: 'unpublished', games: ['DayZ'], purposes: ['admin'], installs: 3,
    description: 'Work in progress.',
    payload: { slots: [rconSlot('battleye')], scenarios: [rcon('draft', 'Draft', oneCommand('Draft', 'on_button', { label: 'Draft' }, 'players'))] } });
  add({ name: 'Free admin rights', author: GLEB, hiddenReason: 'Sends commands that hand out admin rights', games: ['Arma 3'], purposes: ['admin'], installs: 12,
    description: 'Hidden by the staff.',
    payload: { slots: [rconSlot('battleye')], scenarios: [rcon('adm', 'Admin for all', oneCommand('Admin for all', 'on_button', { label: 'Admins' }, '#exec ban all'))] } });
  const reviewers = {};
  const names = ['Mila', 'Oleg', 'Kira', 'Timur', 'Lena', 'Pavel', 'Sonya', 'Igor', 'Dasha'];
  for (let i = 0; i < 27; i++) {
    reviewers[`wr-${i + 1}`] = { rating: 1 + ((i * 7) % 5), text: i % 4 === 3 ? '' : `${names[i % names.length]}: ${['Works well', 'Saved us hours', 'Needs more settings', 'Does what it says'][i % 4]}.`, createdAt: iso(now - (i + 1) * 3600000), updatedAt: iso(now - (i + 1) * 3600000) };
  }
  add({ name: 'Event night', official: true, games: ['DayZ', 'Arma 3', 'Rust'], purposes: ['events', 'announcements'], installs: 4100, reviews: reviewers,
    description: 'Runs a weekly event night: announcements, a restart, a reward call and a webhook for sign-ups.',
    payload: {
      slots: [rconSlot()],
      scenarios: [
        { key: 'start', name: 'Start the event', slot: 'server', graph: simple('Start the event', (b) => {
          b.g.inputs.push({ name: 'title', type: 'string', default: 'Event night' }, { name: 'loud', type: 'boolean', default: true }, { name: 'rounds', type: 'number', default: 3 });
          const ev = b.node('on_schedule', { schedule: { mode: 'weekly', days: [5], times: ['20:00'] } });
          const say = b.node('rcon_command', {}, { command: 'say The event starts now' });
          const msg = b.node('send_message', {}, { text: 'Event night has started', channelName: 'events' });
          const call = b.node('run_scenario', { control: '$c:server', scenario: '$s:reward' });
          const v = b.node('set_variable', {}, { name: 'round' });
          b.flow([ev, 'exec'], say).flow([say, 'exec'], msg).flow([msg, 'exec'], call).flow([call, 'exec'], v);
        }) },
        { key: 'reward', name: 'Reward the winners', slot: 'server', graph: simple('Reward the winners', (b) => {
          const ev = b.node('on_call');
          const cmd = b.node('rcon_command', {}, { command: 'kick {loser}' });
          const st = b.node('send_sticker');
          b.flow([ev, 'exec'], cmd).flow([cmd, 'exec'], st);
        }) },
        { key: 'signup', name: 'Sign-ups', slot: 'server', graph: simple('Sign-ups', (b) => {
          const ev = b.node('on_webhook', { name: 'signup' });
          const btn = b.node('run_scenario', { control: '$c:server', scenario: '$s:reward' });
          b.flow([ev, 'exec'], btn);
        }) },
      ],
    },
    versions: [{ version: '1.0.0', changelog: 'First release.' }, { version: '2.0.0', changelog: 'Sign-ups by webhook.\nRewards through a call.' }] });
  add({ name: 'Big pipeline', author: BORIS, games: ['Rust'], purposes: ['other'], installs: 40,
    description: 'A long chain of steps: a large graph to preview.',
    payload: { slots: [rconSlot('source')], scenarios: [rcon('big', 'Big pipeline', bigGraph('Big pipeline', 150))] } });
  const fillers = [
    ['Player count post', ['DayZ'], 'announcements', 'battleye', 'players'],
    ['Arma mission rotate', ['Arma 3'], 'restarts', 'battleye', '#missions'],
    ['Rust day cycle', ['Rust'], 'events', 'source', 'env.time 12'],
    ['Kick AFK', ['Rust'], 'moderation', 'source', 'kick {player} AFK'],
    ['Rust server info', ['Rust'], 'admin', 'source', 'serverinfo'],
    ['DayZ lock on raid', ['DayZ'], 'admin', 'battleye', '#lock'],
    ['Arma welcome', ['Arma 3'], 'announcements', 'battleye', 'say -1 Welcome'],
    ['Rust save world', ['Rust'], 'admin', 'source', 'server.save'],
    ['Rust chat filter', ['Rust'], 'moderation', 'source', 'ban {player} Language'],
    ['HTTP status check', [], 'other', null, '/status'],
  ];
  for (const [name, games, purpose, proto, command] of fillers) {
    const http = proto === null;
    add({ name, games, purposes: [purpose], installs: 10 + ((name.length * 37) % 500), author: [BORIS, VERA, GLEB, SYSTEM][name.length % 4],
      description: `${name}: one small scenario.`,
      payload: http
        ? { slots: [{ key: 'svc', name: 'Service', connections: ['http'] }], scenarios: [{ key: 'c', name, slot: 'svc', graph: simple(name, (b) => {
          const ev = b.node('on_schedule', { schedule: { mode: 'interval', every: 5 } });
          const req = b.node('http_request', {}, { path: command });
          b.flow([ev, 'exec'], req);
        }) }] }
        : { slots: [rconSlot(proto)], scenarios: [rcon('c', name, oneCommand(name, 'on_button', { label: name }, command))] } });
  }
  // A few reviews by the demo accounts.
  const at = iso(now - 2 * day);
  items[0].reviews[BORIS] = { rating: 5, text: 'Set it up in a minute.', createdAt: at, updatedAt: at };
  items[0].reviews[VERA] = { rating: 4, text: 'Good, but the warning could be longer.', createdAt: at, updatedAt: at };
  items[1].reviews[GLEB] = { rating: 4, text: '', createdAt: at, updatedAt: at };
  items[2].reviews[VERA] = { rating: 3, text: 'Works, the relay is fiddly.', createdAt: at, updatedAt: at };
  return items;
}

// ---- the model

function registerWorkshop(router, state, gateway) {
  let world = { items: [], nextId: 1000 };
  const now = () => Date.now();
  const meOf = (socket) => (state.serversModel ? state.serversModel.meOf(socket) : '100');
  const nameOf = (uid) => {
    if (uid === SYSTEM) return 'Workshop team';
    const u = state.accounts && state.accounts.users && state.accounts.users.get(uid);
    if (u) return u.displayName || u.username;
    const m = /^wr-(\d+)$/.exec(uid);
    if (m) return ['Mila', 'Oleg', 'Kira', 'Timur', 'Lena', 'Pavel', 'Sonya', 'Igor', 'Dasha'][(Number(m[1]) - 1) % 9];
    return uid;
  };
  const find = (id) => world.items.find((i) => i.id === id) || null;
  const visibleTo = (item, uid) => item.authorId === uid || (item.status === 'published' && !item.hiddenReason);
  const current = (item) => item.versions[item.versions.length - 1];
  const ratingOf = (item) => {
    const all = Object.values(item.reviews);
    if (all.length === 0) return { rating: null, ratings: 0 };
    return { rating: Math.round((all.reduce((s, r) => s + r.rating, 0) / all.length) * 100) / 100, ratings: all.length };
  };
  const card = (item) => {
    const cur = current(item);
    const { rating, ratings } = ratingOf(item);
    return {
      id: item.id, kind: item.kind, name: item.name, description: item.description,
      author: item.official && item.authorId === SYSTEM ? null : { id: item.authorId, name: nameOf(item.authorId) },
      official: item.official, games: item.games, purposes: item.purposes, connections: whatItDoes(cur.payload).connections,
      installs: item.installs, rating, ratings, version: cur.version, scenarios: cur.payload.scenarios.length,
      status: item.status, updatedAt: item.updatedAt,
    };
  };
  const reviewOut = (uid, r) => ({ user: { id: uid, name: nameOf(uid) }, rating: r.rating, text: r.text, createdAt: r.createdAt, updatedAt: r.updatedAt });
  const reviewPage = (item, me, offset) => {
    const all = Object.entries(item.reviews)
      .sort((a, b) => (a[1].updatedAt < b[1].updatedAt ? 1 : a[1].updatedAt > b[1].updatedAt ? -1 : a[0] < b[0] ? -1 : 1))
      .map(([uid, r]) => reviewOut(uid, r));
    const page = all.slice(offset, offset + REVIEWS_PAGE);
    return { reviews: page, next: offset + REVIEWS_PAGE < all.length ? String(offset + REVIEWS_PAGE) : null };
  };

  // Whether a control can fill every slot of a package: a slot takes a connection of a kind it accepts,
  // an RCON slot that names a protocol only a connection of that protocol.
  const fits = (item, channelId) => {
    const control = state.controlWorld && state.controlWorld.model().controls.get(channelId);
    if (!control) return false;
    const conns = control.connections || [];
    return current(item).payload.slots.every((slot) =>
      slot.connections.some((kind) => conns.some((c) => {
        if (c.kind !== kind) return false;
        if (kind !== 'rcon' || !slot.rcon) return true;
        const proto = c.config && c.config.protocol === 'source' ? 'source' : 'battleye';
        return proto === slot.rcon;
      })));
  };

  const texts = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);
  const matches = (item, p, me) => {
    if (p.mine === true ? item.authorId !== me : !visibleTo(item, me) || item.status !== 'published' || item.hiddenReason) return false;
    const q = typeof p.q === 'string' ? p.q.trim().toLowerCase() : '';
    if (q && ![item.name, item.description, ...item.games, ...item.purposes].some((t) => t.toLowerCase().includes(q))) return false;
    const kinds = texts(p.connections);
    const mineKinds = whatItDoes(current(item).payload).connections;
    if (kinds.length && !kinds.every((k) => mineKinds.includes(k))) return false;
    const games = texts(p.games);
    if (games.length && !games.some((g) => item.games.includes(g))) return false;
    const purposes = texts(p.purposes);
    if (purposes.length && !purposes.some((x) => item.purposes.includes(x))) return false;
    if ((p.kind === 'scenario' || p.kind === 'set') && item.kind !== p.kind) return false;
    if (typeof p.forChannelId === 'string' && p.forChannelId && !fits(item, p.forChannelId)) return false;
    return true;
  };
  const sorters = {
    popular: (a, b) => b.installs - a.installs || (a.id < b.id ? -1 : 1),
    new: (a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : a.id < b.id ? -1 : 1),
    rating: (a, b) => (ratingOf(b).rating ?? -1) - (ratingOf(a).rating ?? -1) || b.installs - a.installs || (a.id < b.id ? -1 : 1),
  };
  const itemOf = (p, socket) => {
    const item = p && typeof p.itemId === 'string' ? find(p.itemId) : null;
    if (!item || !visibleTo(item, meOf(socket))) throw new Error('workshop_not_found');
    return item;
  };
  const changed = (item, ctx) => {
    item.updatedAt = iso(now());
    const push = () => gateway.push('workshop:item:updated', { itemId: item.id });
    if (ctx && ctx.defer) ctx.defer(push);
    else push();
  };

  gateway.handle('workshop:list', (p, socket) => {
    p = p && typeof p === 'object' ? p : {};
    const me = meOf(socket);
    const sort = sorters[p.sort] || sorters.popular;
    const hits = world.items.filter((i) => matches(i, p, me)).sort(sort);
    const offset = typeof p.cursor === 'string' && /^\d+$/.test(p.cursor) ? Number(p.cursor) : 0;
    const size = Number.isInteger(p.limit) && p.limit > 0 ? Math.min(p.limit, LIMIT_MAX) : PAGE;
    const page = hits.slice(offset, offset + size);
    const games = [...new Set(world.items.filter((i) => visibleTo(i, me)).flatMap((i) => i.games))].sort();
    return { items: page.map(card), next: offset + size < hits.length ? String(offset + size) : null, games };
  });

  gateway.handle('workshop:get', (p, socket) => {
    const me = meOf(socket);
    const item = itemOf(p, socket);
    const cur = current(item);
    const mine = item.reviews[me];
    return {
      ...card(item),
      versions: item.versions.map((v) => ({ id: v.id, version: v.version, changelog: v.changelog, createdAt: v.createdAt })).reverse(),
      current: { id: cur.id, version: cur.version, changelog: cur.changelog, createdAt: cur.createdAt, whatItDoes: whatItDoes(cur.payload), payload: cur.payload },
      myReview: mine ? { rating: mine.rating, text: mine.text } : null,
      ...(() => {
        const page = reviewPage(item, me, 0);
        return { reviews: page.reviews, reviewsNext: page.next };
      })(),
      mine: item.authorId === me,
      hiddenReason: item.hiddenReason,
    };
  });

  gateway.handle('workshop:reviews', (p, socket) => {
    const item = itemOf(p, socket);
    const offset = typeof p.cursor === 'string' && /^\d+$/.test(p.cursor) ? Number(p.cursor) : 0;
    return reviewPage(item, meOf(socket), offset);
  });

  gateway.handle('workshop:review:set', (p, socket, ctx) => {
    const me = meOf(socket);
    const item = itemOf(p, socket);
    if (item.authorId === me) throw new Error('workshop_own_item');
    if (!Number.isInteger(p.rating) || p.rating < 1 || p.rating > 5) throw new Error('workshop_review_invalid');
    const text = p.text === undefined || p.text === null ? '' : p.text;
    if (typeof text !== 'string' || [...text].length > REVIEW_TEXT_MAX) throw new Error('workshop_review_invalid');
    const before = item.reviews[me];
    const at = iso(now());
    item.reviews[me] = { rating: p.rating, text: text.trim(), createdAt: before ? before.createdAt : at, updatedAt: at };
    changed(item, ctx);
    return { ...ratingOf(item), review: reviewOut(me, item.reviews[me]) };
  });

  gateway.handle('workshop:review:delete', (p, socket, ctx) => {
    const me = meOf(socket);
    const item = itemOf(p, socket);
    if (item.reviews[me]) {
      delete item.reviews[me];
      changed(item, ctx);
    }
    return ratingOf(item);
  });

  gateway.handle('workshop:visibility', (p, socket, ctx) => {
    const item = itemOf(p, socket);
    if (item.authorId !== meOf(socket)) throw new Error('workshop_forbidden');
    if (typeof p.published !== 'boolean') throw new Error('workshop_invalid');
    item.status = p.published ? 'published' : 'unpublished';
    changed(item, ctx);
    return { item: card(item) };
  });

  router.add('POST', '/__test/workshop/hide', async (req, res) => {
    const b = await readJson(req);
    const item = b && find(b.itemId);
    if (!item) return sendJson(res, 404, { error: 'no such item' });
    item.hiddenReason = typeof b.reason === 'string' && b.reason ? b.reason : null;
    changed(item);
    return sendJson(res, 200, { ok: true });
  });
  router.add('GET', '/__test/workshop/items', (req, res) =>
    sendJson(res, 200, { items: world.items.map((i) => ({ ...card(i), hiddenReason: i.hiddenReason, reviews: i.reviews })) }));

  function seed() {
    world = { items: state.options.seed ? demoItems(now()) : [], nextId: 1000 };
    if (state.options.seed) state.features = [...new Set([...(state.features || []), 'controlWorkshop'])];
  }
  seed();
  if (state.persist) {
    state.persist.section('workshop', () => world, (saved) => {
      if (saved && Array.isArray(saved.items)) world = saved;
    });
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    seed();
  };
  // The reports model refuses reports of items that do not exist.
  state.workshop = { exists: (id) => !!find(id) };
  // Installs, updates and publishing (lib/workshop_install.js) work on the same catalogue.
  const install = require('./workshop_install').registerWorkshopInstall(state, gateway, {
    find, current, card, changed, itemOf, meOf, nameOf, whatItDoes,
    items: () => world.items,
    nextItemId: () => `wi-${(world.nextId += 1)}`,
    authorName: (item) => (item.official && item.authorId === SYSTEM ? null : nameOf(item.authorId)),
    system: SYSTEM,
  });
  const resetAll = state.reset;
  state.reset = () => {
    resetAll();
    install.seed();
  };
  return state.workshop;
}

module.exports = { registerWorkshop, whatItDoes };
