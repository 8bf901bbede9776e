'use strict';
// Stickers, custom emoji and the demo GIFs of the development backend. The pictures are drawn here (no
// outside art): round faces as RGBA PNG stickers and custom emoji, and animated GIFs of a bouncing ball.
// Operations: "stickers:packs" (with `lists`: { packs, faves, recents }), "stickers:faves",
// "stickers:recents", "stickers:fave" ({ stickerId, on } → { faves, evicted }), "stickers:recent-remove",
// "stickers:pack", "stickers:install", "stickers:uninstall", "stickers:resolve" ({ mediaIds } → { emoji }) and
// "stickers:search"; the pack operations "stickers:by-link" ({ packId | shortName } → { pack }),
// "stickers:install", "stickers:uninstall", "stickers:archive", "stickers:reorder-packs",
// "stickers:update-pack" and "stickers:delete-pack" (the last two for the pack's owner only, refused
// "not_owner"; an unknown pack is refused "pack_not_found"), each user's set kept apart; the GIF catalog's "gifs:popular", "gifs:search", "gifs:saved", "gifs:save", "gifs:unsave";
// the changes push "stickers:changed" with their scope to the user's sockets. The media are served under
// "/api/media/objects/<media id>" and "/api/media/objects/seed/dance-<n>.gif".


const { encodePng } = require('./pictures');
const { readJson, sendJson } = require('./http_util');

// A PNG of RGBA pixels: pixel(x, y) gives [r, g, b, a].
const encodeRgbaPng = (side, pixel) => encodePng(side, pixel, 4);

// An animated GIF: frames of palette indices (width × height each), `delay` in hundredths of a second,
// looping. The image data is written as 9-bit literal codes with a clear code every 250 pixels, which every
// decoder reads without a dictionary of ours.
function encodeGif(width, height, palette, frames, delay) {
  const out = [];
  const u16 = (v) => [v & 0xff, (v >> 8) & 0xff];
  out.push(Buffer.from('GIF89a', 'latin1'));
  out.push(Buffer.from([...u16(width), ...u16(height), 0xf7, 0, 0]));
  const table = Buffer.alloc(768);
  palette.forEach((c, i) => table.set(c, i * 3));
  out.push(table);
  out.push(Buffer.from([0x21, 0xff, 0x0b, ...Buffer.from('NETSCAPE2.0', 'latin1'), 0x03, 0x01, 0, 0, 0]));
  for (const frame of frames) {
    out.push(Buffer.from([0x21, 0xf9, 0x04, 0x04, ...u16(delay), 0, 0]));
    out.push(Buffer.from([0x2c, 0, 0, 0, 0, ...u16(width), ...u16(height), 0]));
    const bytes = [];
    let acc = 0;
    let bits = 0;
    const code = (c) => {
      acc |= c << bits;
      bits += 9;
      while (bits >= 8) {
        bytes.push(acc & 0xff);
        acc >>= 8;
        bits -= 8;
      }
    };
    code(256);
    for (let i = 0; i < frame.length; i++) {
      if (i > 0 && i % 250 === 0) code(256);
      code(frame[i]);
    }
    code(257);
    if (bits > 0) bytes.push(acc & 0xff);
    const data = [8];
    for (let i = 0; i < bytes.length; i += 255) {
      const part = bytes.slice(i, i + 255);
      data.push(part.length, ...part);
    }
    data.push(0);
    out.push(Buffer.from(data));
  }
  out.push(Buffer.from([0x3b]));
  return Buffer.concat(out);
}

const HUES = [[250, 180, 60], [96, 200, 120], [90, 150, 250], [240, 110, 160], [170, 120, 240], [250, 130, 80], [80, 200, 210], [230, 90, 90]];

// A round face: `mood` 0 smile, 1 open mouth, 2 wink, 3 flat.
function facePng(side, [r, g, b], mood) {
  const c = side / 2;
  const R = side * 0.44;
  return encodeRgbaPng(side, (x, y) => {
    const dx = x + 0.5 - c;
    const dy = y + 0.5 - c;
    const d = Math.hypot(dx, dy);
    if (d > R + 1) return [0, 0, 0, 0];
    const edge = Math.max(0, Math.min(1, R + 1 - d));
    const shade = 1 - Math.max(0, (dx + dy) / (2 * R)) * 0.25;
    let px = [r * shade, g * shade, b * shade];
    const eye = (ex, ey) => Math.hypot(dx - ex, dy - ey) < side * 0.055;
    const left = eye(-R * 0.36, -R * 0.22);
    const right = mood === 2 ? Math.abs(dy + R * 0.22) < side * 0.02 && Math.abs(dx - R * 0.36) < side * 0.07 : eye(R * 0.36, -R * 0.22);
    let mouth = false;
    if (mood === 1) mouth = Math.hypot(dx, dy - R * 0.35) < side * 0.1;
    else if (mood === 3) mouth = Math.abs(dy - R * 0.35) < side * 0.025 && Math.abs(dx) < R * 0.35;
    else mouth = Math.abs(Math.hypot(dx, dy + R * 0.05) - R * 0.5) < side * 0.025 && dy > R * 0.15;
    if (left || right || mouth) px = [40, 32, 36];
    return [...px, 255 * edge];
  });
}

// The demo GIF n: a ball bouncing over a band of its colour, 12 frames of 100 ms.
const gifCache = new Map();
function danceGif(n) {
  if (gifCache.has(n)) return gifCache.get(n);
  const w = 200;
  const h = 150;
  const hue = HUES[n % HUES.length];
  const palette = [];
  for (let i = 0; i < 128; i++) palette.push([30 + (hue[0] - 30) * (i / 127) * 0.6, 30 + (hue[1] - 30) * (i / 127) * 0.6, 40 + (hue[2] - 40) * (i / 127) * 0.6].map(Math.round));
  for (let i = 0; i < 128; i++) palette.push([255, 255 - i, 200 - i].map((v) => Math.max(0, Math.round(v))));
  const frames = [];
  for (let f = 0; f < 12; f++) {
    const t = f / 12;
    const bx = 30 + (w - 60) * (0.5 + 0.5 * Math.sin(2 * Math.PI * t));
    const by = h - 30 - Math.abs(Math.sin(Math.PI * 2 * t)) * (h - 60);
    const frame = new Uint8Array(w * h);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const d = Math.hypot(x - bx, y - by);
        frame[y * w + x] = d < 18 ? 128 + Math.min(127, Math.round(d * 4)) : Math.round(((x + y + f * 8) % 64) / 64 * 127);
      }
    }
    frames.push(frame);
  }
  const bytes = encodeGif(w, h, palette, frames, 10);
  gifCache.set(n, bytes);
  return bytes;
}

