'use strict';
// Remote terminals of the development backend: "control:term:open", "input", "resize", "close" and the
// events "control:term:output" and "control:term:exit". "This computer" runs a real shell (real_shell.js:
// a sandboxed bash in a folder of its own) when the backend runs the demo world on loopback and was not
// started with --no-real-shell. Every other machine, and This computer otherwise, answers with a scripted
// shell that edits one line at a time and knows a few commands (`echo` with $((a op b)), `ls`, `pwd`,
// `whoami`, `colors`, `flood N`, `clear`, `exit N`, `help`); anything typed to it stays inside this program.
//
// Refusals of an open: "machine_offline", "machine_agent_old" (agents before 1.3.0),
// "machine_terminal_forbidden" (neither "manage_control" in the server nor the terminal right of a control
// the machine is lent to), "Too many terminal sessions" past 3 open per user, and a scripted
// "machine_no_answer". A session belongs to the socket that opened it and ends with it. Output goes out in
// Base64 pieces of at most 16 KiB, and the shell waits while its socket has more than 1 MiB queued.
//
// Test control under "/__test/term/": GET sessions (each with the input it received), POST output
// ({ sessionId?, data (Base64) | text }), exit ({ sessionId?, code?, reason? }), refuse ({ error }: the
// next open fails so).

const { readJson, sendJson } = require('./http_util');
const { realShellsOf } = require('./real_shell');

const PIECE = 16 * 1024;
const QUEUE_LIMIT = 1024 * 1024;
const KEEP_ENDED = 16; // ended sessions the test control still shows
const KEEP_PASTES = 16; // input pieces of pastes into a real shell the test control still shows
const PER_USER = 3;
const OLD_AGENT = [1, 3, 0];

const fail = (code) => new Error(`control:term:open: ${code}`);

function versionBelow(version, floor) {
  const parts = String(version || '0').split('.').map((x) => Number(x) || 0);
  for (let i = 0; i < floor.length; i++) {
    if ((parts[i] || 0) !== floor[i]) return (parts[i] || 0) < floor[i];
  }
  return false;
}

// $((6*7)) and its kin, whole numbers only.
function expand(text) {
  return text.replace(/\$\(\(\s*(-?\d+)\s*([-+*/%])\s*(-?\d+)\s*\)\)/g, (all, a, op, b) => {
    const x = Number(a);
    const y = Number(b);
    switch (op) {
      case '+': return String(x + y);
      case '-': return String(x - y);
      case '*': return String(x * y);
      case '/': return y === 0 ? all : String(Math.trunc(x / y));
      default: return y === 0 ? all : String(x % y);
    }
  });
}

function colorsPattern() {
  const rows = [];
  for (const base of [30, 90]) {
    let line = '';
    for (let i = 0; i < 8; i++) line += `\x1b[${base + i}m colour${base === 30 ? i : i + 8} \x1b[0m`;
    rows.push(line);
  }
  let blocks = '';
  for (let i = 0; i < 8; i++) blocks += `\x1b[${40 + i}m    \x1b[0m`;
  rows.push(blocks);
  blocks = '';
  for (let i = 0; i < 8; i++) blocks += `\x1b[${100 + i}m    \x1b[0m`;
  rows.push(blocks);
  rows.push('\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m \x1b[7mreverse\x1b[0m 中文 ✓');
  return rows.join('\r\n') + '\r\n';
}

