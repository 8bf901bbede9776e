'use strict';
// The development model: a deterministic stand-in for a language model, not a language model. It answers
// a chat question with a fixed-form markdown text built from the question, split into small deltas with a
// seeded jitter, and plans agent steps with a small fixed grammar:
//   "send <text> to <name>"          list_dms + list_servers, then send_message to the named DM
//   "create channel <name> on <srv>" list_servers, then create_channel on the named server
//   "who is in voice"                voice_roster
//   "join <channel>"                 list_servers + get_server of each, then join_voice
//   "mute" / "unmute"                set_mic
// Anything else gets a final text without tools. No outside network is reached.

// A seeded generator, so that a question always streams the same way.
const { seeded } = require('./machines');

function hashText(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

// The thought and the answer of a chat question: about 20 KB when the question asks for a long one.
function answerFor(question) {
  const q = String(question || '').trim();
  const long = /\blong\b|длинн/i.test(q);
  // About 240 characters: a second and a half at the usual pace.
  let thought = `The user asks: "${q.slice(0, 120)}". I will answer in a few short parts.`;
  while (thought.length < 240) thought += ' Then I check the parts once more.';
  thought = thought.slice(0, 240);
  const parts = [`**Development model** — a fixed-form answer to: _${q.slice(0, 200)}_`, ''];
  const sections = long ? 42 : 2;
  for (let i = 1; i <= sections; i++) {
    parts.push(`### Part ${i}`);
    parts.push(`- The question has ${q.length} characters and ${q.split(/\s+/).filter(Boolean).length} words.`);
    parts.push(`- This line is number ${i} of a deterministic answer; the same question always streams the same text.`);
    parts.push('');
    parts.push('```text');
    parts.push(`step ${i}: ${q.slice(0, 60)}`);
    parts.push('```');
    parts.push('');
    parts.push(`A paragraph that fills the answer with plain words, so that a long answer reaches its size ${i}.`.repeat(long ? 3 : 1));
    parts.push('');
  }
  return { thought, answer: parts.join('\n') };
}

// The deltas of one answer: the thought inside "<think>" tags (the tags split across deltas), then the
// answer, each delta 1 to 6 characters.
function deltasFor(question) {
  const { thought, answer } = answerFor(question);
  const random = seeded(hashText(String(question || '')));
  const text = `<think>${thought}</think>\n\n${answer}`;
  const out = [];
  let at = 0;
  while (at < text.length) {
    const size = 1 + Math.floor(random() * 6);
    out.push(text.slice(at, at + size));
    at += size;
  }
  return { deltas: out, text, thoughtChars: `<think>${thought}</think>`.length };
}

let callSerial = 0;
const call = (name, args) => ({ id: `call-${++callSerial}`, name, argsJson: JSON.stringify(args) });

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch (e) {
    return null;
  }
}

const lower = (s) => String(s || '').toLowerCase();
const matches = (name, wanted) => lower(name) === lower(wanted) || lower(name).includes(lower(wanted));

