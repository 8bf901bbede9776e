'use strict';
// The conversations of the demo world (`--seed`), generated from a fixed seed so every start is the same:
// Workshop #general with months of history (more than ten thousand messages: authors with role colours, a
// deleted author, a guest, a bot, a webhook, replies, forwards, edits, three pins, mentions of people and
// roles, custom-emoji reactions, every kind of attachment), #welcome with a few messages under its topic,
// the channels the servers model counts as unread, the direct chats of the demo accounts with a history
// that ends in the message their chat list previews (a blocked peer, a peer who takes messages from
// friends only, the service chat), and read cursors behind the newest message where the world has unread
// messages. Also the bot of `--bot`: a message every ~20 s and a typing peer, for `scripts/run` only.

const { snowflakeFloor } = require('./message_store');
const { ANNA, BORIS, VERA, GLEB, people, seededSocial, lastMessageIdAt } = require('./demo_world');
const { member } = require('./servers_world');
const { encodePng } = require('./pictures');
const { signAttachment, LIFETIME_S } = require('./attachment_links');

const GENERAL = 'conv-233';
const OFF_TOPIC = 'conv-234';
const WELCOME = 'conv-230';
const GENERAL_COUNT = 10400;
const HISTORY_FROM = Date.parse('2026-08-20T08:00:00.000Z');
const HISTORY_TO = Date.parse('2026-12-17T12:00:00.000Z');
const BOT = { id: '1777', username: 'buildbot', discriminator: '0000', displayName: 'Build Bot', avatarId: null, isBot: true };
const HOOK = { id: '1778', username: 'releases', discriminator: '0000', displayName: 'Releases', avatarId: null };
const EMOJI_PARTY = '<:700000000000000001:png>';
const EMOJI_SHIP = '<:700000000000000002:webp>';

// The people behind the seeded reactions (none of them a sign-in account, so a seeded reaction is never the
// viewer's own); `count` of them, starting at `from`.
const REACTORS = ['201', '202', '203', '204', '205', '206', '207', '208'];
const reactors = (count, from = 0) => Array.from({ length: count }, (_, k) => REACTORS[(from + k) % REACTORS.length]);
const reacted = (emoji, count, from) => ({ emoji, count, reactedByMe: false, users: reactors(count, from) });

// A small fast PRNG (mulberry32): the same sequence for the same seed.
function prng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.pick = (list) => list[Math.floor(next() * list.length)];
  return next;
}

const LINES = [
  'Morning, everyone!', 'Has anyone tried the new build?', 'I pushed the fix, please have a look.',
  'The meeting moved to Thursday.', 'Works on my machine 🙂', 'Can someone review my change?',
  'Lunch in ten minutes?', 'That was quick, thanks!', 'I will be away tomorrow.',
  'The **deploy** went fine.', 'Use `git rebase -i` for that.', 'See https://example.org/docs for the details.',
  'Who has the keys to the workshop?', 'The printer is jammed again.', 'Nice work on the release notes.',
  'I am not sure this is the right channel for it.', 'Let us take it to a thread.', 'Good night!',
  'Привет всем!', 'Спасибо, всё работает.', 'Сегодня собираемся в семь.',
  'Here is the plan:\n1. sketch\n2. cut\n3. glue', '```js\nconsole.log("hello");\n```',
  '> quoting the docs: measure twice\nand cut once', 'No spoilers, but the ending is great', 'ok', '👍',
];
const WAVEFORM = Buffer.from(Array.from({ length: 64 }, (_, i) => Math.round(128 + 110 * Math.sin(i / 4)))).toString('base64');

// Five more pictures of an album, wide, tall and large.
// The showcase's album and video have signed links issued a day and an hour before the backend started: they
// have expired, so the client shows them only through "attachments:refresh".
function signedSeed(name) {
  return signAttachment(`seed/${name}`, Date.now() - LIFETIME_S * 1000 - 3600 * 1000);
}

function albumShots() {
  const sizes = [[1600, 900], [600, 900], [1200, 1200], [2000, 500], [800, 600]];
  return sizes.map(([w, h], i) => ({
    id: `album-${i + 1}`, url: signedSeed(`shot-${i + 1}-${w}x${h}.png`), filename: `shot-${i + 1}.png`,
    type: 'image/png', size: w * h, width: w, height: h, thumbUrl: null, voice: false, durationMs: null, waveform: null,
    sealed: false, round: false, withheld: false, gif: false, videoUrl: null,
  }));
}