// Who may reach a machine's shell: "manage_control" in its server, or the 'edit' level on a control the
// machine is lent to; the machine online and its agent new enough. Gives the refusal's code, or null. The
// terminal and the scenarios' shell node both go by it.
function machineOf(state, agentId) {
  const store = state.machines && state.machines.store();
  if (!store) return null;
  for (const [serverId, list] of store.servers) {
    const m = list.get(String(agentId));
    if (m) return { serverId, machine: m };
  }
  return null;
}
function mayOpen(state, serverId, machine, uid) {
  const world = state.serversModel && state.serversModel.world();
  const server = world && world.servers.get(String(serverId));
  if (!server) return !state.options.seed;
  if (uid == null) return false;
  if (state.serversModel.rightsOf(server, uid).has('manage_control')) return true;
  const controls = server.channels.filter((c) => c.type === 'control').map((c) => c.id);
  const lent = Array.isArray(machine.controls) ? controls.filter((id) => machine.controls.includes(id)) : controls;
  return lent.some((id) => state.controlWorld && state.controlWorld.levelOf(id, uid) === 'edit');
}
function shellRefusal(state, agentId, uid) {
  const found = machineOf(state, agentId);
  if (!found) return 'machine_not_found';
  if (!mayOpen(state, found.serverId, found.machine, uid)) return 'machine_terminal_forbidden';
  if (!found.machine.online) return 'machine_offline';
  if (versionBelow(found.machine.version, OLD_AGENT)) return 'machine_agent_old';
  return null;
}

