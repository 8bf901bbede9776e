'use strict';
// Installing, updating and publishing workshop packages on the development backend: slot checks (a missing
// connection, another RCON protocol, no "control_manage"), an install that makes disabled scenarios with
// their source and mapped references, a publish that makes a catalogue item, refusals as issues, and a new
// version offered to the scenarios installed from the item, then kept or taken. The backend runs as its
// own process on a free loopback port.

const test = require('node:test');
const assert = require('node:assert');
const { io } = require('socket.io-client');
const { startBackend } = require('./backend_process');

async function signIn(base, who) {
  const res = await fetch(`${base}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: `${who}@demo.talemo.test`, password: `${who}-demo-2026` }),
  });
  return (await res.json()).accessToken;
}

function connect(base, token) {
  const socket = io(base, { auth: { token }, transports: ['websocket'], reconnection: false });
  const heard = [];
  socket.on('workshop:item:updated', (p) => heard.push(['item', p.itemId]));
  socket.on('control:scenario:updated', (p) => heard.push(['scenarios', p.channelId]));
  const ready = new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  return { socket, heard, ready };
}

const ask = (socket, event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));
const until = async (check) => {
  for (let i = 0; i < 100 && !check(); i++) await new Promise((r) => setTimeout(r, 20));
  return check();
};

test('installing, publishing and updating workshop packages', async (t) => {
  const backend = startBackend();
  t.after(() => backend.child.kill());
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = connect(base, await signIn(base, 'anna'));
  const boris = connect(base, await signIn(base, 'boris'));
  t.after(() => {
    anna.socket.close();
    boris.socket.close();
  });
  await anna.ready;
  await boris.ready;
  const a = (event, payload) => ask(anna.socket, event, payload);
  const list = async (channelId) => (await a('control:scenario:list', { channelId })).data.scenarios;
  const itemNamed = async (name) => (await a('workshop:list', { q: name })).data.items.find((i) => i.name === name);

  // The demo: "Press line" holds "Who's online" 1.0 with 1.1 offered.
  const online = (await list('239')).find((s) => s.id === '239-sc-online');
  assert.strictEqual(online.source.itemId, 'wi-online');
  assert.strictEqual(online.source.version, '1.0');
  assert.strictEqual(online.source.update.version, '1.1');
  // Its "Server rules" come from the team's "Rules pack" 1.0, offered 1.1: the diff and the update work.
  const rules = (await list('239')).find((s) => s.id === '239-sc-rules');
  assert.deepStrictEqual([rules.source.itemId, rules.source.version, rules.source.update.version], ['w-rules', '1.0', '1.1']);
  const rulesDiff = await a('workshop:diff', { channelId: '239', scenarioId: rules.id, versionId: rules.source.update.id });
  assert.ok(rulesDiff.ok, String(rulesDiff.error));
  assert.deepStrictEqual([rulesDiff.data.from.version, rulesDiff.data.to.version, rulesDiff.data.to.changelog], ['1.0', '1.1', 'Shorter rules']);
  assert.ok(rulesDiff.data.added.commands.some((c) => c.text === 'say Be kind.'));
  const rulesUp = await a('workshop:update', { channelId: '239', scenarioId: rules.id, versionId: rules.source.update.id, settings: {} });
  assert.strictEqual(rulesUp.data.saved, true);
  const rulesAfter = (await list('239')).find((s) => s.id === rules.id);
  assert.deepStrictEqual([rulesAfter.source.version, rulesAfter.source.update], ['1.1', undefined]);

  // Slot checks, in the order the backend makes them.
  const sync = await itemNamed('Whitelist sync');
  const page = (await a('workshop:get', { itemId: sync.id })).data;
  const restart = await itemNamed('Scheduled restart');
  const restartPage = (await a('workshop:get', { itemId: restart.id })).data;
  const refusals = [
    [{ itemId: sync.id, versionId: page.current.id, slots: { game: '250', relay: '250' }, settings: {} }, 'workshop_requires:game:rcon'],
    [{ itemId: sync.id, versionId: page.current.id, slots: { relay: '250' }, settings: {} }, 'workshop_requires:game:rcon'],
    [{ itemId: restart.id, versionId: restartPage.current.id, slots: { server: '239' }, settings: {} }, 'workshop_protocol:server:battleye:source'],
  ];
  for (const [payload, code] of refusals) {
    const r = await a('workshop:install', payload);
    assert.strictEqual(r.ok, false, code);
    assert.match(String(r.error), new RegExp(code));
  }
  // Boris holds "console" only: he may not install into the press line.
  const b = await ask(boris.socket, 'workshop:install', { itemId: sync.id, versionId: page.current.id, slots: { game: '239', relay: '250' }, settings: {} });
  assert.strictEqual(b.ok, false);
  assert.match(String(b.error), /control_forbidden/);

  // Anna installs into both controls, with the channel setting answered.
  const before = sync.installs;
  const done = await a('workshop:install', { itemId: sync.id, versionId: page.current.id, slots: { game: '239', relay: '250' }, settings: { pull: { report: '232' } } });
  assert.ok(done.ok, String(done.error));
  const made = done.data.scenarios;
  assert.deepStrictEqual(made.map((s) => [s.key, s.channelId]), [['pull', '250'], ['apply', '239']]);
  assert.ok(await until(() => anna.heard.some(([k, id]) => k === 'scenarios' && id === '250')));
  const pull = (await list('250')).find((s) => s.id === made[0].scenarioId);
  assert.strictEqual(pull.enabled, false);
  assert.strictEqual(pull.source.itemId, sync.id);
  assert.deepStrictEqual(pull.inputs.find((i) => i.name === 'report').default, '232');
  const detail = (await a('control:scenario:get', { channelId: '250', scenarioId: pull.id })).data;
  const call = detail.graph.nodes.find((n) => n.type === 'run_scenario');
  assert.deepStrictEqual(call.props, { control: '239', scenario: made[1].scenarioId });
  assert.strictEqual((await itemNamed('Whitelist sync')).installs, before + 1);

  // Publishing: a scenario without a start event is refused with an issue; a good one makes an item.
  const scenarios239 = await list('239');
  const kick = scenarios239.find((s) => s.id === '239-sc-2');
  const badMeta = await a('workshop:publish', { sources: [{ channelId: '239', scenarioIds: [kick.id] }], meta: { name: ' ', version: '1.0' } });
  assert.match(String(badMeta.error), /workshop_meta_invalid:name/);
  const published = await a('workshop:publish', { sources: [{ channelId: '239', scenarioIds: [kick.id] }], meta: { name: 'Kick idle', description: 'Kicks idle players', games: ['Rust'], purposes: ['moderation'], version: '1.0', changelog: '' } });
  assert.ok(published.ok, String(published.error));
  assert.strictEqual(published.data.published, true);
  const item = published.data.item;
  assert.strictEqual(item.name, 'Kick idle');
  const mine = (await a('workshop:list', { mine: true, limit: 200 })).data.items;
  assert.ok(mine.some((i) => i.id === item.id));
  const again = await a('workshop:publish', { itemId: item.id, sources: [{ channelId: '239', scenarioIds: [kick.id] }], meta: { name: 'Kick idle', version: '1.0' } });
  assert.match(String(again.error), /workshop_version_exists/);
  const notMine = await ask(boris.socket, 'workshop:publish', { itemId: item.id, sources: [{ channelId: '239', scenarioIds: [kick.id] }], meta: { name: 'X', version: '2.0' } });
  assert.strictEqual(notMine.ok, false);

  // A new version of "Who's online" from the lab relay: the press line's install is offered it.
  const relay = await a('control:scenario:save', { channelId: '250', graph: { format_version: 1, name: 'Online v2', inputs: [], outputs: [], variables: [], nodes: [{ id: 'n1', type: 'on_button', x: 0, y: 0, props: { label: 'Go' } }], wires: [] } });
  assert.ok(relay.ok);
  const noStart = await a('control:scenario:save', { channelId: '250', graph: { format_version: 1, name: 'Loose', inputs: [], outputs: [], variables: [], nodes: [], wires: [] } });
  const refused = await a('workshop:publish', { itemId: 'wi-online', sources: [{ channelId: '250', scenarioIds: [noStart.data.scenario.id] }], meta: { name: "Who's online", version: '1.2' } });
  assert.strictEqual(refused.data.published, false);
  assert.deepStrictEqual(refused.data.issues.map((i) => [i.rule, i.scenario]), [['no_start', 'Loose']]);
  anna.heard.length = 0;
  const v12 = await a('workshop:publish', { itemId: 'wi-online', sources: [{ channelId: '250', scenarioIds: [relay.data.scenario.id] }], meta: { name: "Who's online", version: '1.2', changelog: 'From the relay' } });
  assert.ok(v12.data.published);
  assert.ok(await until(() => anna.heard.some(([k, id]) => k === 'item' && id === 'wi-online')));
  const offered = (await list('239')).find((s) => s.id === '239-sc-online');
  assert.strictEqual(offered.source.update.version, '1.2');

  // The diff, then keeping (the offer goes), then a newer version brings it back and the update takes it.
  const diff = (await a('workshop:diff', { channelId: '239', scenarioId: offered.id })).data;
  assert.strictEqual(diff.from.version, '1.0');
  assert.strictEqual(diff.to.version, '1.2');
  assert.ok(diff.removed.commands.some((c) => c.text === 'players'));
  assert.ok((await a('workshop:keep', { channelId: '239', scenarioId: offered.id, versionId: diff.to.id })).ok);
  assert.strictEqual((await list('239')).find((s) => s.id === offered.id).source.update, undefined);
  const v13 = await a('workshop:publish', { itemId: 'wi-online', sources: [{ channelId: '250', scenarioIds: [relay.data.scenario.id] }], meta: { name: "Who's online", version: '1.3' } });
  const toId = v13.data.item && (await a('workshop:get', { itemId: 'wi-online' })).data.current.id;
  const up = await a('workshop:update', { channelId: '239', scenarioId: offered.id, versionId: toId, settings: {} });
  assert.strictEqual(up.data.saved, true);
  const after = (await list('239')).find((s) => s.id === offered.id);
  assert.strictEqual(after.source.version, '1.3');
  assert.strictEqual(after.source.update, undefined);
  assert.strictEqual(after.version, offered.version + 1);
});
