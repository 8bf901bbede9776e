'use strict';
// The card editor's operations of the development backend, beside the card store of control_cards.js:
// "control:card:sample" (the command through the control world's RCON relay or HTTP service, or a run of
// the scenario; {text, at, bytes, json} or {error}), "control:card:preview" (the card evaluator over the
// given fields, sample and parse rule, with "reason" when the answer is unusable) and "control:card:save"
// (checks the version, makes the card's message, moves it when the channel changes, stores the graphs of
// its own buttons as the card's scenarios in the scenario store and removes those of buttons it no longer
// has; a button tied to a picked scenario keeps that scenario). Pushes "control:updated" after a save, and
// "control:scenario:updated" when a scenario source is saved or left (the summaries' `updatesCards`).

const { parseText, fieldValue, looksJson } = require('./control_cards');
const { boundedMatch } = require('./scenario_engine');

const RANK = { none: 0, view: 1, buttons: 2, console: 3, edit: 4 };

function fail(op, code) {
  return new Error(`${op}: ${code}`);
}

function registerControlCardEditor(router, state, gateway, cards) {
  const world = state.controlWorld;
  const store = state.messages;
  const h = (name, fn) => gateway.handle(name, fn);
  const mayEdit = (controlId, socket) => {
    const uid = cards.uidOf(socket);
    const level = world.levelOf ? world.levelOf(controlId, uid) : 'edit';
    return (RANK[level] || 0) >= RANK.edit;
  };

  const sampleOf = (text) => ({ text, at: new Date().toISOString(), bytes: Buffer.byteLength(text, 'utf8'), json: looksJson(text) });

  h('control:card:sample', async (p, socket) => {
    const op = 'control:card:sample';
    if (!mayEdit(p.controlId, socket)) throw fail(op, 'control_forbidden');
    if (p.scenarioId) {
      try {
        return sampleOf(await cards.scenarioAnswer(p.controlId, String(p.scenarioId), cards.uidOf(socket)));
      } catch (e) {
        return { error: String(e.message || e), at: new Date().toISOString() };
      }
    }
    const command = String(p.command || '').trim();
    if (!command) throw fail(op, 'card_command_required');
    const kind = p.connection === 'http' ? 'http' : 'rcon';
    try {
      let text = String(await Promise.race([cards.sendOver(p.controlId, kind, command), new Promise((_, no) => setTimeout(() => no(new Error('The game server did not answer in time')), 20000))]));
      if (kind === 'http') text = text.split('\n').slice(1).join('\n');
      return sampleOf(text);
    } catch (e) {
      return { error: String(e.message || e) === 'no link' ? 'The control has no connection of this kind' : String(e.message || e), at: new Date().toISOString() };
    }
  });

  h('control:card:preview', (p, socket) => {
    if (!mayEdit(p.controlId, socket)) throw fail('control:card:preview', 'control_forbidden');
    const sample = String(p.sample || '');
    let root;
    if (p.parse && typeof p.parse === 'object') {
      const parsed = parseText(p.parse, sample);
      if (parsed.bad) return { reason: parsed.bad, values: {} };
      root = parsed.root;
    } else {
      if (!sample.trim()) return { reason: 'empty', values: {} };
      try {
        root = JSON.parse(sample);
      } catch (e) {
        return { reason: 'not_json', values: {} };
      }
    }
    const nowIso = new Date().toISOString();
    const values = {};
    for (const f of Array.isArray(p.fields) ? p.fields : []) if (f && f.id && f.kind !== 'input') values[f.id] = fieldValue(f, root, nowIso);
    return { reason: null, values };
  });

  function placeMessage(card) {
    const message = store.append(card.conversationId, {
      authorId: '1998', author: { id: '1998', username: 'control', discriminator: '0000', displayName: cards.controlName(card.controlId), avatarId: null },
      content: '', kind: 3, attachments: [], reactions: [], embeds: [], pinned: false, card: cards.payload(card),
    });
    card.messageId = message.id;
    store.push(card.conversationId, 'message:new', message);
  }

  function takeMessage(card) {
    if (!card.messageId) return;
    if (store.remove(card.conversationId, card.messageId))
      store.push(card.conversationId, 'message:deleted', { conversationId: card.conversationId, messageId: card.messageId });
    card.messageId = null;
  }

  h('control:card:save', (p, socket) => {
    const op = 'control:card:save';
    const controlId = p.controlId;
    const body = p.card && typeof p.card === 'object' ? p.card : null;
    if (!body) throw fail(op, 'card_invalid');
    if (!mayEdit(controlId, socket)) throw fail(op, 'control_forbidden');
    const channelId = String(body.channelId || '');
    if (!channelId) throw fail(op, 'card_channel_required');
    if (!String(body.name || '').trim()) throw fail(op, 'card_name_required');
    const fields = Array.isArray(body.fields) ? body.fields.slice(0, 12) : [];
    if (fields.length === 0) throw fail(op, 'card_fields_required');
    const src = body.source && typeof body.source === 'object' ? body.source : {};
    const source = src.kind === 'scenario'
      ? { kind: 'scenario', connection: 'rcon', command: '', parse: null, scenarioId: String(src.scenarioId || '') }
      : { kind: 'command', connection: src.connection === 'http' ? 'http' : 'rcon', command: String(src.command || ''), parse: src.parse || null, scenarioId: '' };
    // A scenario source names the scenario it runs; one that is not there is refused.
    let scenarioName = '';
    if (source.kind === 'scenario') {
      const s = world.scenarios.find(controlId, source.scenarioId);
      if (!s) throw fail(op, 'control_scenario_not_found');
      scenarioName = s.name;
    }
    let card = body.id ? cards.cards.get(body.id) : null;
    if (body.id && !card) throw fail(op, 'card_not_found');
    // The summaries list the cards a scenario updates: a scenario source saved or left tells the list.
    const fed = source.kind === 'scenario' || !!(card && card.source && card.source.kind === 'scenario');
    if (card && Number(body.version) !== card.version) throw fail(op, 'card_version_conflict');
    const interval = [15, 30, 60].includes(Number(body.intervalS)) ? Number(body.intervalS) : 60;
    const picked = (id) => (id ? world.scenarios.find(controlId, String(id)) : null);
    const buttons = [];
    for (const b of (Array.isArray(body.buttons) ? body.buttons : []).slice(0, 6)) {
      if (!b || typeof b !== 'object' || !b.id) throw fail(op, 'card_invalid');
      const old = card && card.buttons.find((x) => x.id === b.id);
      const graph = b.graph && typeof b.graph === 'object' && !Array.isArray(b.graph) ? b.graph : null;
      if (graph && !world.scenarios.fits(graph)) throw fail(op, 'control_scenario_too_big');
      // A button without a graph of its own keeps the own scenario it had, or runs the scenario it picked.
      const keepsOwn = !graph && old && old.own && (!b.scenarioId || b.scenarioId === old.scenarioId);
      const own = !!graph || !!keepsOwn;
      let scenarioName = b.label || '';
      if (!own) {
        const s = picked(b.scenarioId);
        if (!s) throw fail(op, 'control_scenario_not_found');
        scenarioName = s.name;
      }
      const rest = { ...b };
      delete rest.graph;
      buttons.push({ audience: 'buttons', confirm: false, dangerous: false, off: false, inputs: [], ...(old || {}), scenarioName: own && old && old.own ? old.scenarioName : scenarioName, ...rest, own, ...(graph ? { graph } : {}), ...(keepsOwn ? { scenarioId: old.scenarioId } : {}) });
    }
    const conversationId = `conv-${channelId}`;
    if (!card) {
      card = {
        id: cards.nextId('card'), controlId, version: 0, enabled: true, values: null, valuesAt: null, state: 'first', reason: null, downSince: null, note: null, refresh: null,
        channelId, conversationId, messageId: null,
      };
      cards.cards.set(card.id, card);
    }
    // An own button's graph is stored as the card's own scenario of that button; the own scenarios of
    // buttons the card no longer has go.
    for (const b of buttons) if (b.own && !(card.buttons || []).some((x) => x.own && x.scenarioId === b.scenarioId)) b.scenarioId = cards.ownId(card, b);
    const kept = new Set(buttons.filter((b) => b.own).map((b) => b.scenarioId));
    const dropped = (card.buttons || []).filter((b) => b.own && !kept.has(b.scenarioId)).map((b) => b.scenarioId);
    const moved = card.channelId !== channelId;
    if (moved) takeMessage(card);
    Object.assign(card, {
      name: String(body.name).trim(), source, scenarioName, fields, buttons, intervalS: interval, askedIntervalS: interval,
      boostWhenOpen: body.boostWhenOpen !== false, channelId, conversationId, version: card.version + 1,
      values: null, valuesAt: null, state: 'first',
    });
    cards.keepOwnScenarios(card, socket);
    if (dropped.length) world.scenarios.dropOwn(controlId, dropped, socket);
    if (!card.messageId) placeMessage(card);
    else cards.push(card);
    gateway.pushWhere(() => true, 'control:updated', { channelId: controlId });
    if (fed) world.scenarios.changed(controlId);
    setTimeout(() => cards.evaluate(card), 200);
    return cards.full(card);
  });
}

module.exports = { registerControlCardEditor };
