'use strict';
// The real shell of "This computer": `bash --noprofile --norc -i` on a pseudo-terminal made by
// tools/pty_shell.py, in a fresh folder under the backend's state folder that is removed when the shell ends.
// The shell gets a scrubbed environment (HOME = its folder, PATH, TERM, LANG) and resource limits; when the
// shell exits or the session ends, every process it started goes too (pty_shell.py). Where bubblewrap works
// the shell runs inside it: the system read-only, home folders, temporary folders and the backend's state
// folder (its state file, the other terminals' folders) hidden, only its own folder writable, no network, no
// capabilities, its own process, IPC and host namespaces, and it dies with the backend. A backend that runs
// as root gives the shell an unprivileged user, and without bubblewrap it gives no real shell at all.
//
// Offered only by a backend started with --seed or --bot that listens on loopback, and not with
// --no-real-shell.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, execFile } = require('child_process');

const BWRAP = process.env.TALEMO_DEV_BWRAP || 'bwrap'; // tests put a stand-in of their own here
const PTY_SHELL = path.join(__dirname, '..', 'tools', 'pty_shell.py');
const SHELL = ['bash', '--noprofile', '--norc', '-i'];
const LOOPBACK = new Set(['127.0.0.1', '::1', 'localhost']);
const NOBODY = 65534; // the user a root backend's shells run as
const asRoot = () => typeof process.getuid === 'function' && process.getuid() === 0;
const HIDDEN = ['/home', '/root', '/tmp', '/var/tmp', '/run', '/mnt', '/media', '/srv'];
const NOTES = [
  'This folder belongs to one terminal of the development backend.',
  'It is removed when the terminal closes; the rest of the system is read-only here.',
  '',
].join('\n');

function realShellAllowed(options) {
  return Boolean((options.seed || options.bot) && !options.noRealShell && LOOPBACK.has(String(options.host || '127.0.0.1')));
}

// The folder the terminals' folders go under: beside the state file, else one of this process's own.
function baseFolderOf(options) {
  if (options.stateFile) return path.join(path.dirname(path.resolve(options.stateFile)), 'terminals');
  return path.join(os.tmpdir(), `talemo-devserver-${process.pid}`, 'terminals');
}

// `hide` is the backend's state folder: its files and the other terminals' folders stay out of sight.
function sandboxArgs(folder, script, hide) {
  const args = ['--ro-bind', '/', '/', '--dev', '/dev', '--proc', '/proc'];
  for (const dir of HIDDEN) if (fs.existsSync(dir)) args.push('--tmpfs', dir);
  args.push('--tmpfs', hide);
  args.push('--ro-bind', script, '/run/talemo/pty_shell.py');
  args.push('--bind', folder, folder, '--chdir', folder);
  if (asRoot()) {
    // Root keeps the host's users (no user namespace), so pty_shell.py can become an unprivileged one: only
    // the right to change user is kept, and it is gone once the change is made.
    args.push('--unshare-ipc', '--unshare-pid', '--unshare-net', '--unshare-uts', '--unshare-cgroup-try');
    args.push('--cap-drop', 'ALL', '--cap-add', 'CAP_SETUID', '--cap-add', 'CAP_SETGID');
  } else {
    args.push('--unshare-all', '--cap-drop', 'ALL');
  }
  args.push('--hostname', 'this-computer', '--die-with-parent', '--new-session');
  return args;
}

const userArgs = () => (asRoot() ? ['--uid', String(NOBODY), '--gid', String(NOBODY)] : []);

const cleanEnv = (folder) => ({
  HOME: folder,
  PATH: '/usr/local/bin:/usr/bin:/bin',
  TERM: 'xterm-256color',
  LANG: 'C.UTF-8',
});