const STICKER_NAMES = ['Sunny', 'Minty', 'Skye', 'Rosa', 'Plum', 'Ember', 'Tide', 'Berry'];
const STICKER_EMOJI = ['😊', '😮', '😉', '😐', '😊', '😮', '😉', '😐'];
const FACE_NAMES = ['beam', 'wow', 'wink', 'meh', 'glow', 'gasp'];
const FACE_EMOJI = ['😀', '😲', '😜', '😑', '😇', '😱'];
const DOODLE_NAMES = ['Doodle', 'Scribble', 'Squiggle', 'Sketch', 'Blot', 'Smudge'];
const DOODLE_EMOJI = ['🙂', '😯', '😏', '😶', '😌', '😳'];
const BORIS = '32818790400013';

function demoWorld() {
  const stickers = STICKER_NAMES.map((name, i) => ({
    id: `st-${i + 1}`, packId: 'pack-faces', mediaId: String(900001 + i), format: 'png', emoji: STICKER_EMOJI[i],
    emojis: [STICKER_EMOJI[i]], keywords: [name.toLowerCase()], name, pending: false, packTitle: 'Round Faces',
  }));
  const emoji = FACE_NAMES.map((name, i) => ({
    id: `ce-${i + 1}`, packId: 'pack-emoji', mediaId: String(910001 + i), format: 'png', emoji: FACE_EMOJI[i],
    emojis: [FACE_EMOJI[i]], keywords: [name], name, pending: false, packTitle: 'Face Emoji',
  }));
  // A pack of Boris's that the other demo users have not added.
  const doodles = DOODLE_NAMES.map((name, i) => ({
    id: `dd-${i + 1}`, packId: 'pack-doodles', mediaId: String(920001 + i), format: 'png', emoji: DOODLE_EMOJI[i],
    emojis: [DOODLE_EMOJI[i]], keywords: [name.toLowerCase()], name, pending: false, packTitle: 'Doodle Faces',
  }));
  const packs = [
    { id: 'pack-faces', title: 'Round Faces', ownerId: null, installed: true, stickers, kind: 'stickers', shortName: 'round_faces', thumb: stickers[0], anonymous: false, textColor: false, archived: false },
    { id: 'pack-emoji', title: 'Face Emoji', ownerId: null, installed: true, stickers: emoji, kind: 'emoji', shortName: 'face_emoji', thumb: emoji[0], anonymous: false, textColor: false, archived: false },
    { id: 'pack-doodles', title: 'Doodle Faces', ownerId: BORIS, ownerName: 'Boris', installed: false, stickers: doodles, kind: 'stickers', shortName: 'doodle_faces', thumb: doodles[0], anonymous: false, textColor: false, archived: false },
  ];
  return { packs, stickers, emoji, doodles };
}

// A demo animated vector sticker (TGS: gzipped Lottie) of our own drawing: a rounded square turning once a
// second on a 512 canvas. Served as media "930001" for trying vector stickers.
function tgsSticker() {
  const still = (k) => ({ a: 0, k });
  const lottie = {
    v: '5.5.2', fr: 30, ip: 0, op: 30, w: 512, h: 512, ddd: 0, assets: [],
    layers: [{
      ddd: 0, ind: 1, ty: 4, nm: 'square', sr: 1, ip: 0, op: 30, st: 0, bm: 0, ao: 0,
      ks: {
        o: still(100), p: still([256, 256, 0]), a: still([0, 0, 0]), s: still([100, 100, 100]),
        r: { a: 1, k: [{ t: 0, s: [0], e: [90], i: { x: [0.5], y: [0.5] }, o: { x: [0.5], y: [0.5] } }, { t: 30, s: [90] }] },
      },
      shapes: [{
        ty: 'gr', nm: 'box', it: [
          { ty: 'rc', d: 1, s: still([260, 260]), p: still([0, 0]), r: still(48) },
          { ty: 'fl', c: still([0.35, 0.62, 0.98, 1]), o: still(100), r: 1 },
          { ty: 'tr', p: still([0, 0]), a: still([0, 0]), s: still([100, 100]), r: still(0), o: still(100) },
        ],
      }],
    }],
  };
  return require('zlib').gzipSync(Buffer.from(JSON.stringify(lottie)));
}

const mediaById = new Map();
function mediaOf(id) {
  if (mediaById.has(id)) return mediaById.get(id);
  const n = Number(id);
  let bytes = null;
  if (n >= 900001 && n < 900001 + STICKER_NAMES.length) bytes = facePng(256, HUES[n - 900001], (n - 900001) % 4);
  else if (n >= 910001 && n < 910001 + FACE_NAMES.length) bytes = facePng(64, HUES[(n - 910001 + 3) % HUES.length], (n - 910001) % 4);
  else if (n >= 920001 && n < 920001 + DOODLE_NAMES.length) bytes = facePng(256, HUES[(n - 920001 + 5) % HUES.length].map((v) => 255 - Math.round(v * 0.4)), (n - 920001 + 1) % 4);
  // The custom emoji of the demo conversations' reactions (message_seed.js) that no pack holds.
  else if (id === '700000000000000001') bytes = facePng(64, HUES[5], 1);
  else if (id === '930001') bytes = tgsSticker();
  if (bytes) mediaById.set(id, bytes);
  return bytes;
}

