#!/usr/bin/env python3
"""Runs one program on a pseudo-terminal for the development backend's terminals.

    pty_shell.py --cols C --rows R [--control FD] -- PROGRAM ARGS...

Bytes read on stdin go to the terminal unchanged, the terminal's output goes to stdout unchanged. Each line
"COLS ROWS" read on the control descriptor resizes the terminal (TIOCSWINSZ; the kernel tells the foreground
programs with SIGWINCH). The program runs in a session of its own with the terminal as its controlling
terminal, under resource limits. This program exits with the program's exit code (128 + N for signal N) once
the terminal has no writer left; when stdin closes or SIGTERM/SIGHUP arrives it hangs up the program's session
and ends.
"""

import argparse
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


def hang_up(pid):
    # The shell's session: its process group and, through the hang-up, its jobs.
    for sig in (signal.SIGHUP, signal.SIGCONT):
        try:
            os.killpg(pid, sig)
        except ProcessLookupError:
            return
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            return
        time.sleep(0.02)
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cols", type=int, default=80)
    parser.add_argument("--rows", type=int, default=24)
    parser.add_argument("--control", type=int, default=-1)
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not program:
        parser.error("no program")

    pid, master = start(program, args.cols, args.rows)
    stopping = []

    def stop(*_):
        stopping.append(True)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)

    os.set_blocking(master, False)
    sel = selectors.DefaultSelector()
    sel.register(master, selectors.EVENT_READ, "out")
    sel.register(0, selectors.EVENT_READ, "in")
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

    if stopping:
        hang_up(pid)
    try:
        _, status = os.waitpid(pid, 0)
    except ChildProcessError:
        sys.exit(0)
    sys.exit(os.waitstatus_to_exitcode(status) if not os.WIFSIGNALED(status) else 128 + os.WTERMSIG(status))


if __name__ == "__main__":
    main()