// One agent step over the conversation so far: { text, toolCalls }.
function planStep(messages, script) {
  const list = Array.isArray(messages) ? messages : [];
  const userTurns = list.filter((m) => m && m.role === 'user');
  const prompt = String((userTurns[userTurns.length - 1] || {}).content || '').trim();
  // The tool results since the question, by tool name (the last of each).
  const results = {};
  const asked = new Map();
  let stage = 0;
  for (const m of list) {
    if (m && m.role === 'assistant' && Array.isArray(m.toolCalls)) {
      stage += 1;
      for (const c of m.toolCalls) asked.set(c.id, c.name);
    }
    if (m && m.role === 'tool') {
      const name = asked.get(m.toolCallId);
      if (name) results[name] = parseJson(m.content) || { raw: m.content };
    }
  }
  if (script && Array.isArray(script.steps) && script.steps.length > 0) {
    const step = script.steps[Math.min(stage, script.steps.length - 1)];
    return {
      text: step.text === undefined ? null : step.text,
      toolCalls: (step.toolCalls || []).map((c) => call(c.name, c.args || {})),
    };
  }
  let m;
  if ((m = /^send\s+(.+?)\s+to\s+(.+)$/i.exec(prompt))) {
    const [, content, target] = m;
    if (stage === 0) return { text: null, toolCalls: [call('list_dms', {}), call('list_servers', {})] };
    if (stage === 1) {
      const dms = Array.isArray(results.list_dms) ? results.list_dms : [];
      // Any name of the peer: the display name, the user name or the user's nickname.
      const dm = dms.find((d) => [d.name, d.username, d.nickname].some((n) => n && lower(n) === lower(target))) ||
        dms.find((d) => [d.name, d.username, d.nickname].some((n) => n && matches(n, target)));
      if (!dm) return { text: `I could not find a chat with ${target}.`, toolCalls: [] };
      return { text: null, toolCalls: [call('send_message', { conversationId: dm.conversationId, content })] };
    }
    const r = results.send_message || {};
    if (r.ok) return { text: `Done: I sent "${content}" to ${target}.`, toolCalls: [] };
    if (r.denied) return { text: `Okay, I did not send anything to ${target}.`, toolCalls: [] };
    return { text: `The message to ${target} was not sent (${r.error || 'unknown error'}).`, toolCalls: [] };
  }
  if ((m = /^create\s+channel\s+(\S+)\s+on\s+(.+)$/i.exec(prompt))) {
    const [, name, serverName] = m;
    if (stage === 0) return { text: null, toolCalls: [call('list_servers', {})] };
    if (stage === 1) {
      const servers = Array.isArray(results.list_servers) ? results.list_servers : [];
      const server = servers.find((s) => matches(s.name, serverName));
      if (!server) return { text: `I could not find the server ${serverName}.`, toolCalls: [] };
      return { text: null, toolCalls: [call('create_channel', { serverId: server.id, name, type: 'text' })] };
    }
    const r = results.create_channel || {};
    if (r.id) return { text: `Created #${r.name} on ${serverName}.`, toolCalls: [] };
    if (r.denied) return { text: 'Okay, no channel was created.', toolCalls: [] };
    return { text: `The channel was not created (${r.error || 'unknown error'}).`, toolCalls: [] };
  }
  if (/who\s+is\s+in\s+voice/i.test(prompt)) {
    if (stage === 0) return { text: null, toolCalls: [call('voice_roster', {})] };
    const rows = Array.isArray(results.voice_roster) ? results.voice_roster : [];
    if (rows.length === 0) return { text: 'Nobody is in voice right now.', toolCalls: [] };
    const lines = rows.map((r) => `- ${r.channel || r.channelId}: ${(r.participants || []).map((p) => p.name).join(', ')}`);
    return { text: `In voice now:\n${lines.join('\n')}`, toolCalls: [] };
  }
  if ((m = /^join\s+(.+)$/i.exec(prompt))) {
    const wanted = m[1];
    if (stage === 0) return { text: null, toolCalls: [call('list_servers', {})] };
    if (stage === 1) {
      const servers = Array.isArray(results.list_servers) ? results.list_servers : [];
      return { text: null, toolCalls: servers.slice(0, 3).map((s) => call('get_server', { serverId: s.id })) };
    }
    if (stage === 2) {
      let found = null;
      for (const m2 of list) {
        if (!m2 || m2.role !== 'tool') continue;
        const detail = parseJson(m2.content);
        if (!detail || !Array.isArray(detail.channels)) continue;
        const channel = detail.channels.find((c) => c.type === 'voice' && matches(c.name, wanted));
        if (channel && !found) found = channel;
      }
      if (!found) return { text: `I could not find a voice channel called ${wanted}.`, toolCalls: [] };
      return { text: null, toolCalls: [call('join_voice', { channelId: found.id })] };
    }
    const r = results.join_voice || {};
    if (r.ok) return { text: `Joined ${r.channel}.`, toolCalls: [] };
    if (r.denied) return { text: 'Okay, I stayed out of voice.', toolCalls: [] };
    return { text: `Joining failed (${r.error || 'unknown error'}).`, toolCalls: [] };
  }
  if (/^(un)?mute\b/i.test(prompt)) {
    const muted = !/^unmute/i.test(prompt);
    if (stage === 0) return { text: null, toolCalls: [call('set_mic', { muted })] };
    const r = results.set_mic || {};
    if (r.ok) return { text: muted ? 'Your microphone is muted.' : 'Your microphone is on.', toolCalls: [] };
    return { text: 'I left your microphone as it was.', toolCalls: [] };
  }
  return {
    text: `Development model: I understand "send … to …", "create channel … on …", "who is in voice", "join …" and "mute". You asked: ${prompt.slice(0, 200)}`,
    toolCalls: [],
  };
}

module.exports = { deltasFor, answerFor, planStep, seeded, hashText };