function createRealShells(options) {
  const base = baseFolderOf(options);
  const live = new Set();
  const removing = new Set(); // folders of ended shells not yet removed
  const hide = path.dirname(base);
  let works = null; // a promise that bubblewrap ran, kept once it has

  // Whether bubblewrap runs here (it needs user namespaces or privileges). A failed try is not kept, so the
  // next shell tries again; there is no time limit that a slow start under load could run into.
  function sandboxWorks() {
    if (!works) {
      works = new Promise((resolve) => {
        fs.mkdirSync(base, { recursive: true });
        const folder = fs.mkdtempSync(path.join(base, 'probe-'));
        const me = asRoot() ? ['-c', `import os; os.setgroups([]); os.setgid(${NOBODY}); os.setuid(${NOBODY})`] : ['-c', 'pass'];
        execFile(BWRAP, [...sandboxArgs(folder, PTY_SHELL, hide), 'python3', ...me], { env: cleanEnv(folder) }, (err) => {
          fs.rmSync(folder, { recursive: true, force: true });
          if (err) works = null;
          resolve(!err);
        });
      });
    }
    return works;
  }

  // Whether a real shell can be given: a root backend gives one only inside the sandbox.
  async function available() {
    return (await sandboxWorks()) || !asRoot();
  }

  // Starts a shell of `cols` × `rows`; calls onOutput(Buffer) and, once, onExit(code).
  async function start({ cols, rows, onOutput, onExit }) {
    const sandboxed = await sandboxWorks();
    if (!sandboxed && asRoot()) throw new Error('no sandbox for a shell of a backend that runs as root');
    fs.mkdirSync(base, { recursive: true });
    const folder = fs.mkdtempSync(path.join(base, 'shell-'));
    fs.writeFileSync(path.join(folder, 'notes.txt'), NOTES);
    if (asRoot()) {
      fs.chownSync(folder, NOBODY, NOBODY);
      fs.chownSync(path.join(folder, 'notes.txt'), NOBODY, NOBODY);
      fs.chmodSync(folder, 0o711); // bubblewrap, root without capabilities by then, goes into it first
    }
    const size = ['--cols', String(cols), '--rows', String(rows), '--control', '3', ...userArgs(), '--'];
    const [cmd, args] = sandboxed
      ? [BWRAP, [...sandboxArgs(folder, PTY_SHELL, hide), 'python3', '/run/talemo/pty_shell.py', ...size, ...SHELL]]
      : ['python3', [PTY_SHELL, ...size, ...SHELL]];
    const child = spawn(cmd, args, {
      cwd: folder,
      env: cleanEnv(folder),
      stdio: ['pipe', 'pipe', 'ignore', 'pipe'],
      detached: true, // a process group of its own, killed with the session
    });
    let ended = false;
    child.on('close', () => (ended = true));
    let done = false;
    const shell = {
      sandboxed,
      folder,
      child,
      write(bytes) {
        if (!done && child.stdin.writable) child.stdin.write(bytes);
      },
      resize(c, r) {
        if (!done && child.stdio[3].writable) child.stdio[3].write(`${c} ${r}\n`);
      },
      pause() {
        child.stdout.pause();
      },
      resume() {
        child.stdout.resume();
      },
      // Ends the shell without a word to the client.
      kill() {
        finish(null, true);
      },
    };
    function finish(code, killed) {
      if (done) return;
      done = true;
      live.delete(shell);
      if (killed) stop(child, sandboxed, () => ended);
      removing.add(folder);
      fs.rm(folder, { recursive: true, force: true }, () => removing.delete(folder));
      if (!killed) onExit(code);
    }
    for (const s of [child.stdin, child.stdio[3]]) s.on('error', () => {});
    child.stdout.on('data', (d) => !done && onOutput(d));
    child.on('error', () => finish(127, false));
    child.on('close', (code, signal) => {
      // Whatever it left running in its group goes with it.
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch (e) {
        // none left
      }
      finish(code === null ? 128 + (os.constants.signals[signal] || 9) : code, false);
    });
    live.add(shell);
    return shell;
  }

  // Ends a shell: the sandbox takes everything with it; outside it pty_shell.py is asked first, as only it
  // finds the jobs that left the shell's session, and its group is killed if it does not end soon.
  function stop(child, sandboxed, ended) {
    const kill = () => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch (e) {
        // already gone
      }
    };
    if (sandboxed) return kill();
    try {
      process.kill(child.pid, 'SIGTERM');
    } catch (e) {
      return undefined;
    }
    setTimeout(() => ended() || kill(), 5000).unref();
    return undefined;
  }

  // The demo machine's folder for the commands of scenarios: made once (with the files the demo shows) and
  // kept while the backend runs, so what one run leaves the next one sees.
  let demoFolder = null;
  function commandFolder() {
    if (demoFolder && fs.existsSync(demoFolder)) return demoFolder;
    fs.mkdirSync(base, { recursive: true });
    demoFolder = fs.mkdtempSync(path.join(base, 'scenarios-'));
    fs.mkdirSync(path.join(demoFolder, 'backups'));
    fs.writeFileSync(path.join(demoFolder, 'notes.txt'), NOTES);
    fs.writeFileSync(path.join(demoFolder, 'server.log'), '');
    if (asRoot()) {
      for (const f of ['', 'backups', 'notes.txt', 'server.log']) fs.chownSync(path.join(demoFolder, f), NOBODY, NOBODY);
      fs.chmodSync(demoFolder, 0o711);
    }
    return demoFolder;
  }

  // Runs one command of a scenario with bash (no terminal) in the demo machine's folder, sandboxed as the
  // shells are, or at `cwd` under it; resolves with { stdout, stderr, code } (lines, each side at most 64 KB).
  // A command over `timeoutMs` is killed with everything it started (code 124).
  async function run(command, cwd, { timeoutMs = 30000 } = {}) {
    const sandboxed = await sandboxWorks();
    if (!sandboxed && asRoot()) throw new Error('no sandbox for a command of a backend that runs as root');
    const folder = commandFolder();
    // Relative to the folder it starts in where it can be (a root backend's user may not pass its parents).
    const resolved = path.resolve(folder, String(cwd || '.'));
    const inside = path.relative(folder, resolved);
    const where = !inside ? '.' : inside.startsWith('..') || path.isAbsolute(inside) ? resolved : inside;
    // The folder and the command go to bash as arguments, never into the script's text.
    const script = 'ulimit -c 0; ulimit -t 30 2>/dev/null; ulimit -f 65536 2>/dev/null; ulimit -v 2097152 2>/dev/null; '
      + 'cd -- "$1" || exit 1; eval "$2"';
    const bash = ['bash', '--noprofile', '--norc', '-c', script, 'talemo', where, String(command)];
    // A root backend's command runs as the unprivileged user, as its shells do.
    const drop = `import os, sys; os.setgroups([]); os.setgid(${NOBODY}); os.setuid(${NOBODY}); os.execvp(sys.argv[1], sys.argv[1:])`;
    const program = asRoot() ? ['python3', '-c', drop, ...bash] : bash;
    const [cmd, args] = sandboxed ? [BWRAP, [...sandboxArgs(folder, PTY_SHELL, hide), ...program]] : [program[0], program.slice(1)];
    return new Promise((resolve) => {
      const child = spawn(cmd, args, { cwd: folder, env: cleanEnv(folder), stdio: ['ignore', 'pipe', 'pipe'], detached: true });
      const LIMIT = 64 * 1024;
      const took = { stdout: '', stderr: '' };
      const keep = (side) => (d) => {
        if (took[side].length < LIMIT) took[side] = (took[side] + d.toString('utf8')).slice(0, LIMIT);
      };
      child.stdout.on('data', keep('stdout'));
      child.stderr.on('data', keep('stderr'));
      const killGroup = () => {
        try {
          process.kill(-child.pid, 'SIGKILL');
        } catch (e) {
          // gone
        }
      };
      let late = false;
      const timer = setTimeout(() => {
        late = true;
        killGroup();
      }, timeoutMs);
      const lines = (t) => {
        const all = t.replace(/\r\n/g, '\n').split('\n');
        if (all.length && all[all.length - 1] === '') all.pop();
        return all;
      };
      let ended = false;
      const end = (code) => {
        if (ended) return;
        ended = true;
        clearTimeout(timer);
        killGroup(); // whatever it left running goes with it
        const stderr = lines(took.stderr);
        if (late) stderr.push(`timed out after ${Math.round(timeoutMs / 1000)} s`);
        resolve({ stdout: lines(took.stdout), stderr, code: late ? 124 : code });
      };
      child.on('error', () => end(127));
      child.on('close', (code, signal) => end(code === null ? 128 + (os.constants.signals[signal] || 9) : code));
    });
  }

  function killAll() {
    for (const s of [...live]) s.kill();
  }
  // The folders go with the backend too, also when it is stopped.
  process.on('exit', () => {
    for (const s of [...live]) {
      try {
        if (s.sandboxed) process.kill(-s.child.pid, 'SIGKILL');
        else process.kill(s.child.pid, 'SIGTERM'); // it clears up its jobs on its own
      } catch (e) {
        // gone
      }
      fs.rmSync(s.folder, { recursive: true, force: true });
    }
    for (const folder of removing) fs.rmSync(folder, { recursive: true, force: true });
    if (demoFolder) fs.rmSync(demoFolder, { recursive: true, force: true });
    if (!options.stateFile) fs.rmSync(path.dirname(base), { recursive: true, force: true });
  });

  return { start, run, available, killAll, sandboxWorks, base };
}

// The one set of real shells of a backend (its terminals and its scenarios' commands share it), or none
// where real shells are not offered.
function realShellsOf(state) {
  if (!realShellAllowed(state.options)) return null;
  if (!state.realShells) state.realShells = createRealShells(state.options);
  return state.realShells;
}

module.exports = { createRealShells, realShellAllowed, realShellsOf, baseFolderOf, NOBODY_UID: NOBODY };
