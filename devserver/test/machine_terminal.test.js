'use strict';
// The terminals of the development backend: This computer's real shell (a pseudo-terminal, its own folder,
// resizes, exit codes, its processes and folder gone with the session), and the scripted shell that the
// other machines and --no-real-shell give. The backend runs as its own process on a free loopback port.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { io } = require('socket.io-client');
const { startBackend } = require('./backend_process');

// A backend with a state file in a folder of its own, so its terminals' folders land there.
// `where` is the folder the state folder goes under (the sandbox hides the temporary folders anyway).
function startTermBackend(extra = [], env = {}, where = os.tmpdir()) {
  const dir = fs.mkdtempSync(path.join(where, 'talemo-term-test-'));
  const { child, port } = startBackend(['--state', path.join(dir, 'state.json'), ...extra], env);
  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null) return resolve();
    child.once('exit', resolve);
    child.stdin.end();
  }).then(() => fs.rmSync(dir, { recursive: true, force: true }));
  return { child, port, dir, stop };
}

async function signIn(base) {
  const res = await fetch(`${base}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'anna@demo.talemo.test', password: 'anna-demo-2026' }),
  });
  assert.ok(res.ok);
  return (await res.json()).accessToken;
}

// Anna's socket; `screen(id)` is everything a session has printed so far, as text.
async function connect(base) {
  const socket = io(base, { auth: { token: await signIn(base) }, transports: ['websocket'], reconnection: false });
  const output = new Map();
  const exits = new Map();
  const waiters = [];
  const wake = () => {
    for (const w of [...waiters]) if (w.ready()) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve();
    }
  };
  socket.on('control:term:output', (p) => {
    output.set(p.sessionId, Buffer.concat([output.get(p.sessionId) || Buffer.alloc(0), Buffer.from(p.data, 'base64')]));
    wake();
  });
  socket.on('control:term:exit', (p) => {
    exits.set(p.sessionId, p);
    wake();
  });
  await new Promise((resolve, reject) => {
    socket.once('gateway:ready', resolve);
    socket.once('connect_error', reject);
  });
  const until = (ready, what) => new Promise((resolve, reject) => {
    if (ready()) return resolve();
    const timer = setTimeout(() => reject(new Error(`waited for ${what}; printed: ${JSON.stringify([...output.values()].map(String))}`)), 20000);
    waiters.push({ ready, resolve: () => { clearTimeout(timer); resolve(); } });
  });
  const screen = (id) => (output.get(id) || Buffer.alloc(0)).toString('utf8');
  const ask = (event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));
  const type = (id, text) => socket.emit('control:term:input', { sessionId: id, data: Buffer.from(text).toString('base64') });
  return { socket, screen, exits, until, ask, type };
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return false;
  }
};

async function sessionsOf(base) {
  return (await (await fetch(`${base}/__test/term/sessions`)).json()).sessions;
}

async function waitFor(check, what) {
  for (let i = 0; i < 400; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`waited for ${what}`);
}

test('This computer runs a real shell in a folder of its own that follows resizes and ends with its code', async (t) => {
  const backend = startTermBackend();
  t.after(backend.stop);
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = await connect(base);
  t.after(() => anna.socket.close());

  const opened = await anna.ask('control:term:open', { agentId: 'agent-this', cols: 90, rows: 20 });
  assert.strictEqual(opened.ok, true, JSON.stringify(opened));
  const id = opened.data.sessionId;
  const [session] = (await sessionsOf(base)).filter((s) => s.sessionId === id);
  if (!session.real) {
    // A backend that runs as root gives a real shell only inside a sandbox bubblewrap can build.
    t.skip('no real shell here: bubblewrap does not run for a root backend');
    return;
  }
  assert.strictEqual(opened.data.shell, 'bash');
  t.diagnostic(`sandboxed: ${session.sandboxed}`);
  assert.ok(session.folder.startsWith(path.join(backend.dir, 'terminals')), session.folder);
  assert.ok(fs.existsSync(path.join(session.folder, 'notes.txt')));

  anna.type(id, 'echo $((6*7)); pwd; echo "$HOME|$TERM|$LANG"; stty size\r');
  await anna.until(() => /[\r\n]42\r\n/.test(anna.screen(id)), '42');
  // What is typed into a real shell is not kept by the backend.
  assert.deepStrictEqual((await sessionsOf(base)).find((s) => s.sessionId === id).input, []);
  await anna.until(() => anna.screen(id).includes('20 90'), 'the first size');
  assert.ok(anna.screen(id).includes(`\r\n${session.folder}\r\n`), anna.screen(id));
  assert.ok(anna.screen(id).includes(`${session.folder}|xterm-256color|C.UTF-8`), anna.screen(id));

  anna.socket.emit('control:term:resize', { sessionId: id, cols: 120, rows: 33 });
  anna.type(id, 'stty size\r');
  await anna.until(() => anna.screen(id).includes('33 120'), 'the new size');

  // The sandbox where bubblewrap runs: the system cannot be written, the shell's folder can.
  if (session.sandboxed) {
    anna.type(id, 'touch /usr/talemo-probe 2>/dev/null || echo read-only-$((1+1)); touch mine && echo wrote-$((2+2))\r');
    await anna.until(() => anna.screen(id).includes('read-only-2') && anna.screen(id).includes('wrote-4'), 'the sandbox');
    // No capabilities, also for a backend that runs as root: the read-only system cannot be mounted again.
    anna.type(id, 'grep CapEff /proc/self/status; mount -o remount,rw / 2>/dev/null || echo no-remount-$((3+3))\r');
    await anna.until(() => /CapEff:\s+0+\r\n/.test(anna.screen(id)) && anna.screen(id).includes('no-remount-6'), 'no capabilities');
  }

  // A job that still holds the terminal does not keep an exited shell open.
  anna.type(id, 'sleep 300 & exit 3\r');
  await anna.until(() => anna.exits.has(id), 'the exit');
  assert.deepStrictEqual(anna.exits.get(id), { sessionId: id, reason: 'exit', code: 3 });
  await waitFor(() => !fs.existsSync(session.folder), 'the folder to go');
});

test("the sandboxed shell sees neither the backend's state nor the other terminals' folders", async (t) => {
  // Beside the tests, where the sandbox's read-only system would show it.
  const backend = startTermBackend([], {}, __dirname);
  t.after(backend.stop);
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = await connect(base);
  t.after(() => anna.socket.close());
  const open = async () => (await anna.ask('control:term:open', { agentId: 'agent-this', cols: 100, rows: 24 })).data.sessionId;
  const id = await open();
  const other = await open();
  const [session, otherSession] = (await sessionsOf(base)).filter((s) => s.sessionId === id || s.sessionId === other);
  if (!session.sandboxed) {
    t.skip('bubblewrap does not run here');
    return;
  }
  fs.writeFileSync(path.join(otherSession.folder, 'theirs.txt'), 'secret of another terminal');
  await waitFor(() => fs.existsSync(path.join(backend.dir, 'state.json')), 'the state file');
  anna.type(id, `cat ${path.join(backend.dir, 'state.json')} ../../state.json || echo no-state-$((1+1))\r`);
  anna.type(id, `cat ${otherSession.folder}/theirs.txt || echo no-other-$((2+2)); ls .. ../..; echo listed-$((3+3))\r`);
  anna.type(id, 'cat /etc/shadow >/dev/null || echo no-shadow-$((4+4)); echo "uid=$(id -u)="\r');
  await anna.until(() => anna.screen(id).includes('no-shadow-8') && /uid=\d+=/.test(anna.screen(id)), 'the tries');
  const screen = anna.screen(id);
  assert.ok(screen.includes('no-state-2'), screen);
  assert.ok(!screen.includes('accounts'), screen);
  assert.ok(screen.includes('no-other-4'), screen);
  assert.ok(!screen.includes('secret of another terminal'), screen);
  assert.ok(!screen.includes('state.json\r\n'), screen);
  // A backend that runs as root gives the shell an unprivileged user.
  if (process.getuid() === 0) assert.notStrictEqual(/uid=(\d+)=/.exec(screen)[1], '0');
});

test('a root backend gives no unsandboxed shell, and one failed sandbox start does not turn the sandbox off', async (t) => {
  if (process.getuid() !== 0) {
    t.skip('the backend does not run as root here');
    return;
  }
  // A stand-in for bubblewrap that fails its first run, as a start that went wrong under load.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'talemo-bwrap-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const bwrap = path.join(dir, 'bwrap');
  fs.writeFileSync(bwrap, `#!/bin/sh\nif [ ! -e ${dir}/tried ]; then : > ${dir}/tried; exit 1; fi\nexec bwrap "$@"\n`, { mode: 0o755 });
  const backend = startTermBackend([], { TALEMO_DEV_BWRAP: bwrap });
  t.after(backend.stop);
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = await connect(base);
  t.after(() => anna.socket.close());

  const first = (await anna.ask('control:term:open', { agentId: 'agent-this', cols: 80, rows: 24 })).data.sessionId;
  await anna.until(() => anna.screen(first).includes('A demo shell on This computer'), 'the scripted shell');
  assert.strictEqual((await sessionsOf(base)).find((s) => s.sessionId === first).real, false);

  const second = (await anna.ask('control:term:open', { agentId: 'agent-this', cols: 80, rows: 24 })).data.sessionId;
  const session = (await sessionsOf(base)).find((s) => s.sessionId === second);
  assert.strictEqual(session.real, true);
  assert.strictEqual(session.sandboxed, true);
  anna.type(second, 'echo $((6*7))\r');
  await anna.until(() => /[\r\n]42\r\n/.test(anna.screen(second)), '42');
});