// Every kind of attachment the client shows, with its sizes.
function attachmentKinds(n) {
  const photo = `/api/media/objects/seed/photo-${n % 12}.png`;
  const base = { id: null, thumbUrl: null, voice: false, durationMs: null, waveform: null, sealed: false, round: false, withheld: false, gif: false, videoUrl: null, width: null, height: null };
  return [
    { ...base, url: photo, filename: `photo-${n % 12}.png`, type: 'image/png', size: 48213 + n, width: 240, height: 240 },
    { ...base, url: `/api/media/objects/seed/clip-${n}.mp4`, filename: 'clip.mp4', type: 'video/mp4', size: 5242880, width: 1280, height: 720, thumbUrl: photo, durationMs: 14000 },
    { ...base, url: `/api/media/objects/seed/song-${n}.mp3`, filename: 'song.mp3', type: 'audio/mpeg', size: 3407872, durationMs: 185000 },
    { ...base, url: `/api/media/objects/seed/voice-${n}.ogg`, filename: 'voice.ogg', type: 'audio/ogg', size: 30125, voice: true, durationMs: 7400, waveform: WAVEFORM },
    { ...base, url: `/api/media/objects/seed/round-${n}.mp4`, filename: 'round.mp4', type: 'video/mp4', size: 812000, round: true, width: 384, height: 384, thumbUrl: photo, durationMs: 9000 },
    { ...base, url: `/api/media/objects/seed/report-${n}.pdf`, filename: 'report.pdf', type: 'application/pdf', size: 1258291 },
    { ...base, url: `/api/media/objects/seed/archive-${n}.zip`, filename: 'workshop-archive.zip', type: 'application/zip', size: 26214400 },
    { ...base, url: `/api/media/objects/seed/notes-${n}.txt`, filename: 'notes.txt', type: 'text/plain', size: 2048 },
    { ...base, url: `/api/media/objects/seed/dance-${n % 4}.gif`, filename: 'dance.gif', type: 'image/gif', size: 262144, width: 240, height: 240, thumbUrl: photo, gif: true },
  ].map((a, i) => ({ ...a, id: `seed-${n}-${i}` }));
}

