#!/usr/bin/env node
// Generates the emoji catalog (assets/emoji/catalog.json) and the emoji pictures (assets/twemoji/) from
// the npm packages emojibase-data (names, keywords, groups and skin tones in English and Russian) and
// @twemoji/svg (the Twemoji pictures). Run by scripts/setup after `npm ci` in this folder; the output is
// not kept in git. Only emoji that have a picture enter the catalog, and an emoji takes skin tones only
// when all five toned pictures exist, so every image key of the catalog has its picture.
'use strict';
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const out = process.argv[2] ? path.resolve(process.argv[2]) : path.join(root, 'assets');
const en = require('emojibase-data/en/data.json');
const ru = require('emojibase-data/ru/data.json');
const meta = require('emojibase-data/meta/groups.json');
const svgDir = path.dirname(require.resolve('@twemoji/svg/package.json'));

const pictures = new Set(fs.readdirSync(svgDir).filter((f) => f.endsWith('.svg')).map((f) => f.slice(0, -4)));
const TONES = [0x1f3fb, 0x1f3fc, 0x1f3fd, 0x1f3fe, 0x1f3ff];

const codePoints = (hex) => hex.split('-').map((h) => parseInt(h, 16));
const keyOf = (cps) => cps.map((c) => c.toString(16)).join('-');
const textOf = (cps) => String.fromCodePoint(...cps);
function applyTone(cps, tone) {
  if (cps.length === 0) return cps;
  return [cps[0], tone, ...cps.slice(1).filter((c) => c !== 0xfe0f)];
}
// The picture of a sequence: its own key, else the key without U+FE0F (the way Twemoji names files).
function pictureOf(cps) {
  const full = keyOf(cps);
  if (pictures.has(full)) return full;
  const bare = keyOf(cps.filter((c) => c !== 0xfe0f));
  return bare !== '' && pictures.has(bare) ? bare : null;
}

const ruByHex = new Map(ru.map((e) => [e.hexcode, e]));
// The picker's group keys; "component" (the tone swatches and hair parts alone) is left out.
const groupKeys = {
  'smileys-emotion': 'smileys', 'people-body': 'people', 'animals-nature': 'nature', 'food-drink': 'food',
  'travel-places': 'travel', activities: 'activities', objects: 'objects', symbols: 'symbols', flags: 'flags',
};
const groups = new Map();
for (const [index, name] of Object.entries(meta.groups)) {
  if (groupKeys[name]) groups.set(Number(index), { key: groupKeys[name], emoji: [] });
}

const used = new Set();
const sorted = en.filter((e) => e.group !== undefined && groups.has(e.group)).sort((a, b) => a.order - b.order);
for (const e of sorted) {
  const cps = codePoints(e.hexcode);
  const file = pictureOf(cps);
  if (!file) continue;
  const entry = { e: textOf(cps), f: file, n: {}, k: {} };
  const r = ruByHex.get(e.hexcode);
  if (e.label) entry.n.en = e.label;
  if (r && r.label) entry.n.ru = r.label;
  if (Array.isArray(e.tags) && e.tags.length) entry.k.en = e.tags;
  if (r && Array.isArray(r.tags) && r.tags.length) entry.k.ru = r.tags;
  if (Array.isArray(e.skins) && e.skins.length &&
      TONES.every((t) => pictures.has(keyOf(applyTone(cps, t))))) {
    entry.s = 1;
    for (const t of TONES) used.add(keyOf(applyTone(cps, t)));
  }
  used.add(file);
  groups.get(e.group).emoji.push(entry);
}

const catalog = { groups: [...groups.values()].filter((g) => g.emoji.length > 0) };
fs.mkdirSync(path.join(out, 'emoji'), { recursive: true });
fs.writeFileSync(path.join(out, 'emoji', 'catalog.json.tmp'), JSON.stringify(catalog));
fs.renameSync(path.join(out, 'emoji', 'catalog.json.tmp'), path.join(out, 'emoji', 'catalog.json'));

// The pictures: every Twemoji picture, copied when missing or changed.
const twemoji = path.join(out, 'twemoji');
fs.mkdirSync(twemoji, { recursive: true });
let copied = 0;
for (const key of pictures) {
  const target = path.join(twemoji, key + '.svg');
  const source = path.join(svgDir, key + '.svg');
  if (fs.existsSync(target) && fs.statSync(target).size === fs.statSync(source).size) continue;
  fs.copyFileSync(source, target);
  copied += 1;
}
const count = catalog.groups.reduce((n, g) => n + g.emoji.length, 0);
console.log(`emoji: ${count} catalog entries in ${catalog.groups.length} groups, ${pictures.size} pictures (${copied} copied)`);