test('closing a real shell ends what it runs and removes its folder; a dropped socket does too', async (t) => {
  const backend = startTermBackend();
  t.after(backend.stop);
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = await connect(base);
  t.after(() => anna.socket.close());

  const pids = async (id) => {
    anna.type(id, 'sleep 300 & echo "pid=$!="\r');
    await anna.until(() => /pid=\d+=/.test(anna.screen(id)), 'the sleeper');
    return Number(/pid=(\d+)=/.exec(anna.screen(id))[1]);
  };
  const first = (await anna.ask('control:term:open', { agentId: 'agent-this', cols: 80, rows: 24 })).data.sessionId;
  const [one] = (await sessionsOf(base)).filter((s) => s.sessionId === first);
  if (!one.real) {
    t.skip('no real shell here: bubblewrap does not run for a root backend');
    return;
  }
  const sleeper = await pids(first);
  // Inside its own process namespace the number is not this system's: look for the folder then.
  assert.strictEqual((await anna.ask('control:term:close', { sessionId: first })).ok, true);
  await waitFor(() => !fs.existsSync(one.folder), 'the folder to go');
  if (!one.sandboxed) await waitFor(() => !alive(sleeper), 'the sleeper to end');
  assert.ok(!anna.exits.has(first));

  const second = (await anna.ask('control:term:open', { agentId: 'agent-this', cols: 80, rows: 24 })).data.sessionId;
  const [two] = (await sessionsOf(base)).filter((s) => s.sessionId === second);
  await pids(second);
  anna.socket.close();
  await waitFor(async () => (await sessionsOf(base)).find((s) => s.sessionId === second).closed, 'the session to end');
  await waitFor(() => !fs.existsSync(two.folder), 'the folder to go');
});

