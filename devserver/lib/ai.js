'use strict';
// The AI assistant of the development backend: each user's chats with their history, the consent time
// (pushed to the user's other sockets), the agent's logged turns and the day's usage, kept with --state.
// Answers come from the development model (lib/ai_dev_model.js), a deterministic stand-in that is not a
// language model: "ai:send" acknowledges, then streams "ai:delta" at about 40 tokens a second, then
// "ai:message", "ai:usage" and "ai:chat"; "ai:stop" ends the answer as stopped; "ai:agent:step" plans with
// the model's small grammar. A model of the user's own provider is never answered by the development model:
// the provider is called at its base URL (an address on this machine included) in its dialect, and a provider
// that does not answer is an "ai:error" with the code "provider" (its "test" a refusal that says why).
//
// Test knobs under "/__test/ai/": POST pace {tokensPerSecond}, earlyDelta {on}, nextError {code, message},
// limits {dayTokensLimit, dayImagesLimit, dayTokensUsed}, tooMany {times}, stepDelay {ms}, plan {steps},
// consent {userId, granted}; GET state.

const { ANNA } = require('./demo_world');
const { sendJson, readJson } = require('./http_util');
const { deltasFor, planStep } = require('./ai_dev_model');
const { encodePng } = require('./pictures');

// Images a user may have drawn a day.
const DAY_IMAGES = 5;
const DIALECTS = ['openai', 'anthropic'];
// How long a user's own provider may take to answer.
const PROVIDER_WAIT_MS = 60000;