function registerMachineTerminal(router, state, gateway) {
  const sessions = new Map(); // sessionId -> session
  let seq = 0;
  let refuseNext = null;
  const realShells = realShellsOf(state);

  const meOf = (socket) => (state.serversModel ? state.serversModel.meOf(socket) : '100');
  function send(s, text) {
    if (s.closed) return;
    const bytes = Buffer.isBuffer(text) ? text : Buffer.from(text, 'utf8');
    for (let at = 0; at < bytes.length; at += PIECE) {
      s.socket.emit('control:term:output', { sessionId: s.id, data: bytes.subarray(at, at + PIECE).toString('base64') });
    }
  }
  const queued = (s) => {
    const buf = s.socket.conn && s.socket.conn.writeBuffer;
    if (!buf) return 0;
    let n = 0;
    for (const p of buf) n += typeof p.data === 'string' ? p.data.length : 0;
    return n;
  };
  function end(s, reason, code) {
    if (s.closed) return;
    s.closed = true;
    s.exit = { reason, code };
    if (s.real) s.real.kill();
    if (reason !== 'closed') s.socket.emit('control:term:exit', { sessionId: s.id, reason, code });
    // Ended sessions are kept for the test control a while, not for the backend's life.
    const ended = [...sessions.values()].filter((e) => e.closed);
    for (const e of ended.slice(0, Math.max(0, ended.length - KEEP_ENDED))) sessions.delete(e.id);
  }

  const prompt = (s) => `\x1b[32m${s.user}@${s.host}\x1b[0m:\x1b[34m~\x1b[0m$ `;

  function flood(s, lines) {
    let i = 0;
    const step = () => {
      if (s.closed) return;
      if (queued(s) > QUEUE_LIMIT) {
        setTimeout(step, 10);
        return;
      }
      let chunk = '';
      while (i < lines && chunk.length < PIECE) {
        const colour = 31 + (i % 6);
        chunk += `\x1b[${colour}m${String(i + 1).padStart(6, ' ')}\x1b[0m ${'talemo '.repeat(8)}\r\n`;
        i++;
      }
      send(s, chunk);
      if (i < lines) setImmediate(step);
      else send(s, prompt(s));
    };
    step();
  }

  function run(s, line) {
    const words = line.trim().split(/\s+/).filter(Boolean);
    const cmd = words[0] || '';
    const rest = line.trim().slice(cmd.length).trim();
    switch (cmd) {
      case '':
        break;
      case 'echo':
        send(s, `${expand(rest).replace(/^["']|["']$/g, '')}\r\n`);
        break;
      case 'ls':
        send(s, 'notes.txt  logs  \x1b[34mbackups\x1b[0m  start.sh\r\n');
        break;
      case 'pwd':
        send(s, `/home/${s.user}\r\n`);
        break;
      case 'whoami':
        send(s, `${s.user}\r\n`);
        break;
      case 'colors':
        send(s, colorsPattern());
        break;
      case 'clear':
        send(s, '\x1b[H\x1b[2J');
        break;
      case 'help':
        send(s, 'echo, ls, pwd, whoami, colors, flood N, clear, exit N\r\n');
        break;
      case 'flood': {
        const n = Math.max(1, Math.min(200000, Number(words[1]) || 1000));
        flood(s, n);
        return;
      }
      case 'exit': {
        const code = Number.isFinite(Number(words[1])) ? Math.trunc(Number(words[1])) : 0;
        send(s, 'logout\r\n');
        end(s, 'exit', code);
        return;
      }
      default:
        send(s, `${cmd}: command not found\r\n`);
    }
    send(s, prompt(s));
  }

  // The line editor: printable characters echo, DEL rubs out, CR runs the line; escape sequences (arrow
  // keys, the paste markers) are skipped.
  function typed(s, bytes) {
    s.input.push(bytes.toString('base64'));
    let text = bytes.toString('utf8');
    text = text.replace(/\x1b\[[0-9;?]*[ -/]*[@-~]/g, '').replace(/\x1bO./g, '');
    for (const ch of text) {
      if (s.closed) return;
      if (ch === '\r') {
        send(s, '\r\n');
        const line = s.line;
        s.line = '';
        run(s, line);
      } else if (ch === '\x7f' || ch === '\b') {
        if (s.line.length) {
          s.line = [...s.line].slice(0, -1).join('');
          send(s, '\b \b');
        }
      } else if (ch === '\x03') {
        s.line = '';
        send(s, `^C\r\n${prompt(s)}`);
      } else if (ch === '\x04') {
        if (!s.line) end(s, 'exit', 0);
      } else if (ch >= ' ' || ch === '\t') {
        s.line += ch;
        send(s, ch);
      }
    }
  }

  // This computer's real shell: its output goes out as it comes, read no further while the socket is behind.
  async function startReal(s) {
    s.real = await realShells.start({
      cols: s.cols,
      rows: s.rows,
      onOutput: (bytes) => {
        send(s, bytes);
        if (queued(s) > QUEUE_LIMIT && s.real) {
          s.real.pause();
          const wait = () => {
            if (s.closed) return;
            if (queued(s) > QUEUE_LIMIT) setTimeout(wait, 10);
            else s.real.resume();
          };
          setTimeout(wait, 10);
        }
      },
      onExit: (code) => end(s, 'exit', code),
    });
    s.sandboxed = s.real.sandboxed;
    if (s.closed) s.real.kill();
  }

  gateway.handle('control:term:open', async (p, socket) => {
    const agentId = p && p.agentId;
    const found = machineOf(state, agentId);
    if (!found) throw fail('machine_not_found');
    const { machine } = found;
    const uid = meOf(socket);
    if (refuseNext) {
      const code = refuseNext;
      refuseNext = null;
      throw code === 'Too many terminal sessions' ? new Error(code) : fail(code);
    }
    const refusal = shellRefusal(state, agentId, uid);
    if (refusal) throw fail(refusal);
    const mine = [...sessions.values()].filter((s) => !s.closed && s.userId === uid);
    if (mine.length >= PER_USER) throw new Error('Too many terminal sessions');
    const me = state.accounts && state.accounts.users ? state.accounts.users.get(uid) : null;
    const windows = machine.facts && String(machine.facts.os || '').toLowerCase().includes('windows');
    const s = {
      id: `term-${++seq}`,
      agentId: machine.id,
      userId: uid,
      socket,
      user: (me && me.username) || 'talemo',
      host: String((machine.facts && machine.facts.hostname) || machine.name).toLowerCase(),
      shell: windows ? 'powershell' : 'bash',
      cols: Number(p.cols) || 80,
      rows: Number(p.rows) || 24,
      line: '',
      input: [],
      resizes: [],
      closed: false,
      exit: null,
    };
    sessions.set(s.id, s);
    if (realShells && machine.id === 'agent-this' && (await realShells.available())) {
      s.shell = 'bash';
      try {
        await startReal(s);
      } catch (e) {
        end(s, 'closed', null);
        throw fail('machine_no_answer');
      }
      return { sessionId: s.id, name: machine.name, shell: s.shell };
    }
    // The shell starts a moment after the answer, as a real one does.
    setTimeout(() => {
      // Bracketed paste on, as an interactive shell asks for it, then the greeting and the prompt.
      send(s, `\x1b[?2004hA demo shell on ${machine.name}: nothing you type leaves the backend. Type help.\r\n${prompt(s)}`);
    }, 150);
    return { sessionId: s.id, name: machine.name, shell: s.shell };
  });
  gateway.handle('control:term:close', (p) => {
    const s = sessions.get(String(p && p.sessionId));
    if (s) end(s, 'closed', null);
    return {};
  });
  gateway.io.on('connection', (socket) => {
    socket.on('control:term:input', (p) => {
      const s = p && sessions.get(String(p.sessionId));
      if (!s || s.closed || s.socket !== socket || typeof p.data !== 'string') return;
      const bytes = Buffer.from(p.data, 'base64');
      if (s.real) {
        // What is typed into a real shell is not kept (passwords go there); its last pastes are.
        if (bytes.includes('\x1b[200~')) s.pasting = true;
        if (s.pasting) s.input = [...s.input, p.data].slice(-KEEP_PASTES);
        if (bytes.includes('\x1b[201~')) s.pasting = false;
        s.real.write(bytes);
      } else {
        typed(s, bytes);
      }
    });
    socket.on('control:term:resize', (p) => {
      const s = p && sessions.get(String(p.sessionId));
      if (!s || s.closed || s.socket !== socket) return;
      s.cols = Number(p.cols) || s.cols;
      s.rows = Number(p.rows) || s.rows;
      s.resizes.push({ cols: s.cols, rows: s.rows });
      if (s.real) s.real.resize(s.cols, s.rows);
    });
    socket.on('disconnect', () => {
      for (const s of sessions.values()) if (s.socket === socket) end(s, 'closed', null);
    });
  });

  const pick = (id) => {
    if (id) return sessions.get(String(id)) || null;
    const open = [...sessions.values()].filter((s) => !s.closed);
    return open.length ? open[open.length - 1] : null;
  };
  router.add('GET', '/__test/term/sessions', (req, res) => {
    sendJson(res, 200, {
      sessions: [...sessions.values()].map((s) => ({
        sessionId: s.id, agentId: s.agentId, userId: s.userId, cols: s.cols, rows: s.rows,
        resizes: s.resizes, input: s.input, closed: s.closed, exit: s.exit,
        real: Boolean(s.real), sandboxed: Boolean(s.sandboxed), folder: s.real ? s.real.folder : null,
      })),
    });
  });
  const post = (p, fn) =>
    router.add('POST', `/__test/term/${p}`, async (req, res) => {
      try {
        const out = fn(await readJson(req));
        sendJson(res, 200, out === undefined ? { ok: true } : out);
      } catch (e) {
        sendJson(res, 400, { ok: false, error: e.message });
      }
    });
  post('output', (b) => {
    const s = pick(b.sessionId);
    if (!s) throw new Error('no session');
    send(s, typeof b.data === 'string' ? Buffer.from(b.data, 'base64') : String(b.text || ''));
  });
  post('exit', (b) => {
    const s = pick(b.sessionId);
    if (!s) throw new Error('no session');
    end(s, typeof b.reason === 'string' ? b.reason : 'exit', b.code === undefined ? null : b.code);
  });
  post('refuse', (b) => {
    refuseNext = String(b.error || 'machine_no_answer');
  });

  const announce = () => {
    if (state.options.seed) state.features = [...new Set([...(state.features || []), 'controlTerminal'])];
  };
  announce();
  const reset = state.reset;
  state.reset = () => {
    reset();
    announce();
    for (const s of sessions.values()) end(s, 'closed', null);
    sessions.clear();
    refuseNext = null;
  };
}

module.exports = { registerMachineTerminal, shellRefusal, PER_USER };