test('a backend that stops with a live shell leaves no folder behind', async (t) => {
  const backend = startTermBackend();
  t.after(backend.stop);
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = await connect(base);
  const id = (await anna.ask('control:term:open', { agentId: 'agent-this', cols: 80, rows: 24 })).data.sessionId;
  if (!(await sessionsOf(base)).find((s) => s.sessionId === id).real) {
    anna.socket.close();
    t.skip('no real shell here: bubblewrap does not run for a root backend');
    return;
  }
  anna.type(id, 'echo up-$((1+1))\r');
  await anna.until(() => anna.screen(id).includes('up-2'), 'the shell');
  const terminals = path.join(backend.dir, 'terminals');
  assert.strictEqual(fs.readdirSync(terminals).filter((n) => n.startsWith('shell-')).length, 1);
  await new Promise((resolve) => {
    backend.child.once('exit', resolve);
    backend.child.kill('SIGTERM');
  });
  anna.socket.close();
  assert.deepStrictEqual(fs.readdirSync(terminals).filter((n) => n.startsWith('shell-')), []);
});

test('other machines and --no-real-shell give the scripted shell', async (t) => {
  const backend = startTermBackend(['--no-real-shell']);
  t.after(backend.stop);
  const base = `http://127.0.0.1:${await backend.port}`;
  const anna = await connect(base);
  t.after(() => anna.socket.close());

  const opened = await anna.ask('control:term:open', { agentId: 'agent-this', cols: 80, rows: 24 });
  const id = opened.data.sessionId;
  await anna.until(() => anna.screen(id).includes('A demo shell on This computer'), 'the greeting');
  anna.type(id, 'echo $((6*7))\r');
  await anna.until(() => anna.screen(id).includes('\r\n42\r\n'), '42');
  const [session] = (await sessionsOf(base)).filter((s) => s.sessionId === id);
  assert.strictEqual(session.real, false);
  assert.ok(!fs.existsSync(path.join(backend.dir, 'terminals')) || fs.readdirSync(path.join(backend.dir, 'terminals')).length === 0);
});

// Without the sandbox only pty_shell.py knows the jobs that left the shell's session: ending it ends them.
test('ending the pseudo-terminal program ends the jobs that left the shell, setsid and nohup ones too', async () => {
  const { spawn } = require('node:child_process');
  const tool = path.join(__dirname, '..', 'tools', 'pty_shell.py');
  const run = (then) => {
    const child = spawn('python3', [tool, '--cols', '80', '--rows', '24', '--', 'bash', '--noprofile', '--norc', '-i'],
      { stdio: ['pipe', 'pipe', 'ignore'], detached: true });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    const n = 1000 + (process.pid % 50000) * 3; // sleeps of this run only
    child.stdin.write(`setsid sleep ${n} & nohup sleep ${n + 1} >/dev/null 2>&1 & (sleep ${n + 2} &) ; sleep 0.3; `
      + `echo "pids=$(pgrep -d, -s 0 sleep),$(pgrep -d, -x -f "sleep ${n}")="\n`);
    return { child, exited, pids: () => /pids=([\d,]+)=/.exec(out), then };
  };
  for (const how of ['term', 'exit']) {
    const r = run(how);
    await waitFor(() => r.pids(), 'the jobs');
    const pids = r.pids()[1].split(',').filter(Boolean).map(Number);
    assert.ok(pids.length >= 3, r.pids()[0]);
    assert.ok(pids.every(alive));
    if (how === 'term') r.child.kill('SIGTERM');
    else r.child.stdin.write('exit 7\n');
    const code = await r.exited;
    if (how === 'exit') assert.strictEqual(code, 7);
    await waitFor(() => !pids.some(alive), `the jobs to end (${how})`);
  }
});
