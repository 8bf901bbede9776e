'use strict';
// The real shell of "This computer": `bash --noprofile --norc -i` on a pseudo-terminal made by
// tools/pty_shell.py, in a fresh folder under the backend's state folder that is removed when the shell ends.
// The shell gets a scrubbed environment (HOME = its folder, PATH, TERM, LANG), resource limits and a process
// group of its own that goes with the session. Where bubblewrap works the shell runs inside it: the system
// read-only, home folders and temporary folders hidden, its own folder writable, no network, no capabilities,
// its own process, IPC and host namespaces, and it dies with the backend.
//
// Offered only by a backend started with --seed or --bot that listens on loopback, and not with
// --no-real-shell.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, execFile } = require('child_process');

const PTY_SHELL = path.join(__dirname, '..', 'tools', 'pty_shell.py');
const SHELL = ['bash', '--noprofile', '--norc', '-i'];
const LOOPBACK = new Set(['127.0.0.1', '::1', 'localhost']);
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

function sandboxArgs(folder, script) {
  const args = ['--ro-bind', '/', '/', '--dev', '/dev', '--proc', '/proc'];
  for (const dir of HIDDEN) if (fs.existsSync(dir)) args.push('--tmpfs', dir);
  args.push('--ro-bind', script, '/run/talemo/pty_shell.py');
  args.push('--bind', folder, folder, '--chdir', folder);
  // No capabilities inside, also when the backend runs as root (bubblewrap keeps them for root otherwise).
  args.push('--unshare-all', '--cap-drop', 'ALL', '--hostname', 'this-computer', '--die-with-parent', '--new-session');
  return args;
}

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
  let probe = null;

  // Whether bubblewrap runs here (it needs user namespaces or privileges), asked once.
  function sandboxWorks() {
    if (!probe) {
      probe = new Promise((resolve) => {
        fs.mkdirSync(base, { recursive: true });
        const folder = fs.mkdtempSync(path.join(base, 'probe-'));
        execFile('bwrap', [...sandboxArgs(folder, PTY_SHELL), 'python3', '-c', 'pass'],
          { env: cleanEnv(folder), timeout: 10000 }, (err) => {
            fs.rmSync(folder, { recursive: true, force: true });
            resolve(!err);
          });
      });
    }
    return probe;
  }

  // Starts a shell of `cols` × `rows`; calls onOutput(Buffer) and, once, onExit(code).
  async function start({ cols, rows, onOutput, onExit }) {
    const sandboxed = await sandboxWorks();
    fs.mkdirSync(base, { recursive: true });
    const folder = fs.mkdtempSync(path.join(base, 'shell-'));
    fs.writeFileSync(path.join(folder, 'notes.txt'), NOTES);
    const size = ['--cols', String(cols), '--rows', String(rows), '--control', '3', '--'];
    const [cmd, args] = sandboxed
      ? ['bwrap', [...sandboxArgs(folder, PTY_SHELL), 'python3', '/run/talemo/pty_shell.py', ...size, ...SHELL]]
      : ['python3', [PTY_SHELL, ...size, ...SHELL]];
    const child = spawn(cmd, args, {
      cwd: folder,
      env: cleanEnv(folder),
      stdio: ['pipe', 'pipe', 'ignore', 'pipe'],
      detached: true, // a process group of its own, killed with the session
    });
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
      if (killed) {
        try {
          process.kill(-child.pid, 'SIGKILL');
        } catch (e) {
          // already gone
        }
      }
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

  function killAll() {
    for (const s of [...live]) s.kill();
  }
  // The folders go with the backend too, also when it is stopped.
  process.on('exit', () => {
    for (const s of [...live]) {
      try {
        process.kill(-s.child.pid, 'SIGKILL');
      } catch (e) {
        // gone
      }
      fs.rmSync(s.folder, { recursive: true, force: true });
    }
    for (const folder of removing) fs.rmSync(folder, { recursive: true, force: true });
    if (!options.stateFile) fs.rmSync(path.dirname(base), { recursive: true, force: true });
  });

  return { start, killAll, sandboxWorks, base };
}

module.exports = { createRealShells, realShellAllowed, baseFolderOf };