function seedMessages(store, { port } = {}) {
  const who = people();
  const used = new Set();
  let counter = 0;
  const idAt = (ms) => {
    let id = snowflakeFloor(ms) + BigInt(counter++ % 4096);
    while (used.has(String(id))) id += 1n;
    used.add(String(id));
    return id;
  };
  const authorOf = (uid) => {
    if (uid === BOT.id) return BOT;
    if (uid === HOOK.id) return HOOK;
    let u = who.get(uid);
    if (!u && /^1\d{3}$/.test(uid)) u = member(uid, Number(uid) - 1000);
    if (!u) u = { id: uid, username: `user${uid}`, displayName: `User ${uid}` };
    const out = { id: uid, username: u.username, discriminator: u.discriminator || '0000', displayName: u.displayName, avatarId: u.avatarId || null };
    if (u.deleted) out.deleted = true;
    if (u.system) out.system = true;
    if (uid === '1999') out.guest = true;
    return out;
  };
  const message = (conversationId, authorId, ms, fields, id) => ({
    id: String(id === undefined ? idAt(ms) : id),
    conversationId,
    createdAt: new Date(ms).toISOString(),
    authorId,
    author: authorOf(authorId),
    content: '',
    kind: 0,
    attachments: [],
    sticker: null,
    color: null,
    reactions: [],
    mentions: null,
    editedAt: null,
    pinned: false,
    replyTo: null,
    forwardedFrom: null,
    embeds: [],
    aiSource: null,
    clientId: null,
    ...fields,
  });
  const mentionsOf = (text) => {
    if (!text.includes('<@')) return null;
    const users = [...new Set([...text.matchAll(/<@(\d+)>/g)].map((m) => m[1]))];
    const roles = [...new Set([...text.matchAll(/<@&(\d+)>/g)].map((m) => m[1]))];
    return users.length || roles.length ? { users, roles } : null;
  };
  const preview = (m) => ({
    id: m.id,
    authorId: m.authorId,
    authorDisplayName: m.author.displayName,
    content: m.content,
    attachmentCount: m.attachments.length,
    hasSticker: false,
    round: m.attachments.some((a) => a.round),
  });
  const add = (list) => {
    for (const m of list) store.appendSeeded(m.conversationId, m);
    return list;
  };

  // ---- Workshop #general
  const rand = prng(20261217);
  const regulars = ['200', '201', '202', '203', '204', '206', '207', '211', '212', '214'];
  const pickAuthor = (ms) => {
    const r = rand();
    if (r < 0.09) return ANNA;
    if (r < 0.18) return BORIS;
    if (r < 0.27) return VERA;
    if (r < 0.3) return GLEB;
    if (r < 0.66) return rand.pick(regulars);
    if (r < 0.9) return String(1001 + Math.floor(rand() * 139));
    if (r < 0.93) return '1999'; // the guest
    if (r < 0.95 && ms < HISTORY_FROM + 40 * 86400000) return '299'; // an account deleted since
    if (r < 0.985) return BOT.id;
    return rand.pick(regulars);
  };
  const general = [];
  const tail = HISTORY_TO - 30 * 60000;
  const step = (tail - HISTORY_FROM) / GENERAL_COUNT;
  let t = HISTORY_FROM;
  const pinAt = new Set([120, 5200, GENERAL_COUNT - 300]);
  for (let i = 0; i < GENERAL_COUNT; i++) {
    t += Math.max(1000, Math.floor(step * (0.2 + 1.6 * rand())));
    if (t > tail - (GENERAL_COUNT - i) * 1000) t = tail - (GENERAL_COUNT - i) * 1000;
    const authorId = pickAuthor(t);
    let content = rand.pick(LINES);
    const fields = {};
    const r = rand();
    if (r < 0.04) content = `<@${rand.pick([ANNA, BORIS, VERA])}> ${content}`;
    else if (r < 0.05) content = `<@&211> ${content}`;
    else if (r < 0.055) content = `${content} ${EMOJI_PARTY}`;
    if (authorId === BOT.id) content = `Build #${1000 + i} ${rand() < 0.8 ? 'passed ✅' : 'failed ❌'}`;
    if (rand() < 0.045) {
      const kinds = attachmentKinds(i);
      fields.attachments = [kinds[i % kinds.length]];
      if (rand() < 0.4) content = '';
    }
    if (general.length > 30 && rand() < 0.07) fields.replyTo = preview(general[general.length - 1 - Math.floor(rand() * 30)]);
    if (rand() < 0.01) fields.forwardedFrom = { userId: '205', name: 'Grace' };
    if (rand() < 0.03) fields.editedAt = new Date(t + 60000 + Math.floor(rand() * 600000)).toISOString();
    if (rand() < 0.05) {
      fields.reactions = [reacted('👍', 1 + Math.floor(rand() * 5), i)];
      if (rand() < 0.5) fields.reactions.push(reacted(EMOJI_SHIP, 1 + Math.floor(rand() * 3), i + 3));
    }
    if (pinAt.has(i)) fields.pinned = true;
    if (i % 2500 === 7) fields.color = rand.pick(['red', 'green', 'blue', 'gold']);
    if (!content && !fields.attachments) content = 'ok';
    general.push(message(GENERAL, authorId, t, { content, mentions: mentionsOf(content), ...fields }));
  }
  // A webhook's message, and every kind of attachment once near the end (where a reader lands first).
  const hookMsg = message(GENERAL, HOOK.id, tail, { content: 'Version 2.4 is out: https://example.org/releases/2.4', webhook: { id: 'wh-releases', name: 'Releases' } });
  const showcase = attachmentKinds(GENERAL_COUNT).map((a, k) =>
    message(GENERAL, rand.pick([ANNA, BORIS, VERA, '200']), tail + (k + 1) * 60000, {
      content: k === 0 ? 'Everything we have, as attachments:' : '',
      // The first one is an album of six pictures of several sizes.
      attachments: k === 0 ? [{ ...a, url: signedSeed(a.url.split('/').pop()) }, ...albumShots()]
        : a.type === 'video/mp4' && !a.round ? [{ ...a, url: signedSeed(a.url.split('/').pop()) }]
        // The GIF also comes as a video, as the server makes one of every GIF it stores.
        : a.gif ? [{ ...a, videoUrl: a.url.replace(/\.gif$/, '.mp4') }] : [a],
    }),
  );
  const closing = [
    message(GENERAL, BORIS, HISTORY_TO + 20 * 60000, { content: `<@${ANNA}> can you check the pinned rules? <@&211> too.`, mentions: mentionsOf(`<@${ANNA}> <@&211>`) }),
    message(GENERAL, ANNA, HISTORY_TO + 20 * 60000 + 20000, { content: 'Bring a friend: talemo://invite/WORKSHOP and a new place talemo://invite/JOINME (talemo://invite/GONE1 expired)' }),
    message(GENERAL, VERA, HISTORY_TO + 20 * 60000 + 30000, { content: `New here? Say hi to talemo://u/${BORIS}` }),
    message(GENERAL, BORIS, HISTORY_TO + 20 * 60000 + 40000, { content: 'Stand-up is on talemo://c/StandUp7 · last retro was talemo://c/RetroRm2' }),
    message(GENERAL, VERA, HISTORY_TO + 21 * 60000, { content: `Reactions test ${EMOJI_PARTY}`, reactions: [reacted(EMOJI_PARTY, 3, 0), reacted('❤️', 2, 3)] }),
  ];
  // Links with their embeds, built offline from the demo pages that the backend serves under
  // "/demo/pages/" (the links name this backend's own port, 8787 when it listens on a port chosen by the
  // system; the pictures are paths on any port).
  const demo = `http://127.0.0.1:${port || 8787}`;
  const { demoEmbed, offlineEmbed } = require('./link_unfurl');
  const linked = [
    [ANNA, `Start here: ${demo}/demo/pages/handbook`, [demoEmbed('handbook', `${demo}/demo/pages/handbook`)]],
    [BORIS, `Notes for 2.4 are up ${demo}/demo/pages/release-notes`, [demoEmbed('release-notes', `${demo}/demo/pages/release-notes`)]],
    [VERA, 'This talk is worth it https://www.youtube.com/watch?v=aqz-KE-bpKQ&t=75', [offlineEmbed('https://www.youtube.com/watch?v=aqz-KE-bpKQ&t=75', null)]],
    ['200', `${demo}/api/media/objects/seed/shot-2-800x500.png`, [{ kind: 'image', url: `${demo}/api/media/objects/seed/shot-2-800x500.png`, imageUrl: '/api/media/objects/seed/shot-2-800x500.png', imageWidth: 800, imageHeight: 500 }]],
  ].map(([authorId, content, embeds], k) => message(GENERAL, authorId, HISTORY_TO + (5 + k) * 60000, { content, embeds: embeds.filter(Boolean) }));
  add([...general, hookMsg, ...showcase, ...linked, ...closing]);

  // ---- a few messages under #welcome's topic, the unread channels of the servers model
  const few = (conversationId, from, lines) =>
    add(lines.map(([authorId, content], k) => message(conversationId, authorId, from + k * 7 * 60000, { content, mentions: mentionsOf(content) })));
  few(WELCOME, Date.parse('2026-11-02T09:00:00.000Z'), [
    [ANNA, 'Welcome to the **Workshop**! Read #rules first.'],
    [BORIS, 'Ask in #general, we are friendly.'],
    [VERA, 'Book club meets on Fridays.'],
    ['200', 'Glad to be here!'],
  ]);
  // The chat of the Hangout voice channel, beside its call view.
  few('conv-236', Date.parse('2026-12-17T08:10:00.000Z'), [
    ['200', 'Sharing my screen, shout if it lags.'],
    ['201', 'Camera is on, mic muted for now.'],
    [BORIS, 'Joining in a minute.'],
  ]);
  const chatter = (conversationId, from, count, authors, mentionLast) =>
    few(conversationId, from, Array.from({ length: count }, (_, k) => {
      const authorId = authors[k % authors.length];
      const mention = mentionLast.find((x) => x.at === count - k);
      return [authorId, mention ? `<@${mention.user}> ${LINES[k % LINES.length]}` : LINES[(k * 7) % LINES.length]];
    }));
  chatter(OFF_TOPIC, Date.parse('2026-12-16T10:00:00.000Z'), 30, ['200', '201', BORIS, '206'], []);
  add(require('./expressions').showcaseMessages(message, OFF_TOPIC, [VERA, BORIS], Date.parse('2026-12-16T16:00:00.000Z')));
  chatter('conv-320-1', Date.parse('2026-12-16T08:00:00.000Z'), 24, [VERA, BORIS], [{ at: 10, user: ANNA }, { at: 6, user: ANNA }, { at: 2, user: ANNA }]);
  chatter('conv-300-1', Date.parse('2026-12-16T12:00:00.000Z'), 12, [ANNA, '200', '201'], [{ at: 4, user: VERA }, { at: 1, user: VERA }]);
  chatter('conv-330-1', Date.parse('2026-12-15T18:00:00.000Z'), 9, [VERA, '211'], []);

  // ---- direct chats: a history that ends in the message the chat list shows
  const seen = new Set();
  const chats = [];
  for (const [uid, a] of Object.entries(seededSocial().accounts)) {
    for (const c of a.chats) {
      if (seen.has(c.conversationId) || !c.lastMessageId) continue;
      seen.add(c.conversationId);
      chats.push({ ...c, owner: uid });
    }
  }
  const dmRand = prng(17);
  for (const c of chats) {
    const last = Date.parse(c.lastMessageAt);
    const pair = [c.owner, c.peerId];
    const count = c.conversationId.startsWith('dm-service') ? 3 : c.conversationId === 'dm-anna-boris' ? 400 : 20 + Math.floor(dmRand() * 60);
    const list = [];
    for (let k = count; k >= 1; k--) {
      const ms = last - k * (20 + Math.floor(dmRand() * 200)) * 60000;
      const authorId = c.conversationId.startsWith('dm-service') ? '1' : dmRand.pick(pair);
      const fields = { content: c.conversationId.startsWith('dm-service') ? ['Your account is ready.', 'Tip: press Ctrl+K to search.', 'New: message colours.'][k % 3] : dmRand.pick(LINES) };
      if (k % 17 === 0) fields.attachments = [attachmentKinds(k)[k % 9]];
      list.push({ ...message(c.conversationId, authorId, ms, fields), at: ms });
    }
    // Calls in the chat with Bob (a missed one of his, an ended one of Anna's) and a sign-in notice in the
    // service chat, so that these rows can be seen and tried.
    if (c.conversationId === 'dm-anna-bob') {
      const missedAt = last - 95 * 60000 + 17000;
      const endedAt = last - 70 * 60000 + 23000;
      list.push({ ...message(c.conversationId, c.peerId, missedAt, { kind: 1, content: 'missed' }), at: missedAt });
      list.push({ ...message(c.conversationId, c.owner, endedAt, { kind: 1, content: 'duration:754' }), at: endedAt });
    }
    if (c.conversationId.startsWith('dm-service')) {
      const noticeAt = last - 40 * 60000 + 29000;
      const notice = {
        type: 'login',
        sessionId: `seed-session-${c.owner}`,
        userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36',
        ip: '203.0.113.24',
        place: 'Warsaw, Poland',
        at: new Date(noticeAt).toISOString(),
      };
      list.push({ ...message(c.conversationId, '1', noticeAt, { kind: 2, content: '', notice }), at: noticeAt });
    }
    list.sort((x, y) => x.at - y.at);
    for (const m of list) delete m.at;
    const kind = c.lastMessageKind || 'text';
    const lastFields = { content: c.lastMessage || '' };
    if (kind === 'photo') lastFields.attachments = [attachmentKinds(1)[0]];
    if (!lastFields.content && !lastFields.attachments) lastFields.content = '…';
    const expected = lastMessageIdAt(c.lastMessageAt, c.conversationId);
    used.add(expected);
    list.push(message(c.conversationId, c.lastMessageAuthorId || c.peerId, last, lastFields, expected));
    add(list);
  }

  // ---- read cursors: the newest everywhere, behind it where the world has unread messages
  const newest = (cid) => {
    const all = store.all(cid);
    return all.length ? all[all.length - 1].id : null;
  };
  const behind = (cid, n) => {
    const all = store.all(cid);
    return all.length > n ? all[all.length - 1 - n].id : null;
  };
  const members = { [ANNA]: [], [BORIS]: [], [VERA]: [] };
  for (const cid of [GENERAL, OFF_TOPIC, WELCOME, 'conv-320-1', 'conv-300-1', 'conv-330-1']) for (const uid of Object.keys(members)) members[uid].push(cid);
  for (const c of chats) for (const uid of [c.owner, c.peerId]) if (members[uid]) members[uid].push(c.conversationId);
  for (const [uid, cids] of Object.entries(members)) for (const cid of new Set(cids)) store.setReadCursor(uid, cid, newest(cid));
  store.setReadCursor(ANNA, OFF_TOPIC, behind(OFF_TOPIC, 4));
  store.setReadCursor(ANNA, 'conv-320-1', behind('conv-320-1', 12));
  store.setReadCursor(BORIS, GENERAL, behind(GENERAL, 7));
  store.setReadCursor(BORIS, 'conv-330-1', behind('conv-330-1', 2));
  store.setReadCursor(VERA, 'conv-300-1', behind('conv-300-1', 5));
  store.setReadCursor(ANNA, 'dm-anna-vera', behind('dm-anna-vera', 3));
  store.setReadCursor(BORIS, 'dm-anna-boris', behind('dm-anna-boris', 2));
}