// Asks the user's own provider `entry` for the next answer of `messages` ([{role, content}]) from its model
// `model`, at its base URL in its dialect: the answer's text, or a failure whose message says what went wrong.
async function askProvider(entry, model, messages, waitMs = PROVIDER_WAIT_MS) {
  const base = String(entry.baseUrl || '').trim().replace(/\/+$/, '');
  let url;
  try {
    url = new URL(base);
  } catch (e) {
    throw new Error(`provider: ${entry.name} has no usable base URL`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error(`provider: ${entry.name} has no http or https base URL`);
  const anthropic = entry.dialect === 'anthropic';
  const headers = { 'content-type': 'application/json' };
  if (anthropic) {
    headers['anthropic-version'] = '2023-06-01';
    if (entry.key) headers['x-api-key'] = entry.key;
  } else if (entry.key) {
    headers.authorization = `Bearer ${entry.key}`;
  }
  const body = anthropic
    ? { model, max_tokens: 1024, messages }
    : { model, messages, stream: false };
  let response;
  try {
    response = await fetch(`${base}${anthropic ? '/messages' : '/chat/completions'}`, {
      method: 'POST', headers, body: JSON.stringify(body), redirect: 'error', signal: AbortSignal.timeout(waitMs),
    });
  } catch (e) {
    const why = e && e.name === 'TimeoutError' ? 'no answer in time' : (e && e.cause && e.cause.code) || 'not reachable';
    throw new Error(`provider: ${entry.name} at ${url.host}: ${why}`);
  }
  let answer = null;
  try {
    answer = await response.json();
  } catch (e) {
    answer = null;
  }
  if (!response.ok) throw new Error(`provider: ${entry.name} answered ${response.status}`);
  const text = anthropic
    ? answer && Array.isArray(answer.content) && answer.content.filter((c) => c && c.type === 'text').map((c) => c.text).join('')
    : answer && Array.isArray(answer.choices) && answer.choices[0] && answer.choices[0].message && answer.choices[0].message.content;
  if (typeof text !== 'string') throw new Error(`provider: ${entry.name} sent no answer text`);
  return text;
}

// A text cut into the pieces an answer streams in: words with the space after them.
function deltasOfText(text) {
  const pieces = text.match(/\S+\s*|\s+/g);
  return pieces && pieces.length ? pieces : [''];
}

// A generated picture: a 256 px square with a diagonal gradient in colours taken from the prompt.
function promptPng(prompt) {
  let h = 2166136261;
  for (const ch of String(prompt)) h = Math.imul(h ^ ch.codePointAt(0), 16777619) >>> 0;
  const from = [h & 255, (h >>> 8) & 255, (h >>> 16) & 255];
  const to = [255 - from[1], 255 - from[2], 255 - from[0]];
  const side = 256;
  return encodePng(side, (x, y) => {
    const t = (x + y) / (2 * side);
    return [0, 1, 2].map((i) => Math.round(from[i] + (to[i] - from[i]) * t));
  });
}

// anna's demo chats: over today, yesterday and earlier weeks; one untitled, a long answer, an image, a
// stopped answer and a timed thought.
function seedChats(u, nextId) {
  const day = 86400000;
  const at = (ms) => new Date(Date.now() - ms).toISOString();
  const long = Array.from({ length: 130 }, (_, i) =>
    `## Section ${i + 1}\n\nThe development model writes this paragraph ${i + 1} to make a long answer: ` +
    'it has **bold**, `code` and a [link](https://example.org) in it, and then some more words.\n',
  ).join('\n');
  const chats = [
    ['Trip to the mountains', 2 * 3600e3, 'Plan a weekend in the mountains', 'Pack warm clothes, check the weather and book the hut early.'],
    ['', 3 * 3600e3, 'hello', 'Hello! How can I help?'],
    ['Long answer', 5 * 3600e3, 'Write a long text', long],
    ['Sunset picture', day + 3600e3, 'draw a sunset', null],
    ['Stopped answer', day + 2 * 3600e3, 'Count to a thousand', 'One, two, three, four'],
    ['Thinking it over', day + 5 * 3600e3, 'Why is the sky blue?', '<think>Light scatters; shorter waves scatter more.</think>Because air scatters blue light more than red.'],
    ['Recipe ideas', 3 * day, 'What can I cook with rice?', 'Fried rice, risotto or rice pudding.'],
    ['Work notes', 5 * day, 'Summarise my week', 'You shipped two features and fixed a bug.'],
    ['Book list', 9 * day, 'Suggest three books', '1. Dune\n2. Solaris\n3. The Hobbit'],
    ['Garden', 15 * day, 'When do I plant tomatoes?', 'After the last frost, in late spring.'],
    ['Old questions', 22 * day, 'What is a monad?', 'A way to chain computations with context.'],
    ['First chat', 40 * day, 'Hi', 'Hi! Ask me anything.'],
  ];
  for (const [title, ago, question, answer] of chats) {
    const id = nextId();
    const when = at(ago);
    u.chats.push({ id, title, model: 'dev-chat', createdAt: when, updatedAt: when });
    const list = (u.messages[id] = []);
    list.push({ id: nextId(), chatId: id, role: 'user', content: question, createdAt: when });
    if (answer === null) {
      list.push({ id: nextId(), chatId: id, role: 'assistant', content: '', model: 'dev-image', imageUrl: '/api/media/ai/seed.png', createdAt: when });
    } else {
      const stopped = title === 'Stopped answer';
      list.push({
        id: nextId(), chatId: id, role: 'assistant', content: answer, model: 'dev-chat', createdAt: when, stopped,
        tokensIn: Math.ceil(question.length / 4), tokensOut: Math.ceil(answer.length / 4),
      });
    }
  }
  u.providers = [{ id: 'p-local', name: 'Local lab', dialect: 'openai', baseUrl: 'http://127.0.0.1:11434/v1', models: ['llama3.1'], key: 'seed-key' }];
  u.usage = { day: new Date().toISOString().slice(0, 10), tokens: 12500, images: 0 };
}

const MODELS = [
  { id: 'dev-agent', label: 'Dev agent', providerId: 'dev', providerName: 'Development model', tools: true, multiplier: 2 },
  { id: 'dev-chat', label: 'Dev chat', providerId: 'dev', providerName: 'Development model', multiplier: 0 },
  { id: 'dev-image', label: 'Dev image', providerId: 'dev', providerName: 'Development model', imageGen: true },
];

// The tokens a use of the model counts against the day: its multiplier times the tokens (a free model, ×0,
// counts none; a model without a multiplier counts them once).
function chargedTokens(modelId, tokens) {
  const model = MODELS.find((m) => m.id === modelId);
  const multiplier = model && Number.isInteger(model.multiplier) ? model.multiplier : 1;
  return tokens * multiplier;
}

function registerAi(router, state, gateway) {
  const fresh = () => {
    const consent = {};
    // anna agreed long ago; every other demo user is asked first.
    if (state.options.seed) consent[ANNA] = '2026-11-01T10:00:00.000Z';
    const made = { users: {}, consent, serial: 1000 };
    if (state.options.seed) {
      made.users[ANNA] = { chats: [], messages: {}, usage: { day: '', tokens: 0, images: 0 }, providers: [] };
      seedChats(made.users[ANNA], () => String(++made.serial));
    }
    return made;
  };
  let world = fresh();
  const knobs = () => ({ tokensPerSecond: 40, earlyDelta: false, nextError: null, limits: {}, tooMany: 0, stepDelayMs: 0, plan: null });
  let test = knobs();
  const streams = new Map(); // message id -> { timer, chatId, userId, text, done }
  if (state.persist) {
    state.persist.section('ai', () => world, (saved) => {
      if (saved && saved.users && saved.consent) world = saved;
    });
  }
  const reset = state.reset;
  state.reset = () => {
    reset();
    for (const s of streams.values()) clearTimeout(s.timer);
    streams.clear();
    world = fresh();
    test = knobs();
  };

  const meOf = (socket) => (state.accountOf && state.accountOf(socket)) || '';
  const userOf = (id) => {
    if (!world.users[id]) world.users[id] = { chats: [], messages: {}, usage: { day: '', tokens: 0, images: 0 }, providers: [] };
    if (!world.users[id].providers) world.users[id].providers = [];
    return world.users[id];
  };
  const toUser = (id, event, data, except) => gateway.pushWhere((s) => meOf(s) === id && s !== except, event, data);
  const nextId = () => String(++world.serial);
  const now = () => new Date().toISOString();
  const usageOf = (u) => {
    const day = now().slice(0, 10);
    if (u.usage.day !== day) u.usage = { day, tokens: 0, images: 0 };
    const limits = test.limits || {};
    return {
      dayTokensUsed: u.usage.tokens + (limits.dayTokensUsed || 0),
      dayTokensLimit: limits.dayTokensLimit === undefined ? 100000 : limits.dayTokensLimit,
      dayImagesUsed: u.usage.images,
      dayImagesLimit: limits.dayImagesLimit === undefined ? 10 : limits.dayImagesLimit,
    };
  };
  const chatOf = (u, chatId) => {
    const chat = u.chats.find((c) => c.id === chatId);
    if (!chat) throw new Error('chat not found');
    return chat;
  };
  const str = (v, name) => {
    if (typeof v !== 'string' || v === '') throw new Error(`${name} is required`);
    return v;
  };
  const touch = (u, chat, at) => {
    chat.updatedAt = at;
    u.chats.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
  };
  const store = (u, message) => {
    const list = u.messages[message.chatId] || (u.messages[message.chatId] = []);
    list.push(message);
    return message;
  };
  const consentOf = (id) => world.consent[id] || null;
  const requireConsent = (id) => {
    if (!consentOf(id)) throw new Error('AI consent required');
  };
  const takeError = () => {
    const e = test.nextError;
    test.nextError = null;
    return e;
  };

  gateway.handle('ai:models', (p, socket) => [...MODELS, ...providerModels(userOf(meOf(socket)))]);
  // The user's own providers: the key is kept here and never sent back; the client learns only hasKey.
  const shownProvider = (p) => ({ id: p.id, name: p.name, dialect: p.dialect, baseUrl: p.baseUrl, models: p.models, hasKey: !!p.key });
  const providerModels = (u) =>
    u.providers.flatMap((p) => p.models.map((m) => ({ id: `${p.id}:${m}`, label: m, providerId: p.id, providerName: p.name, byok: true })));
  gateway.handle('ai:provider:list', (p, socket) => userOf(meOf(socket)).providers.map(shownProvider));
  gateway.handle('ai:provider:set', (p, socket) => {
    const u = userOf(meOf(socket));
    const name = str(p && p.name, 'name');
    const baseUrl = str(p && p.baseUrl, 'baseUrl');
    if (!/^https?:\/\/[^/\s]+/.test(baseUrl)) throw new Error('baseUrl must be an http or https address');
    const dialect = DIALECTS.includes(p.dialect) ? p.dialect : 'openai';
    const models = Array.isArray(p.models) ? p.models.filter((m) => typeof m === 'string' && m.trim()).map((m) => m.trim()) : [];
    let entry = typeof p.id === 'string' ? u.providers.find((x) => x.id === p.id) : null;
    if (typeof p.id === 'string' && !entry) throw new Error('provider not found');
    if (!entry) {
      entry = { id: `p-${nextId()}`, key: '' };
      u.providers.push(entry);
    }
    Object.assign(entry, { name, baseUrl, dialect, models });
    if (typeof p.apiKey === 'string' && p.apiKey !== '') entry.key = p.apiKey;
    return shownProvider(entry);
  });
  gateway.handle('ai:provider:delete', (p, socket) => {
    const u = userOf(meOf(socket));
    const id = str(p && p.id, 'id');
    const before = u.providers.length;
    u.providers = u.providers.filter((x) => x.id !== id);
    if (u.providers.length === before) throw new Error('provider not found');
    return { ok: true };
  });
  // The provider's own answer to "ping" and how long it took; one that does not answer is refused.
  gateway.handle('ai:provider:test', async (p, socket) => {
    const u = userOf(meOf(socket));
    const entry = u.providers.find((x) => x.id === (p && p.id));
    if (!entry) throw new Error('provider not found');
    if (!entry.models.length) throw new Error(`provider: ${entry.name} has no models`);
    const started = Date.now();
    const reply = await askProvider(entry, entry.models[0], [{ role: 'user', content: 'ping' }], 15000);
    return { latencyMs: Math.max(1, Date.now() - started), reply };
  });
  // The user's provider and model a model id names ("<provider id>:<model>"), or null.
  const ownModelOf = (u, id) => {
    if (typeof id !== 'string') return null;
    const cut = id.indexOf(':');
    if (cut < 0) return null;
    const entry = u.providers.find((x) => x.id === id.slice(0, cut));
    const model = id.slice(cut + 1);
    return entry && entry.models.includes(model) ? { entry, model } : null;
  };
  const knownModel = (u, id) => MODELS.some((m) => m.id === id) || ownModelOf(u, id) !== null;
  router.add('GET', /^\/api\/media\/ai\/([A-Za-z0-9-]+)\.png$/, (req, res) => {
    const name = req.params[0];
    const body = promptPng(name);
    res.writeHead(200, { 'content-type': 'image/png', 'content-length': body.length, 'cache-control': 'max-age=86400' });
    res.end(body);
  });
  gateway.handle('ai:usage:get', (p, socket) => usageOf(userOf(meOf(socket))));
  gateway.handle('ai:consent:get', (p, socket) => ({ consentAt: consentOf(meOf(socket)) }));
  gateway.handle('ai:consent:set', (p, socket) => {
    const me = meOf(socket);
    if (p && p.granted === true) world.consent[me] = now();
    else delete world.consent[me];
    const answer = { consentAt: consentOf(me) };
    toUser(me, 'ai:consent', answer, socket);
    return answer;
  });
  gateway.handle('ai:chats', (p, socket) => userOf(meOf(socket)).chats);
  gateway.handle('ai:history', (p, socket) => {
    const u = userOf(meOf(socket));
    chatOf(u, str(p && p.chatId, 'chatId'));
    return u.messages[p.chatId] || [];
  });
  const createChat = (u, model) => {
    const at = now();
    const chat = { id: nextId(), title: 'New chat', model: model || 'dev-chat', createdAt: at, updatedAt: at };
    u.chats.unshift(chat);
    return chat;
  };
  gateway.handle('ai:chat:create', (p, socket) => {
    const u = userOf(meOf(socket));
    const model = p && typeof p.model === 'string' && knownModel(u, p.model) ? p.model : undefined;
    return createChat(u, model);
  });
  gateway.handle('ai:chat:rename', (p, socket) => {
    const u = userOf(meOf(socket));
    const chat = chatOf(u, str(p && p.chatId, 'chatId'));
    chat.title = String(p.title || '').trim().slice(0, 100) || chat.title;
    return chat;
  });
  gateway.handle('ai:chat:delete', (p, socket, ctx) => {
    const me = meOf(socket);
    const u = userOf(me);
    chatOf(u, str(p && p.chatId, 'chatId'));
    u.chats = u.chats.filter((c) => c.id !== p.chatId);
    delete u.messages[p.chatId];
    ctx.defer(() => toUser(me, 'ai:chat:deleted', { chatId: p.chatId }, socket));
    return { ok: true };
  });

  // Streams one answer: deltas at the set pace, then the stored message, the usage and the chat.
  const stream = (me, u, chat, answerId, question, model, ctx, given) => {
    const { deltas } = given ? { deltas: given } : deltasFor(question);
    const s = { chatId: chat.id, userId: me, text: '', done: false, timer: null };
    streams.set(answerId, s);
    let index = 0;
    const finish = (stopped) => {
      if (s.done) return;
      s.done = true;
      clearTimeout(s.timer);
      streams.delete(answerId);
      const tokensOut = Math.ceil(s.text.length / 4);
      const tokensIn = Math.ceil(question.length / 4);
      const message = store(u, {
        id: answerId, chatId: chat.id, role: 'assistant', content: s.text, model, tokensIn, tokensOut, stopped, createdAt: now(),
      });
      usageOf(u);
      u.usage.tokens += chargedTokens(model, tokensIn + tokensOut);
      touch(u, chat, message.createdAt);
      toUser(me, 'ai:message', message);
      toUser(me, 'ai:usage', usageOf(u));
      toUser(me, 'ai:chat', chat);
    };
    s.stop = () => finish(true);
    const tick = () => {
      if (s.done) return;
      if (index >= deltas.length) {
        finish(false);
        return;
      }
      const delta = deltas[index++];
      s.text += delta;
      toUser(me, 'ai:delta', { chatId: chat.id, messageId: answerId, delta });
      // About 40 tokens a second at 4 characters a token.
      const pace = Math.max(1, Number(test.tokensPerSecond) || 40);
      s.timer = setTimeout(tick, Math.max(1, Math.round((delta.length / 4 / pace) * 1000)));
    };
    if (test.earlyDelta) {
      // The first delta goes out before the acknowledgement.
      tick();
      ctx.defer(() => {
        if (!s.done) s.timer = setTimeout(tick, 10);
      });
    } else {
      ctx.defer(() => {
        s.timer = setTimeout(tick, 10);
      });
    }
  };

  const ask = (p, socket, ctx, image) => {
    const me = meOf(socket);
    requireConsent(me);
    const u = userOf(me);
    const chat = chatOf(u, str(p && p.chatId, 'chatId'));
    const content = str(image ? p.prompt : p.content, image ? 'prompt' : 'content');
    if (image && usageOf(u).dayImagesUsed >= DAY_IMAGES) throw new Error('Daily image limit reached');
    if (content.length > 32000) throw new Error('the question is too long');
    const usage = usageOf(u);
    if (usage.dayTokensLimit !== null && usage.dayTokensUsed >= usage.dayTokensLimit) throw new Error('daily token limit reached');
    const model = typeof p.model === 'string' && knownModel(u, p.model) ? p.model : chat.model;
    const own = image ? null : ownModelOf(u, model);
    const history = own ? (u.messages[chat.id] || []).filter((m) => m.content).map((m) => ({ role: m.role, content: m.content })) : [];
    const userMessage = store(u, { id: nextId(), chatId: chat.id, role: 'user', content, createdAt: now() });
    touch(u, chat, userMessage.createdAt);
    const answerId = nextId();
    const failure = takeError();
    if (!failure && own) {
      // The user's own provider answers; the development model never stands in for it.
      ctx.defer(() => {
        askProvider(own.entry, own.model, [...history, { role: 'user', content }]).then(
          (text) => stream(me, u, chat, answerId, content, model, { defer: (fn) => fn() }, deltasOfText(text)),
          (e) => toUser(me, 'ai:error', { chatId: chat.id, messageId: answerId, code: 'provider', message: e.message }),
        );
      });
    } else if (failure) {
      ctx.defer(() =>
        toUser(me, 'ai:error', { chatId: chat.id, messageId: answerId, code: failure.code || 'internal', message: failure.message || 'development error' }),
      );
    } else if (image) {
      ctx.defer(() => {
        u.usage.images += 1;
        const message = store(u, {
          id: answerId, chatId: chat.id, role: 'assistant', content: '', model: 'dev-image', imageUrl: `/api/media/ai/${answerId}.png`, createdAt: now(),
        });
        toUser(me, 'ai:message', message);
        toUser(me, 'ai:usage', usageOf(u));
      });
    } else {
      stream(me, u, chat, answerId, content, model, ctx);
    }
    return { userMessage, assistantMessageId: answerId };
  };
  gateway.handle('ai:send', (p, socket, ctx) => ask(p, socket, ctx, false));
  gateway.handle('ai:image', (p, socket, ctx) => ask(p, socket, ctx, true));
  gateway.handle('ai:stop', (p, socket) => {
    const me = meOf(socket);
    const chatId = str(p && p.chatId, 'chatId');
    let stopped = false;
    for (const s of [...streams.values()]) {
      if (s.userId === me && s.chatId === chatId) {
        s.stop();
        stopped = true;
      }
    }
    return { stopped };
  });
  gateway.handle('ai:agent:log', (p, socket) => {
    const me = meOf(socket);
    const u = userOf(me);
    const chat = chatOf(u, str(p && p.chatId, 'chatId'));
    const role = p.role === 'assistant' ? 'assistant' : 'user';
    const message = store(u, {
      id: nextId(), chatId: chat.id, role, content: String(p.content || ''), createdAt: now(),
      ...(typeof p.model === 'string' ? { model: p.model } : {}),
      ...(Number.isInteger(p.tokensIn) ? { tokensIn: p.tokensIn } : {}),
      ...(Number.isInteger(p.tokensOut) ? { tokensOut: p.tokensOut } : {}),
    });
    touch(u, chat, message.createdAt);
    return message;
  });
  gateway.handle('ai:agent:step', async (p, socket) => {
    const me = meOf(socket);
    requireConsent(me);
    const model = MODELS.find((m) => m.id === (p && p.model));
    if (!model || !model.tools) throw new Error('provider: this model cannot run tools');
    if (test.tooMany > 0) {
      test.tooMany -= 1;
      throw new Error('Too many requests');
    }
    const failure = takeError();
    if (failure) throw new Error(failure.message || failure.code || 'provider error');
    if (test.stepDelayMs > 0) await new Promise((r) => setTimeout(r, test.stepDelayMs));
    const messages = Array.isArray(p.messages) ? p.messages : [];
    const step = planStep(messages, test.plan);
    const u = userOf(me);
    const tokensIn = Math.ceil(JSON.stringify(messages).length / 4);
    const tokensOut = Math.ceil(JSON.stringify(step).length / 4);
    usageOf(u);
    u.usage.tokens += chargedTokens(model.id, tokensIn + tokensOut);
    toUser(me, 'ai:usage', usageOf(u));
    return { ...(step.text === null ? {} : { text: step.text }), toolCalls: step.toolCalls, tokensIn, tokensOut };
  });

  // ---- test knobs
  const knob = (path, apply) =>
    router.add('POST', `/__test/ai/${path}`, async (req, res) => {
      const b = (await readJson(req)) || {};
      try {
        apply(b);
        sendJson(res, 200, { ok: true });
      } catch (e) {
        sendJson(res, 400, { message: e.message });
      }
    });
  knob('pace', (b) => {
    test.tokensPerSecond = Number(b.tokensPerSecond) || 40;
  });
  knob('earlyDelta', (b) => {
    test.earlyDelta = !!b.on;
  });
  knob('nextError', (b) => {
    test.nextError = { code: String(b.code || 'internal'), message: String(b.message || 'development error') };
  });
  knob('limits', (b) => {
    test.limits = b;
  });
  knob('tooMany', (b) => {
    test.tooMany = Number(b.times) || 1;
  });
  knob('stepDelay', (b) => {
    test.stepDelayMs = Number(b.ms) || 0;
  });
  knob('plan', (b) => {
    test.plan = Array.isArray(b.steps) ? { steps: b.steps } : null;
  });
  knob('consent', (b) => {
    if (typeof b.userId !== 'string') throw new Error('userId is required');
    if (b.granted) world.consent[b.userId] = now();
    else delete world.consent[b.userId];
  });
  router.add('GET', '/__test/ai/state', (req, res) => sendJson(res, 200, { world, knobs: test }));
}

module.exports = { registerAi, MODELS, chargedTokens };
