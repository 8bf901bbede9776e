#!/usr/bin/env python3
"""Checks that the sources of the core layers compile with clang as well as with GCC.

Runs `clang++ -fsyntax-only` over every source under the given folders (src/core and src/shared/util unless
told otherwise), with the include paths, defines and language options the build's compile_commands.json
gives it; GCC-only options (and those that only matter for code generation) are left out. Nothing is
written. Fails listing the sources clang refuses, with its messages.

To stay cheap, sources with the same options are checked in batches: one translation unit that includes
several of them, so that the Qt, JSON and coroutine headers and their templates are parsed once per batch
rather than once per source. When a batch fails, the sources its errors are in are checked alone and the rest
together again (halves when the errors are only in headers), so that sources that only clash with each
other in one batch (file-local names of the same spelling) pass, and a source clang refuses is reported
alone with its own messages.

usage: check_clang_syntax.py <compile_commands.json> <source dir> [folder ...]
environment: TALEMO_CLANG_CXX (the compiler; clang++-14, then clang++), TALEMO_CLANG_JOBS (parallel runs),
             TALEMO_CLANG_BATCH (sources per batch, 24), TALEMO_CLANG_VERBOSE (a line per batch)
"""

import concurrent.futures
import json
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

DEFAULT_FOLDERS = ["src/core", "src/shared/util"]

# Options that name what the compiler writes or how it generates code: irrelevant to a syntax check.
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROPPED_PREFIXES = ("-fsanitize", "-fno-sanitize", "-g", "-M", "-fno-omit-frame-pointer", "-fuse-ld")
# -fcoroutines is GCC's switch (clang has coroutines in C++20); the others only concern the object file.
# -Wno-subobject-linkage is GCC's too (the unity builds ask for it).
DROPPED = {"-c", "-fcoroutines", "-fPIC", "-Wno-subobject-linkage"}
# Where clang places an error: "path:line:column: error: ..." (or "fatal error").
ERROR_LINE = re.compile(r"^(.+?):\d+:\d+: (?:fatal )?error:", re.MULTILINE)


def find_compiler():
    named = os.environ.get("TALEMO_CLANG_CXX")
    if named:
        return shutil.which(named) or named
    for name in ("clang++-14", "clang++"):
        found = shutil.which(name)
        if found:
            return found
    return None


UNITY_INCLUDE = re.compile(r'^#include "(.+)"$', re.MULTILINE)


def sources_of(entries):
    """(entry, absolute source path) for every source the database compiles; a unity batch
    (".../Unity/unity_*.cxx") stands for the sources it includes, each checked with the batch's options."""
    for entry in entries:
        path = os.path.abspath(os.path.join(entry["directory"], entry["file"]))
        if os.sep + "Unity" + os.sep in path and path.endswith(".cxx"):
            try:
                with open(path, encoding="utf-8") as f:
                    included = UNITY_INCLUDE.findall(f.read())
            except OSError:
                continue
            # The batch's own file leaves the command; each included source takes its place.
            args = [a for a in arguments_of(entry)
                    if os.path.abspath(os.path.join(entry["directory"], a)) != path]
            batch_entry = {"directory": entry["directory"], "arguments": args, "file": path}
            for source in included:
                yield batch_entry, os.path.abspath(os.path.join(entry["directory"], source))
        else:
            yield entry, path