// The pictures the seeded attachments point at ("/api/media/objects/seed/photo-N.png" and the previews).
const seedPictures = new Map();
function seedPicture(name) {
  const shot = /^shot-(\d+)-(\d+)x(\d+)\.png$/.exec(name);
  if (shot) {
    const [n, w, h] = [Number(shot[1]), Math.min(2400, Number(shot[2])), Math.min(2400, Number(shot[3]))];
    if (!seedPictures.has(name)) {
      const hue = [[88, 101, 242], [59, 165, 92], [250, 166, 26], [235, 69, 158], [40, 180, 200], [200, 90, 60]][n % 6];
      seedPictures.set(name, encodePng(w, (x, y) => {
        const ring = Math.hypot(x - w / 2, y - h / 2) % 120 < 60 ? 36 : 0;
        return [hue[0] * (0.6 + (0.4 * x) / w) + ring, hue[1] * (0.6 + (0.4 * y) / h) + ring, hue[2] + ring];
      }, 3, h));
    }
    return seedPictures.get(name);
  }
  const m = /^photo-(\d+)\.png$|^dance-(\d+)\.gif$/.exec(name);
  if (!m) return null;
  if (!seedPictures.has(name)) {
    const n = Number(m[1] || m[2] || 0);
    const hue = [[88, 101, 242], [59, 165, 92], [250, 166, 26], [235, 69, 158]][n % 4];
    seedPictures.set(name, encodePng(240, (x, y) => {
      const band = ((x + y + n * 20) >> 5) % 2 ? 40 : 0;
      return [hue[0] + band, hue[1] + band, hue[2] + band];
    }));
  }
  return seedPictures.get(name);
}

// `--bot`: Build Bot posts into #off-topic every ~20 s, and Vera keeps typing in her chat with Anna (Boris and
// Vera writing to Anna are lib/dm_bot.js).
function startBot(state, send) {
  const rand = prng(99);
  let n = 0;
  const post = () => {
    n += 1;
    const m = send.compose(OFF_TOPIC, BOT.id, { content: `Build #${5000 + n} ${rand() < 0.8 ? 'passed ✅' : 'failed ❌'}` });
    m.author = BOT;
    send.publish(m, null);
    timer = setTimeout(post, 15000 + Math.floor(rand() * 10000));
    timer.unref();
  };
  let timer = setTimeout(post, 20000);
  timer.unref();
  setInterval(() => {
    state.messages.push('dm-anna-vera', 'typing:start', { conversationId: 'dm-anna-vera', userId: VERA, kind: 'text' });
  }, 5000).unref();
}

module.exports = { seedMessages, seedPicture, startBot, GENERAL, LINES };
