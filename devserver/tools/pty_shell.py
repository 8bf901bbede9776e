#!/usr/bin/env python3
"""Runs one program on a pseudo-terminal for the development backend's terminals.

    pty_shell.py --cols C --rows R [--control FD] [--uid U --gid G] -- PROGRAM ARGS...

Bytes read on stdin go to the terminal unchanged, the terminal's output goes to stdout unchanged. Each line
"COLS ROWS" read on the control descriptor resizes the terminal (TIOCSWINSZ; the kernel tells the foreground
programs with SIGWINCH). The program runs in a session of its own with the terminal as its controlling
terminal, under resource limits; with --uid/--gid this program and the program run as that user.

This program exits with the program's exit code (128 + N for signal N) as soon as the program itself exits,
also while jobs it started still hold the terminal. When stdin closes, SIGTERM/SIGHUP arrives or the process
that started this one dies, it hangs up the program's session. Whenever it ends, every process left in the
program's session and every process started under it (also those that left the session with setsid, or were
orphaned, as this program is their subreaper) is killed first.
"""

import argparse
import ctypes
import errno
import fcntl
import os
import resource
import selectors
import signal
import struct
import sys
import termios
import time

# Per process of the shell: no core files, bounded files, descriptors, processes, memory and CPU time.
LIMITS = (
    (resource.RLIMIT_CORE, 0),
    (resource.RLIMIT_FSIZE, 256 * 1024 * 1024),
    (resource.RLIMIT_NOFILE, 1024),
    (resource.RLIMIT_NPROC, 256),
    (resource.RLIMIT_AS, 4 * 1024 * 1024 * 1024),
    (resource.RLIMIT_CPU, 900),
)


PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def prctl(option, value):
    try:
        ctypes.CDLL(None, use_errno=True).prctl(option, value, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def become(uid, gid):
    os.setgroups([])
    os.setgid(gid)
    os.setuid(uid)


def set_size(fd, cols, rows):
    cols = max(1, min(int(cols), 1000))
    rows = max(1, min(int(rows), 1000))
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def limit():
    for which, value in LIMITS:
        try:
            _, hard = resource.getrlimit(which)
            cap = value if hard == resource.RLIM_INFINITY else min(value, hard)
            resource.setrlimit(which, (cap, cap))
        except (ValueError, OSError):
            pass


def start(program, cols, rows):
    master, slave = os.openpty()
    set_size(master, cols, rows)
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.login_tty(slave)  # new session, controlling terminal, stdin/stdout/stderr
            os.closerange(3, 4096)
            for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
                signal.signal(sig, signal.SIG_DFL)
            limit()
            os.execvp(program[0], program)
        except BaseException as e:  # noqa: B036 - the child never returns into this program
            os.write(2, f"pty_shell: {program[0]}: {e}\r\n".encode())
        finally:
            os._exit(127)
    os.close(slave)
    return pid, master


def processes():
    """(pid, parent, session) of every process this program can see."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        yield int(name), int(fields[1]), int(fields[3])


def end_all(sid):
    """Kills every process of session `sid` and every process under this one, until none is left."""
    me = os.getpid()
    for _ in range(50):
        table = list(processes())
        parent = {pid: ppid for pid, ppid, _ in table}

        def under_me(pid):
            seen = 0
            while pid > 1 and seen < 4096:
                pid = parent.get(pid, 0)
                if pid == me:
                    return True
                seen += 1
            return False

        doomed = [pid for pid, _, session in table if pid != me and (session == sid or under_me(pid))]
        for pid in doomed:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        reap()
        if not doomed:
            return
        time.sleep(0.01)


def reap():
    while True:
        try:
            done, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if not done:
            return


def hang_up(pid):
    # The shell's session: its process group and, through the hang-up, its jobs.
    for sig in (signal.SIGHUP, signal.SIGCONT):
        try:
            os.killpg(pid, sig)
        except ProcessLookupError:
            return None
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.02)
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return None


def code_of(status):
    return os.waitstatus_to_exitcode(status) if not os.WIFSIGNALED(status) else 128 + os.WTERMSIG(status)


def drain(master):
    """Passes on what the terminal still holds."""
    while True:
        try:
            data = os.read(master, 65536)
        except (BlockingIOError, OSError):
            return
        if not data:
            return
        os.write(1, data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cols", type=int, default=80)
    parser.add_argument("--rows", type=int, default=24)
    parser.add_argument("--control", type=int, default=-1)
    parser.add_argument("--uid", type=int, default=-1)
    parser.add_argument("--gid", type=int, default=-1)
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not program:
        parser.error("no program")

    stopping = []
    status = None

    def stop(*_):
        stopping.append(True)

    # A signal wakes the loop through this pipe.
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_r, False)
    os.set_blocking(wake_w, False)
    signal.set_wakeup_fd(wake_w)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)

    if args.uid >= 0:
        become(args.uid, args.gid if args.gid >= 0 else args.uid)
    # After the change of user: the kernel clears the parent-death signal on it.
    prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    prctl(PR_SET_CHILD_SUBREAPER, 1)

    pid, master = start(program, args.cols, args.rows)

    os.set_blocking(master, False)
    sel = selectors.DefaultSelector()
    sel.register(master, selectors.EVENT_READ, "out")
    sel.register(0, selectors.EVENT_READ, "in")
    exited = os.pidfd_open(pid)
    sel.register(exited, selectors.EVENT_READ, "exit")
    sel.register(wake_r, selectors.EVENT_READ, "wake")
    control = b""
    if args.control >= 0:
        sel.register(args.control, selectors.EVENT_READ, "control")
    pending = b""  # typed bytes the terminal did not take yet

    while not stopping:
        want = selectors.EVENT_READ | (selectors.EVENT_WRITE if pending else 0)
        sel.modify(master, want, "out")
        try:
            events = sel.select()
        except InterruptedError:
            continue
        ended = False
        for key, mask in events:
            if key.data == "out":
                if mask & selectors.EVENT_WRITE and pending:
                    try:
                        pending = pending[os.write(master, pending):]
                    except BlockingIOError:
                        pass
                    except OSError:
                        pending = b""
                if mask & selectors.EVENT_READ:
                    try:
                        data = os.read(master, 65536)
                    except BlockingIOError:
                        continue
                    except OSError as e:
                        if e.errno != errno.EIO:
                            raise
                        data = b""
                    if not data:
                        ended = True
                        break
                    os.write(1, data)  # blocks while the reader is behind, and so does the shell
            elif key.data == "wake":
                try:
                    os.read(wake_r, 4096)
                except BlockingIOError:
                    pass
            elif key.data == "exit":
                # The program itself ended: jobs that still hold the terminal do not keep it open.
                try:
                    done, st = os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    done, st = pid, 0
                if done:
                    status = st
                    ended = True
                    break
            elif key.data == "in":
                data = os.read(0, 65536)
                if not data:
                    stopping.append(True)
                    break
                pending += data
            else:
                data = os.read(args.control, 4096)
                if not data:
                    sel.unregister(args.control)
                    continue
                control += data
                while b"\n" in control:
                    line, control = control.split(b"\n", 1)
                    parts = line.split()
                    if len(parts) == 2 and parts[0].isdigit() and parts[1].isdigit():
                        set_size(master, int(parts[0]), int(parts[1]))
        if ended:
            break

    if stopping and status is None:
        status = hang_up(pid)
    if status is None:
        try:
            _, status = os.waitpid(pid, 0)
        except ChildProcessError:
            status = 0
    end_all(pid)
    drain(master)
    sys.exit(code_of(status))


if __name__ == "__main__":
    main()