def arguments_of(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def clang_command(compiler, entry):
    args = arguments_of(entry)[1:]
    out = [compiler, "-fsyntax-only"]
    skip_next = False
    for arg in args:
        if skip_next:
            skip_next = False
            continue
        if arg in DROPPED_WITH_VALUE:
            skip_next = True
            continue
        if arg in DROPPED or arg.startswith(DROPPED_PREFIXES):
            continue
        if os.path.abspath(os.path.join(entry["directory"], arg)) == os.path.abspath(entry["file"]):
            continue
        out.append(arg)
    out.append(entry["file"])
    return out


def run(command, directory):
    result = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def batches_of(entries, size):
    """Entries with the same options, in batches of at most `size` sources."""
    groups = {}
    for entry in entries:
        options = tuple(clang_command("clang++", entry)[1:-1])
        groups.setdefault((entry["directory"], options), []).append(entry)
    out = []
    for group in groups.values():
        group.sort(key=lambda e: e["file"])
        out.extend(group[i:i + size] for i in range(0, len(group), size))
    return out


class Checker:
    def __init__(self, compiler, scratch, pool):
        self.compiler, self.scratch, self.pool = compiler, scratch, pool
        self.failures = []
        self.translation_units = 0
        self.lock = threading.Lock()
        self.pending = []

    def submit(self, batch):
        self.pending.append(self.pool.submit(self.check, batch))

    def check(self, batch):
        if len(batch) == 1:
            command = clang_command(self.compiler, batch[0])
        else:
            with self.lock:
                self.translation_units += 1
                name = os.path.join(self.scratch, f"batch{self.translation_units}.cpp")
            with open(name, "w", encoding="utf-8") as f:
                f.writelines(f'#include "{e["file"]}"\n' for e in batch)
            command = clang_command(self.compiler, dict(batch[0], file=name))
        before = time.monotonic()
        code, output = run(command, batch[0]["directory"])
        if os.environ.get("TALEMO_CLANG_VERBOSE"):
            print(f"{len(batch):3} sources from {os.path.basename(batch[0]['file'])}: "
                  f"{'ok' if code == 0 else 'refused'} in {time.monotonic() - before:.1f} s", flush=True)
        if code == 0:
            return
        if len(batch) == 1:
            with self.lock:
                self.failures.append((batch[0]["file"], output))
            return
        # The sources the errors are in are checked alone, the others together again; errors only in
        # headers name no source: then each half on its own.
        erring = {os.path.abspath(os.path.join(batch[0]["directory"], m.group(1)))
                  for m in ERROR_LINE.finditer(output)}
        named = [e for e in batch if e["file"] in erring]
        if named:
            parts = [[e] for e in named] + [[e for e in batch if e["file"] not in erring]]
        else:
            half = len(batch) // 2
            parts = [batch[:half], batch[half:]]
        with self.lock:
            for part in parts:
                if part:
                    self.submit(part)

    def wait(self):
        while True:
            with self.lock:
                if not self.pending:
                    return
                future = self.pending.pop()
            future.result()


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    database, source_dir = argv[1], os.path.abspath(argv[2])
    folders = argv[3:] or DEFAULT_FOLDERS
    compiler = find_compiler()
    if compiler is None:
        print("clang++ not found (scripts/setup installs clang)")
        return 1
    roots = [os.path.join(source_dir, f) + os.sep for f in folders]
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    seen = set()
    chosen = []
    for entry, path in sources_of(entries):
        if path in seen or not any(path.startswith(r) for r in roots):
            continue
        seen.add(path)
        chosen.append(dict(entry, file=path))
    if not chosen:
        print(f"no sources under {', '.join(folders)} in {database}")
        return 1

    jobs = int(os.environ.get("TALEMO_CLANG_JOBS", "0")) or min(4, os.cpu_count() or 1)
    size = int(os.environ.get("TALEMO_CLANG_BATCH", "24"))
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="clang-syntax-") as scratch:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            checker = Checker(compiler, scratch, pool)
            for batch in batches_of(chosen, size):
                checker.submit(batch)
            checker.wait()
    wall = time.monotonic() - started
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    for path, output in sorted(checker.failures):
        print(f"--- {os.path.relpath(path, source_dir)}\n{output}")
    print(f"{len(chosen)} sources, {len(checker.failures)} refused by {os.path.basename(compiler)}; "
          f"{wall:.0f} s with {jobs} jobs, {usage.ru_utime + usage.ru_stime:.0f} s of CPU")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