// The demo GIF catalog: 30 bouncing balls with search words.
const GIF_PAGE = 12;
const GIF_WORDS = [['dance', 'party'], ['happy', 'joy'], ['ball', 'bounce'], ['wow', 'surprise'], ['cat', 'cute'], ['hello', 'wave'], ['yes', 'ok'], ['love', 'heart']];
function gifCatalog() {
  const out = [];
  for (let n = 0; n < 30; n++) {
    const url = `/api/media/objects/seed/dance-${n}.gif`;
    // Every other GIF names the demo member who contributed it.
    const author = n % 2 === 0 ? { id: '32818790400013', name: 'Boris' } : null;
    out.push({ id: `gif-${n}`, url, posterUrl: url, width: 200, height: 150, durationMs: 1200, author, inCatalog: true, source: 'talemo', tags: [...GIF_WORDS[n % GIF_WORDS.length], `gif${n}`] });
  }
  return out;
}

function registerExpressions(router, state, gateway) {
  let world = demoWorld();
  // Per user: the installed pack ids in the user's order, and the archived ones.
  const fresh = () => ({ faves: new Map(), recents: new Map(), installed: new Map(), archived: new Map() });
  let lists = fresh();
  const reset = state.reset;
  state.reset = () => {
    reset();
    lists = fresh();
    world = demoWorld();
  };
  const meOf = (socket) => (state.accountOf && state.accountOf(socket)) || '';
  const listOf = (kind, socket) => {
    const me = meOf(socket);
    if (!lists[kind].has(me)) lists[kind].set(me, kind === 'recents' ? [world.doodles[0], ...world.stickers.slice(0, 2)] : [world.stickers[4]]);
    return lists[kind].get(me);
  };
  const installedOf = (me) => {
    if (!lists.installed.has(me)) {
      const ids = world.packs.filter((p) => p.installed || p.ownerId === me).map((p) => p.id);
      lists.installed.set(me, ids);
    }
    return lists.installed.get(me);
  };
  const archivedOf = (me) => {
    if (!lists.archived.has(me)) lists.archived.set(me, new Set());
    return lists.archived.get(me);
  };
  // A pack as the user sees it: whether it is in the user's set and archived there.
  const packView = (pack, me) => ({ ...pack, installed: installedOf(me).includes(pack.id), archived: archivedOf(me).has(pack.id) });
  const packsOf = (me) => installedOf(me).map((id) => world.packs.find((p) => p.id === id)).filter(Boolean).map((p) => packView(p, me));
  const packById = (id) => {
    const pack = world.packs.find((x) => x.id === id);
    if (!pack) throw new Error('pack_not_found');
    return pack;
  };
  const ownPack = (p, socket) => {
    const pack = packById(text(p, 'packId'));
    if (pack.ownerId !== meOf(socket)) throw new Error('not_owner');
    return pack;
  };
  const changed = (socket, scope) => {
    const me = meOf(socket);
    gateway.pushWhere((s) => meOf(s) === me, 'stickers:changed', scope ? { scope } : {});
  };
  const stickerById = (id) => {
    for (const pack of world.packs) {
      const found = pack.stickers.find((s) => s.id === id);
      if (found) return found;
    }
    return undefined;
  };
  // Sticker messages of "message:send" take their sticker from here.
  state.stickerById = stickerById;
  const text = (p, key) => {
    const v = p && p[key];
    if (typeof v !== 'string' || v === '') throw new Error(`${key} is required`);
    return v;
  };

  gateway.handle('stickers:packs', (p, socket) => {
    const packs = packsOf(meOf(socket));
    if (p && p.lists) return { packs, faves: listOf('faves', socket), recents: listOf('recents', socket) };
    return packs;
  });
  gateway.handle('stickers:by-link', (p, socket) => {
    const id = p && typeof p.packId === 'string' && p.packId !== '' ? p.packId : null;
    const name = p && typeof p.shortName === 'string' && p.shortName !== '' ? p.shortName.toLowerCase() : null;
    if (!id && !name) throw new Error('link_format');
    const pack = world.packs.find((x) => (id ? x.id === id : (x.shortName || '').toLowerCase() === name));
    if (!pack) throw new Error('pack_not_found');
    return { pack: packView(pack, meOf(socket)) };
  });
  gateway.handle('stickers:install', (p, socket) => {
    const me = meOf(socket);
    const pack = packById(text(p, 'packId'));
    const ids = installedOf(me).filter((x) => x !== pack.id);
    ids.push(pack.id);
    lists.installed.set(me, ids);
    archivedOf(me).delete(pack.id);
    changed(socket, 'packs');
    return packView(pack, me);
  });
  gateway.handle('stickers:uninstall', (p, socket) => {
    const me = meOf(socket);
    const id = text(p, 'packId');
    packById(id);
    lists.installed.set(me, installedOf(me).filter((x) => x !== id));
    archivedOf(me).delete(id);
    changed(socket, 'packs');
    return {};
  });
  gateway.handle('stickers:archive', (p, socket) => {
    const me = meOf(socket);
    const pack = packById(text(p, 'packId'));
    if (p.archived) archivedOf(me).add(pack.id);
    else archivedOf(me).delete(pack.id);
    if (!installedOf(me).includes(pack.id)) installedOf(me).push(pack.id);
    changed(socket, 'packs');
    return packView(pack, me);
  });
  gateway.handle('stickers:reorder-packs', (p, socket) => {
    const me = meOf(socket);
    const given = Array.isArray(p && p.packIds) ? p.packIds.filter((x) => typeof x === 'string') : [];
    const current = installedOf(me);
    const ordered = given.filter((id) => current.includes(id));
    lists.installed.set(me, [...current.filter((id) => !ordered.includes(id) && !world.packs.find((x) => x.id === id && x.ownerId)), ...ordered, ...current.filter((id) => !ordered.includes(id) && world.packs.find((x) => x.id === id && x.ownerId))]);
    changed(socket, 'packs');
    return {};
  });
  gateway.handle('stickers:update-pack', (p, socket) => {
    const pack = ownPack(p, socket);
    if (typeof p.title === 'string') {
      if (p.title.trim() === '') throw new Error('title_required');
      pack.title = p.title.trim();
    }
    if (typeof p.shortName === 'string') {
      const name = p.shortName.trim().toLowerCase();
      if (name !== '' && !/^[a-z][a-z0-9_]{4,31}$/.test(name)) throw new Error('name_format');
      if (name !== '' && world.packs.some((x) => x !== pack && (x.shortName || '') === name)) throw new Error('name_taken');
      pack.shortName = name === '' ? null : name;
    }
    if (typeof p.anonymous === 'boolean') pack.anonymous = p.anonymous;
    if (typeof p.textColor === 'boolean') pack.textColor = p.textColor;
    if (typeof p.thumbStickerId === 'string') {
      const thumb = pack.stickers.find((x) => x.id === p.thumbStickerId);
      if (!thumb) throw new Error('sticker_not_found');
      pack.thumb = thumb;
    }
    changed(socket, 'packs');
    return packView(pack, meOf(socket));
  });
  gateway.handle('stickers:delete-pack', (p, socket) => {
    const pack = ownPack(p, socket);
    world.packs = world.packs.filter((x) => x !== pack);
    for (const [me, ids] of lists.installed) lists.installed.set(me, ids.filter((x) => x !== pack.id));
    gateway.pushWhere(() => true, 'stickers:changed', { scope: 'packs' });
    return {};
  });
  gateway.handle('stickers:faves', (p, socket) => listOf('faves', socket));
  gateway.handle('stickers:recents', (p, socket) => listOf('recents', socket));
  gateway.handle('stickers:fave', (p, socket) => {
    const sticker = stickerById(text(p, 'stickerId'));
    if (!sticker) throw new Error('sticker_not_found');
    let faves = listOf('faves', socket).filter((s) => s.id !== sticker.id);
    let evicted = null;
    if (p.on) {
      faves = [sticker, ...faves];
      if (faves.length > 10) evicted = faves.pop().id;
    }
    lists.faves.set(meOf(socket), faves);
    changed(socket, 'faves');
    return { faves, evicted };
  });
  gateway.handle('stickers:recent-remove', (p, socket) => {
    const id = text(p, 'stickerId');
    const recents = listOf('recents', socket).filter((s) => s.id !== id);
    lists.recents.set(meOf(socket), recents);
    changed(socket, 'recents');
    return recents;
  });
  gateway.handle('stickers:pack', (p, socket) => packView(packById(text(p, 'packId')), meOf(socket)));
  gateway.handle('stickers:resolve', (p) => {
    const ids = Array.isArray(p && p.mediaIds) ? p.mediaIds.filter((x) => typeof x === 'string') : [];
    if (ids.length > 100) throw new Error('too_many');
    const emoji = [];
    for (const id of ids) {
      for (const pack of world.packs) {
        const s = pack.stickers.find((x) => x.mediaId === id);
        if (s) {
          emoji.push({ mediaId: id, packId: pack.id, name: s.name, emoji: s.emoji, kind: pack.kind, textColor: pack.textColor });
          break;
        }
      }
    }
    return { emoji };
  });

  // The GIF catalog: "gifs:popular" and "gifs:search" ({ q, offset } → { items, total }, pages of
  // GIF_PAGE), the user's saved GIFs ("gifs:saved", "gifs:save" from the catalog or from a message,
  // "gifs:unsave"), what the user has done with a message's GIF ("gifs:of-message"), and the user's own GIFs
  // in the catalog: "gifs:add-to-catalog" (the sender of the message only; pushes "gifs:catalog-added" with
  // the card that asks for search words), "gifs:catalog-pending", "gifs:update-tags", "gifs:set-anonymous"
  // and "gifs:remove-from-catalog" (the contributor only, refused "not_owner").
  let catalog = gifCatalog();
  let saved = new Map();
  let cards = new Map(); // gif item id -> card, while the contributor has not answered it
  const resetGifs = state.reset;
  state.reset = () => {
    resetGifs();
    saved = new Map();
    catalog = gifCatalog();
    cards = new Map();
  };
  const savedOf = (socket) => {
    const me = meOf(socket);
    if (!saved.has(me)) saved.set(me, []);
    return saved.get(me);
  };
  const publicItem = ({ tags, contributorId, fromKey, anonymous, ...item }) => item;
  const withSaved = (socket, item) => {
    const entry = savedOf(socket).find((x) => x.id === item.id);
    return entry ? { ...publicItem(item), savedId: entry.savedId } : publicItem(item);
  };
  const pageOf = (list, p, socket) => {
    const offset = Number.isInteger(p && p.offset) && p.offset > 0 ? p.offset : 0;
    return { items: list.slice(offset, offset + GIF_PAGE).map((g) => withSaved(socket, g)), total: list.length };
  };
  // A message's GIF attachment: { message, attachment }, or an error.
  const gifOfMessage = (p) => {
    const m = state.messages && state.messages.get(text(p, 'conversationId'), text(p, 'messageId'));
    const a = m && (m.attachments || []).find((x) => x.id === text(p, 'attachmentId') && x.gif);
    if (!a) throw new Error('gif_not_found');
    return { message: m, attachment: a };
  };
  const keyOf = (p) => `${text(p, 'conversationId')}/${text(p, 'messageId')}/${text(p, 'attachmentId')}`;
  // The catalog item of a message's GIF: the item it was sent from, or the one made from the message.
  const itemOfMessage = (p, attachment) =>
    catalog.find((g) => g.fromKey === keyOf(p)) || catalog.find((g) => g.id === attachment.id);
  const savedItem = (entry) => entry.item || catalog.find((g) => g.id === entry.id);
  gateway.handle('gifs:popular', (p, socket) => pageOf(catalog.slice(0, GIF_PAGE), p, socket));
  gateway.handle('gifs:search', (p, socket) => {
    const words = (typeof (p && p.q) === 'string' ? p.q : '').toLowerCase().split(/\s+/).filter(Boolean);
    const found = words.length === 0 ? [] : catalog.filter((g) => words.some((w) => g.tags.some((t) => t.startsWith(w))));
    return pageOf(found, p, socket);
  });
  gateway.handle('gifs:saved', (p, socket) => pageOf(savedOf(socket).map(savedItem).filter(Boolean), p, socket));
  gateway.handle('gifs:save', (p, socket) => {
    const list = savedOf(socket);
    let item;
    if (p && p.messageId) {
      const { attachment } = gifOfMessage(p);
      item = itemOfMessage(p, attachment);
      if (!item) {
        // A GIF that is in no catalog: saved as a copy of the message's.
        item = { id: `saved:${attachment.id}`, url: attachment.url, posterUrl: attachment.thumbUrl || attachment.url, width: attachment.width || 0, height: attachment.height || 0, durationMs: 0, inCatalog: false, source: 'talemo', tags: [] };
      }
    } else {
      item = catalog.find((g) => g.id === (p && (p.gifItemId || p.id)));
    }
    if (!item) throw new Error('gif_not_found');
    let entry = list.find((x) => x.id === item.id);
    if (!entry) {
      entry = { id: item.id, savedId: `saved-${item.id.replace(/^saved:/, '')}`, item: item.id.startsWith('saved:') ? item : null };
      list.unshift(entry);
    }
    gateway.pushWhere((s) => meOf(s) === meOf(socket), 'gifs:saved-changed', { count: list.length });
    return { saved: withSaved(socket, item), evictedId: null };
  });
  gateway.handle('gifs:unsave', (p, socket) => {
    const list = savedOf(socket);
    const i = list.findIndex((x) => x.savedId === (p && p.savedId));
    if (i >= 0) list.splice(i, 1);
    gateway.pushWhere((s) => meOf(s) === meOf(socket), 'gifs:saved-changed', { count: list.length });
    return {};
  });
  gateway.handle('gifs:of-message', (p, socket) => {
    const { message, attachment } = gifOfMessage(p);
    const item = itemOfMessage(p, attachment);
    const entry = savedOf(socket).find((x) => x.id === (item ? item.id : `saved:${attachment.id}`));
    const own = message.authorId === meOf(socket);
    return {
      gifItemId: item ? item.id : null,
      savedId: entry ? entry.savedId : null,
      // The sender may put the GIF into the catalog, and take out what they put in.
      mine: own && (!item || item.contributorId === meOf(socket)),
    };
  });
  gateway.handle('gifs:add-to-catalog', (p, socket) => {
    const { message, attachment } = gifOfMessage(p);
    if (message.authorId !== meOf(socket)) throw new Error('not_owner');
    let item = itemOfMessage(p, attachment);
    if (!item) {
      item = { id: `gif-m${text(p, 'messageId')}`, url: attachment.url, posterUrl: attachment.thumbUrl || attachment.url, width: attachment.width || 0, height: attachment.height || 0, durationMs: 0, inCatalog: true, source: 'talemo', tags: [], contributorId: meOf(socket), fromKey: keyOf(p), anonymous: false };
      catalog.push(item);
      const card = { gifItemId: item.id, conversationId: text(p, 'conversationId'), messageId: text(p, 'messageId'), tags: [] };
      cards.set(item.id, card);
      gateway.pushWhere((s) => meOf(s) === meOf(socket), 'gifs:catalog-added', card);
    }
    return withSaved(socket, item);
  });
  const ownItem = (p, socket) => {
    const item = catalog.find((g) => g.id === text(p, 'gifItemId'));
    if (!item) throw new Error('gif_not_found');
    if (item.contributorId !== meOf(socket)) throw new Error('not_owner');
    return item;
  };
  gateway.handle('gifs:catalog-pending', (p, socket) =>
    [...cards.values()].filter((c) => { const g = catalog.find((x) => x.id === c.gifItemId); return g && g.contributorId === meOf(socket); }));
  gateway.handle('gifs:update-tags', (p, socket) => {
    const item = ownItem(p, socket);
    item.tags = Array.isArray(p && p.tags) ? p.tags.filter((t) => typeof t === 'string').slice(0, 20) : [];
    cards.delete(item.id);
    return withSaved(socket, item);
  });
  gateway.handle('gifs:set-anonymous', (p, socket) => {
    const item = ownItem(p, socket);
    item.anonymous = !!(p && p.anonymous);
    cards.delete(item.id);
    return withSaved(socket, item);
  });
  gateway.handle('gifs:remove-from-catalog', (p, socket) => {
    const item = ownItem(p, socket);
    catalog = catalog.filter((g) => g !== item);
    cards.delete(item.id);
    return {};
  });
  // ----- uploads and pack editing -----
  // Files uploaded for new stickers, by media id: { owner, bytes, type, format, width, height, size }.
  let uploads = new Map();
  // Uploads still "processing", by upload id: { owner, result }.
  let processing = new Map();
  let nextSticker = 1;
  let nextPack = 1;
  const resetUploads = state.reset;
  state.reset = () => {
    resetUploads();
    uploads = new Map();
    processing = new Map();
    videoScript = {};
    serverSets = new Map();
    nextSticker = 1;
    nextPack = 1;
  };
  const MAX_FILE = 2 * 1024 * 1024;
  // What a file is, from its first bytes.
  const sniff = (head) => {
    const b = head || Buffer.alloc(0);
    const at = (i, str) => b.length >= i + str.length && b.subarray(i, i + str.length).toString('latin1') === str;
    if (b.length >= 8 && b.readUInt32BE(0) === 0x89504e47) return 'png';
    if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'jpeg';
    if (at(0, 'GIF8')) return 'gif';
    if (at(0, 'RIFF') && at(8, 'WEBP')) return 'webp';
    if (b.length >= 4 && b.readUInt32BE(0) === 0x1a45dfa3) return 'webm';
    if (at(4, 'ftyp')) return 'mp4';
    if (b.length >= 2 && b[0] === 0x1f && b[1] === 0x8b) return 'tgs';
    if (at(0, 'ID3') || at(0, 'OggS') || at(0, 'fLaC')) return 'audio';
    if (at(0, '%PDF')) return 'pdf';
    if (at(0, 'PK')) return 'archive';
    return null;
  };
  const dimensions = (type, b) => {
    if (type === 'png' && b.length >= 24) return { width: b.readUInt32BE(16), height: b.readUInt32BE(20) };
    if (type === 'gif' && b.length >= 10) return { width: b.readUInt16LE(6), height: b.readUInt16LE(8) };
    return { width: null, height: null };
  };
  // How the next video uploads go ("/__test/stickers/uploads"): `resultFirst` pushes the result before the
  // upload is answered (the answer follows 300 ms later); `silent` pushes nothing (only "upload-status" gives
  // the result).
  let videoScript = {};
  router.add('POST', '/__test/stickers/uploads', async (req, res) => {
    const body = await readJson(req);
    videoScript = body && typeof body === 'object' ? body : {};
    sendJson(res, 200, { ok: true });
  });
  // The answer to "POST /api/media/sticker": pictures are ready at once; videos go "processing": a WEBM is
  // ready a moment later (kept as it came), other videos are refused (this backend converts no video);
  // anything else is refused by its type.
  state.stickerUpload = (owner, kind, file, newId) => {
    const type = sniff(file.head);
    if (file.size > MAX_FILE) return { status: 400, body: { error: { code: 'too_big' } } };
    if (type === 'webm' || type === 'mp4') {
      const uploadId = `up-${newId()}`;
      let result = { uploadId, ok: false, error: { code: 'wrong_type', type: 'video' } };
      if (type === 'webm' && file.bytes) {
        const mediaId = newId();
        uploads.set(mediaId, { owner, bytes: file.bytes, type, format: 'webm', width: null, height: null, size: file.size });
        result = { uploadId, ok: true, mediaId, format: 'webm', width: null, height: null, bytes: file.size, notes: [] };
      }
      processing.set(uploadId, { owner, result });
      const deliver = () => {
        const entry = processing.get(uploadId);
        if (!entry) return;
        processing.delete(uploadId);
        gateway.pushWhere((s) => meOf(s) === owner, 'stickers:upload-ready', entry.result);
      };
      const script = videoScript;
      if (script.silent) return { status: 200, body: { status: 'processing', uploadId } };
      if (script.resultFirst) {
        deliver();
        return { status: 200, body: { status: 'processing', uploadId }, delayMs: 300 };
      }
      setTimeout(deliver, 300);
      return { status: 200, body: { status: 'processing', uploadId } };
    }
    if (!['png', 'jpeg', 'gif', 'webp', 'tgs'].includes(type) || !file.bytes) {
      return { status: 400, body: { error: type ? { code: 'wrong_type', type } : { code: 'wrong_type' } } };
    }
    const mediaId = newId();
    const format = type === 'png' ? 'png' : type === 'tgs' ? 'tgs' : 'webp';
    const { width, height } = dimensions(type, file.head);
    uploads.set(mediaId, { owner, bytes: file.bytes, type, format, width, height, size: file.size });
    return { status: 200, body: { mediaId, format, width, height, bytes: file.size, notes: [] } };
  };
  gateway.handle('stickers:upload-status', (p, socket) => {
    const ids = Array.isArray(p && p.uploadIds) ? p.uploadIds.filter((x) => typeof x === 'string') : [];
    const out = [];
    for (const id of ids) {
      const entry = processing.get(id);
      if (!entry || entry.owner !== meOf(socket)) continue;
      processing.delete(id);
      out.push(entry.result);
    }
    return out;
  });
  const SHORT_NAME = /^[a-z][a-z0-9_]{4,31}$/;
  const EMOJI_NAME = /^[a-zа-яё0-9_]{2,32}$/;
  gateway.handle('stickers:short-name-free', (p) => {
    const name = (typeof (p && p.shortName) === 'string' ? p.shortName : '').trim().toLowerCase();
    if (!SHORT_NAME.test(name)) return { free: false, error: 'link_format' };
    const own = typeof (p && p.packId) === 'string' ? p.packId : null;
    return { free: !world.packs.some((x) => x.id !== own && (x.shortName || '') === name) };
  });
  const nameOf = (uid) => {
    const u = state.accounts && state.accounts.users ? state.accounts.users.get(uid) : null;
    return u ? u.displayName || u.username : null;
  };
  // New stickers from the request's sticker entries: only the caller's own uploads become stickers.
  const stickersFrom = (entries, pack, me) => {
    if (!Array.isArray(entries)) throw new Error('stickers is required');
    return entries.map((entry) => {
      const media = entry && typeof entry.mediaId === 'string' ? uploads.get(entry.mediaId) : null;
      if (!media || media.owner !== me) throw new Error('media_not_found');
      const emojis = Array.isArray(entry.emojis) ? entry.emojis.filter((e) => typeof e === 'string' && e !== '').slice(0, 20) : [];
      const keywords = Array.isArray(entry.keywords) ? entry.keywords.filter((k) => typeof k === 'string').slice(0, 20) : [];
      const name = typeof entry.name === 'string' ? entry.name : null;
      if (pack.kind === 'emoji' && (!name || !EMOJI_NAME.test(name))) throw new Error('name_format');
      return {
        id: `us-${nextSticker++}`, packId: pack.id, mediaId: entry.mediaId, format: media.format, emoji: emojis[0] || '',
        emojis, keywords, name: name || '', pending: false, packTitle: pack.title,
      };
    });
  };
  const checkPack = (pack) => {
    if (pack.stickers.length > (pack.kind === 'emoji' ? 200 : 120)) throw new Error(pack.kind === 'emoji' ? 'emoji_max' : 'stickers_max');
    if (pack.kind === 'emoji') {
      const names = pack.stickers.map((x) => x.name);
      if (new Set(names).size !== names.length) throw new Error('name_taken');
    }
    pack.thumb = pack.stickers.find((x) => pack.thumb && x.id === pack.thumb.id) || pack.stickers[0] || null;
  };
  gateway.handle('stickers:create-pack', (p, socket) => {
    const me = meOf(socket);
    const title = (typeof (p && p.title) === 'string' ? p.title : '').trim();
    if (title === '' || title.length > 64) throw new Error('title_required');
    const kind = p.kind === 'emoji' ? 'emoji' : 'stickers';
    let shortName = null;
    if (typeof p.shortName === 'string' && p.shortName.trim() !== '') {
      shortName = p.shortName.trim().toLowerCase();
      if (!SHORT_NAME.test(shortName)) throw new Error('link_format');
      if (world.packs.some((x) => (x.shortName || '') === shortName)) throw new Error('link_taken');
    }
    const pack = {
      id: `upack-${nextPack++}`, title, ownerId: me, ownerName: nameOf(me), installed: true, stickers: [], kind, shortName,
      thumb: null, anonymous: !!p.anonymous, textColor: kind === 'emoji' && !!p.textColor, archived: false,
    };
    pack.stickers = stickersFrom(p.stickers, pack, me);
    if (pack.stickers.length === 0) throw new Error('stickers is required');
    checkPack(pack);
    world.packs.push(pack);
    installedOf(me).push(pack.id);
    changed(socket, 'packs');
    return packView(pack, me);
  });
  gateway.handle('stickers:add-stickers', (p, socket) => {
    const pack = ownPack(p, socket);
    const added = stickersFrom(p.stickers, pack, meOf(socket));
    const next = { ...pack, stickers: [...pack.stickers, ...added] };
    checkPack(next);
    Object.assign(pack, next);
    changed(socket, 'packs');
    return packView(pack, meOf(socket));
  });
  gateway.handle('stickers:remove-sticker', (p, socket) => {
    const pack = ownPack(p, socket);
    const id = text(p, 'stickerId');
    if (!pack.stickers.some((x) => x.id === id)) throw new Error('sticker_not_found');
    pack.stickers = pack.stickers.filter((x) => x.id !== id);
    checkPack(pack);
    changed(socket, 'packs');
    return packView(pack, meOf(socket));
  });
  gateway.handle('stickers:update-sticker', (p, socket) => {
    const id = text(p, 'stickerId');
    const pack = world.packs.find((x) => x.stickers.some((y) => y.id === id));
    if (!pack) throw new Error('sticker_not_found');
    if (pack.ownerId !== meOf(socket)) throw new Error('not_owner');
    const sticker = pack.stickers.find((x) => x.id === id);
    const next = { ...sticker };
    if (Array.isArray(p.emojis)) {
      next.emojis = p.emojis.filter((e) => typeof e === 'string' && e !== '').slice(0, 20);
      next.emoji = next.emojis[0] || '';
    }
    if (Array.isArray(p.keywords)) next.keywords = p.keywords.filter((k) => typeof k === 'string').slice(0, 20);
    if (typeof p.name === 'string') {
      if (pack.kind === 'emoji' && !EMOJI_NAME.test(p.name)) throw new Error('name_format');
      if (pack.kind === 'emoji' && pack.stickers.some((x) => x.id !== id && x.name === p.name)) throw new Error('name_taken');
      next.name = p.name;
    }
    if (typeof p.mediaId === 'string') {
      const media = uploads.get(p.mediaId);
      if (!media || media.owner !== meOf(socket)) throw new Error('media_not_found');
      next.mediaId = p.mediaId;
      next.format = media.format;
    }
    pack.stickers = pack.stickers.map((x) => (x.id === id ? next : x));
    if (pack.thumb && pack.thumb.id === id) pack.thumb = next;
    changed(socket, 'packs');
    return packView(pack, meOf(socket));
  });
  gateway.handle('stickers:reorder-stickers', (p, socket) => {
    const pack = ownPack(p, socket);
    const ids = Array.isArray(p.stickerIds) ? p.stickerIds : [];
    const known = new Set(pack.stickers.map((x) => x.id));
    if (ids.length !== known.size || !ids.every((id) => known.has(id)) || new Set(ids).size !== ids.length) throw new Error('sticker_not_found');
    pack.stickers = ids.map((id) => pack.stickers.find((x) => x.id === id));
    changed(socket, 'packs');
    return packView(pack, meOf(socket));
  });

  // Turning an own sticker pack into a new emoji pack: the answer names the new pack at once, its emoji still
  // converting; a moment later they are ready and "stickers:convert-ready" says how many stickers were left
  // out (this backend converts no video or vector sticker). The source pack stays as it is.
  const CONVERT_DELAY_MS = 800;
  gateway.handle('stickers:convert-to-emoji', (p, socket) => {
    const me = meOf(socket);
    const source = ownPack(p, socket);
    if (source.kind === 'emoji') throw new Error('wrong_kind');
    const pack = {
      id: `upack-${nextPack++}`, title: source.title, ownerId: me, ownerName: nameOf(me), installed: true, stickers: [],
      kind: 'emoji', shortName: null, thumb: null, anonymous: source.anonymous, textColor: false, archived: false,
    };
    const names = new Set();
    const nameFor = (sticker, i) => {
      let base = (sticker.name || '').toLowerCase().replace(/[^a-zа-яё0-9_]/g, '_').slice(0, 28);
      if (base.length < 2) base = `emoji_${i + 1}`;
      let name = base;
      for (let n = 2; names.has(name); n++) name = `${base}_${n}`;
      names.add(name);
      return name;
    };
    const convertible = source.stickers.filter((x) => x.format !== 'webm' && x.format !== 'tgs').slice(0, 200);
    const skipped = source.stickers.length - convertible.length;
    pack.stickers = convertible.map((x, i) => ({
      ...x, id: `us-${nextSticker++}`, packId: pack.id, name: nameFor(x, i), pending: true, packTitle: pack.title,
    }));
    pack.thumb = pack.stickers[0] || null;
    world.packs.push(pack);
    installedOf(me).push(pack.id);
    changed(socket, 'packs');
    setTimeout(() => {
      if (!world.packs.includes(pack)) return;
      pack.stickers = pack.stickers.map((x) => ({ ...x, pending: false }));
      pack.thumb = pack.stickers[0] || null;
      gateway.pushWhere((s) => meOf(s) === me, 'stickers:changed', { scope: 'packs' });
      gateway.pushWhere((s) => meOf(s) === me, 'stickers:convert-ready', { packId: pack.id, skipped });
    }, CONVERT_DELAY_MS);
    return { pack: packView(pack, me) };
  });

  // ----- the packs servers share -----
  // Per server: the pack ids of its two groups. A server not met yet shares the face emoji pack.
  let serverSets = new Map();
  const SERVER_PACKS_MAX = 5;
  const setOf = (serverId) => {
    if (!serverSets.has(serverId)) serverSets.set(serverId, { emoji: ['pack-emoji'], stickers: [] });
    return serverSets.get(serverId);
  };
  const serverOf = (p, socket, right) => {
    const serverId = text(p, 'serverId');
    const model = state.serversModel;
    const s = model && model.world().servers.get(serverId);
    if (model && s) {
      if (!model.isMember(s, meOf(socket))) throw new Error('not_member');
      if (right && !model.rightsOf(s, meOf(socket)).has(right)) throw new Error('missing_permission');
    }
    return serverId;
  };
  const expressionsOf = (serverId) => {
    const set = setOf(serverId);
    const packs = (ids) => ids.map((id) => world.packs.find((x) => x.id === id)).filter(Boolean);
    return { serverId, emoji: packs(set.emoji), stickers: packs(set.stickers) };
  };
  const expressionsChanged = (serverId) => gateway.pushWhere(() => true, 'servers:expressions-changed', { serverId });
  gateway.handle('servers:expressions', (p, socket) => expressionsOf(serverOf(p, socket)));
  gateway.handle('servers:expressions-add', (p, socket) => {
    const serverId = serverOf(p, socket, 'manage_expressions');
    // Any pack the server knows: one of the caller's, or one found by its link.
    const pack = packById(text(p, 'packId'));
    const set = setOf(serverId);
    const group = pack.kind === 'emoji' ? set.emoji : set.stickers;
    if (!group.includes(pack.id)) {
      if (group.length >= SERVER_PACKS_MAX) throw new Error('server_packs_max');
      group.push(pack.id);
      expressionsChanged(serverId);
    }
    return expressionsOf(serverId);
  });
  gateway.handle('servers:expressions-remove', (p, socket) => {
    const serverId = serverOf(p, socket, 'manage_expressions');
    const id = text(p, 'packId');
    const set = setOf(serverId);
    set.emoji = set.emoji.filter((x) => x !== id);
    set.stickers = set.stickers.filter((x) => x !== id);
    expressionsChanged(serverId);
    return expressionsOf(serverId);
  });
  gateway.handle('servers:expressions-reorder', (p, socket) => {
    const serverId = serverOf(p, socket, 'manage_expressions');
    const kind = p.kind === 'emoji' ? 'emoji' : 'stickers';
    const set = setOf(serverId);
    const ids = Array.isArray(p.packIds) ? p.packIds.filter((x) => set[kind].includes(x)) : [];
    set[kind] = [...new Set([...ids, ...set[kind]])];
    expressionsChanged(serverId);
    return expressionsOf(serverId);
  });
  // Stickers of the demo packs whose emoji or keywords match ({ q, emojis }).
  const stickersFor = (p) => {
    const q = (typeof (p && p.q) === 'string' ? p.q : '').trim().toLowerCase();
    const emojis = Array.isArray(p && p.emojis) ? p.emojis.filter((x) => typeof x === 'string') : [];
    return world.stickers.filter((s) => s.emojis.some((e) => emojis.includes(e)) || (q !== '' && s.keywords.some((k) => k.startsWith(q))));
  };
  // "stickers:search": with { query, kind } the packs of that kind whose title or link name holds the query,
  // as the user sees them; with { q, emojis } (the older form) matching stickers.
  gateway.handle('stickers:search', (p, socket) => {
    if (typeof (p && p.query) !== 'string') return stickersFor(p);
    const query = p.query.trim().toLowerCase();
    if (query === '') return [];
    const kind = typeof p.kind === 'string' ? p.kind : 'stickers';
    return world.packs
      .filter((x) => (x.kind || 'stickers') === kind)
      .filter((x) => (x.title || '').toLowerCase().includes(query) || (x.shortName || '').toLowerCase().includes(query))
      .map((x) => packView(x, meOf(socket)));
  });
  // "stickers:search-stickers" ({ q, emojis } → matching stickers).
  gateway.handle('stickers:search-stickers', (p) => stickersFor(p));

  router.before(async (req, res) => {
    if (req.method !== 'GET') return false;
    const sent = /^\/api\/media\/objects\/gifs\/(?:saved-)?gif-(\d+)\.gif$/.exec(req.pathname);
    if (sent) {
      const bytes = danceGif(Number(sent[1]));
      res.writeHead(200, { 'content-type': 'image/gif', 'content-length': bytes.length, 'cache-control': 'max-age=86400' });
      res.end(bytes);
      return true;
    }
    const gif = /^\/api\/media\/objects\/seed\/dance-(\d+)\.gif$/.exec(req.pathname);
    const media = /^\/api\/media\/objects\/(\d+)$/.exec(req.pathname);
    const uploaded = media ? uploads.get(media[1]) : null;
    const bytes = gif ? danceGif(Number(gif[1])) : uploaded ? uploaded.bytes : media ? mediaOf(media[1]) : null;
    if (!bytes) return false;
    const types = { png: 'image/png', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', tgs: 'application/x-tgsticker' };
    res.writeHead(200, { 'content-type': gif ? 'image/gif' : uploaded ? types[uploaded.type] : 'image/png', 'content-length': bytes.length, 'cache-control': 'max-age=86400' });
    res.end(bytes);
    return true;
  });
}

// The demo messages that show expressions: a sticker, custom emoji with Unicode emoji in text, and emoji
// alone (drawn large).
function showcaseMessages(message, conversationId, authors, from) {
  const { stickers, emoji } = demoWorld();
  const token = (s) => `<:${s.mediaId}:${s.format}>`;
  return [
    message(conversationId, authors[0], from, { content: `New faces pack ${token(emoji[0])} ${token(emoji[2])} — try them 🎉👍🏽` }),
    message(conversationId, authors[1], from + 60000, { content: '', sticker: stickers[0] }),
    message(conversationId, authors[0], from + 120000, { content: '😀❤️🔥' }),
  ];
}

module.exports = { registerExpressions, showcaseMessages, encodeGif, danceGif, facePng, tgsSticker };
