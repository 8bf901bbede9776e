#!/usr/bin/env python3
"""Checks the include structure of src/: layers against their declared dependencies, and feature folders
against each other.

Layers: no layer of src/ includes a header (or imports a schema) of a layer it does not depend on. The layer
table is written by src/CMakeLists.txt at configure time (<build>/layers.txt): one line per layer,
`name|folders|excluded folders|files|dependencies`, and `records:name|folders` for the schema folders whose
generated records a layer builds.

Folders: no two top folders of src/features/ (`features/<name>`) include each other both ways, unless the
pair is listed with its reason in tools/folder_ties_baseline.txt (`a <-> b  # reason`, names sorted within
the line). The baseline may only shrink: an entry that is no longer a two-way tie fails until its line is
deleted, and so does an entry without a reason. Quoted `#include "..."` lines (and `import "..."` lines of
.records files) count, resolved relative to src/; includes of files that do not exist under src/ are ignored
(a generated `x.gen.h` counts as its schema `x.records`).

Usage: check_layers.py <source dir> <layers.txt> [--baseline FILE] [--ties | --write-baseline]
  --ties            print every two-way tie with the counts of both directions and the smaller direction's
                    includes
  --write-baseline  write the current ties to the baseline, keeping the reasons of existing entries and
                    writing `# TODO reason` for new ones (the check fails until each is filled in)
"""
import argparse
import os
import posixpath
import re
import sys

BASELINE = "tools/folder_ties_baseline.txt"
TODO_REASON = "TODO reason"
BASELINE_HEADER = """\
# Pairs of top folders of src/features/ that include each other both ways, each with its reason.
# Checked by tools/check_layers.py (the layers.includes test). This list may only shrink: a pair that is
# no longer a two-way tie must be deleted here, and a new two-way tie is settled in the change that makes
# it (move the shared code down to core/ or shared/, or reach the other feature through a slot).
# Format: `a <-> b  # reason`, names sorted within the line; `check_layers.py --ties` shows the includes.
"""


def split(field):
    return [item for item in field.split(",") if item]


def read_table(table):
    layers = {}
    records = {}
    for number, line in enumerate(open(table, encoding="utf-8"), start=1):
        line = line.strip()
        if not line:
            continue
        fields = line.split("|")
        if fields[0].startswith("records:"):
            records.setdefault(fields[0][len("records:"):], []).extend(split(fields[1]))
            continue
        if len(fields) != 5:
            raise SystemExit(f"{table}:{number}: expected name|folders|excluded|files|dependencies")
        name, dirs, exclude, files, deps = fields
        layers[name] = {
            "dirs": split(dirs),
            "exclude": split(exclude),
            "files": set(split(files)),
            "deps": [d for d in split(deps) if d in layers or d.startswith("talemo_")],
        }
    return layers, records


def read_sources(src):
    """Every .h, .cpp and .records file below src/ as (path relative to src/, text), and the set of all
    file paths below src/."""
    sources = []
    every = set()
    for folder, _, names in os.walk(src):
        for file_name in names:
            path = os.path.relpath(os.path.join(folder, file_name), src).replace(os.sep, "/")
            every.add(path)
            if not file_name.endswith((".h", ".cpp", ".records")):
                continue
            text = open(os.path.join(folder, file_name), encoding="utf-8").read()
            sources.append((path, text))
    sources.sort()
    return sources, every


# [ \t] rather than \s, so that a match never starts on an earlier (blank) line and the line number is right.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
SCHEMA_IMPORT = re.compile(r'^[ \t]*import[ \t]+"([^"]+)"', re.M)


def uses(path, text):
    """The quoted includes (or schema imports) of one file as (line, target)."""
    pattern = SCHEMA_IMPORT if path.endswith(".records") else INCLUDE
    for match in pattern.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1)


def check_layer_includes(layers, records, sources):
    """The include check of layers; returns its output lines and whether it passed."""

    def closure(name, seen=None):
        seen = set() if seen is None else seen
        for dep in layers[name]["deps"]:
            if dep in layers and dep not in seen:
                seen.add(dep)
                closure(dep, seen)
        return seen

    allowed = {name: closure(name) | {name} for name in layers}

    def under(path, folder):
        return path.startswith(folder.rstrip("/") + "/")

    def owner(path):
        if path.endswith(".gen.h") or path.endswith(".records"):
            schema = re.sub(r"\.gen\.h$", ".records", path)
            for name, folders in records.items():
                if any(under(schema, folder) for folder in folders):
                    return name
            return None
        best, length = None, -1
        for name, layer in layers.items():
            if path in layer["files"]:
                return name
            for folder in layer["dirs"]:
                if under(path, folder) and len(folder) > length:
                    if not any(path == excluded or under(path, excluded) for excluded in layer["exclude"]):
                        best, length = name, len(folder)
        return best

    problems = []
    for path, text in sources:
        me = owner(path)
        if me is None:
            continue
        for line, target in uses(path, text):
            theirs = owner(target)
            if theirs is not None and theirs not in allowed[me]:
                problems.append(f"src/{path}:{line}: {me} uses {target} of {theirs}, which it does not depend on")
    output = sorted(problems)
    if problems:
        output.append(f"{len(problems)} uses across layers that the build does not declare")
        return output, False
    output.append(f"layers: {len(layers)} checked, no undeclared use")
    return output, True


def top_folder(path):
    """The name of the top folder of src/features/ that a path lies in (`features/<name>/...`), else None."""
    segments = path.split("/")
    if len(segments) >= 3 and segments[0] == "features":
        return segments[1]
    return None


def folder_uses(sources, every):
    """Includes between top folders of features/: {(from, to): [(file, line, target)]}."""
    found = {}
    for path, text in sources:
        me = top_folder(path)
        if me is None:
            continue
        for line, target in uses(path, text):
            target = posixpath.normpath(target)
            exists = target in every or (target.endswith(".gen.h") and target[:-len(".gen.h")] + ".records" in every)
            if not exists:
                continue
            theirs = top_folder(target)
            if theirs is None or theirs == me:
                continue
            found.setdefault((me, theirs), []).append((path, line, target))
    return found


def two_way_ties(found):
    """{(a, b): (uses a -> b, uses b -> a)} for every pair a < b that includes each other both ways."""
    ties = {}
    for (a, b), forward in found.items():
        if a < b and (b, a) in found:
            ties[(a, b)] = (forward, found[(b, a)])
    return ties


PAIR = re.compile(r"^(?:features/)?([\w.-]+)\s*<->\s*(?:features/)?([\w.-]+)\s*(?:#(.*))?$")


def read_baseline(path):
    """The baseline entries as {(a, b): (line number, reason)}, the lines before the first entry, and the
    problems of its lines."""
    entries = {}
    header = []
    problems = []
    if not os.path.exists(path):
        return entries, header, problems
    shown = display(path)
    for number, raw in enumerate(open(path, encoding="utf-8"), start=1):
        line = raw.strip()
        if not line or line.startswith("#"):
            if not entries:
                header.append(raw.rstrip("\n"))
            continue
        match = PAIR.match(line)
        if not match:
            problems.append(f"{shown}:{number}: cannot read `{line}`; write `a <-> b  # reason`")
            continue
        a, b, reason = match.group(1), match.group(2), (match.group(3) or "").strip()
        if a == b:
            problems.append(f"{shown}:{number}: `{line}` names one folder twice")
            continue
        if a > b:
            problems.append(f"{shown}:{number}: write the names sorted: `{b} <-> {a}`")
            a, b = b, a
        if (a, b) in entries:
            problems.append(f"{shown}:{number}: {a} <-> {b} is listed twice (first on line {entries[(a, b)][0]})")
            continue
        entries[(a, b)] = (number, reason)
    return entries, header, problems


SOURCE = ["."]


def display(path):
    """A path as messages show it: relative to the source folder when it lies inside it."""
    relative = os.path.relpath(os.path.abspath(path), os.path.abspath(SOURCE[0]))
    return path if relative.startswith("..") else relative.replace(os.sep, "/")


def includes(count):
    return f"{count} include" + ("" if count == 1 else "s")


def example(uses_of_direction):
    path, line, target = uses_of_direction[0]
    return f"src/{path}:{line} -> {target}"


def check_folder_ties(ties, entries, baseline_problems, baseline):
    """The folder rule; returns its output lines and whether it passed."""
    shown = display(baseline)
    output = list(baseline_problems)
    failed = bool(baseline_problems)
    for (a, b), (forward, backward) in sorted(ties.items()):
        if (a, b) not in entries:
            failed = True
            output.append(f"folders: features/{a} and features/{b} include each other, a two-way tie not in {shown}:")
            output.append(f"  features/{a} -> features/{b}: {includes(len(forward))}, e.g. {example(forward)}")
            output.append(f"  features/{b} -> features/{a}: {includes(len(backward))}, e.g. {example(backward)}")
            output.append(f"  move what both need down to core/ or shared/, or reach the other feature through a slot "
                          f"(check_layers.py --ties lists the includes)")
            continue
        number, reason = entries[(a, b)]
        if not reason or reason.upper().startswith("TODO"):
            failed = True
            output.append(f"{shown}:{number}: {a} <-> {b} has no reason; write it after `#`")
    for (a, b), (number, _) in sorted(entries.items()):
        if (a, b) not in ties:
            failed = True
            output.append(f"{shown}:{number}: {a} <-> {b} is no longer a two-way tie; delete the line")
    if failed:
        output.append(f"folders: the two-way ties between top folders of features/ do not match {shown}")
    else:
        output.append(f"folders: {len(ties)} two-way ties, all in the baseline")
    return output, not failed


def print_ties(ties, entries):
    if not ties:
        print("folders: no two-way ties between top folders of features/")
        return
    for (a, b), (forward, backward) in sorted(ties.items()):
        state = "in the baseline" if (a, b) in entries else "NOT in the baseline"
        print(f"features/{a} <-> features/{b} ({state}): "
              f"{a} -> {b} {includes(len(forward))}, {b} -> {a} {includes(len(backward))}")
        if len(forward) < len(backward):
            smaller, label = forward, f"{a} -> {b}"
        else:
            smaller, label = backward, f"{b} -> {a}"
        print(f"  {label}:")
        for path, line, target in smaller:
            print(f"    src/{path}:{line} -> {target}")
    print(f"folders: {len(ties)} two-way ties")


def write_baseline(path, ties, entries, header):
    lines = header if any(line.strip() for line in header) else BASELINE_HEADER.rstrip("\n").split("\n")
    while lines and not lines[-1].strip():
        lines = lines[:-1]
    body = []
    new = 0
    for a, b in sorted(ties):
        reason = entries.get((a, b), (0, ""))[1]
        if not reason:
            reason = TODO_REASON
        if reason == TODO_REASON:
            new += 1
        body.append(f"{a} <-> {b}  # {reason}")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n\n" + "".join(line + "\n" for line in body))
    dropped = len(set(entries) - set(ties))
    print(f"folders: wrote {len(ties)} two-way ties to {display(path)} ({new} need a reason, {dropped} dropped)")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Checks the include structure of src/ (layers and feature folders).")
    parser.add_argument("source", help="the source folder (holds src/)")
    parser.add_argument("table", help="the layer table, <build>/layers.txt")
    parser.add_argument("--baseline", help=f"the baseline of two-way ties (default: <source>/{BASELINE})")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--ties", action="store_true", help="print every two-way tie between top folders of features/")
    mode.add_argument("--write-baseline", action="store_true",
                      help="write the current two-way ties to the baseline, keeping existing reasons")
    args = parser.parse_args(argv)

    SOURCE[0] = args.source
    src = os.path.join(args.source, "src")
    baseline = args.baseline or os.path.join(args.source, BASELINE)
    sources, every = read_sources(src)
    ties = two_way_ties(folder_uses(sources, every))
    entries, header, baseline_problems = read_baseline(baseline)

    if args.ties:
        print_ties(ties, entries)
        return 0
    if args.write_baseline:
        write_baseline(baseline, ties, entries, header)
        return 0

    layers, records = read_table(args.table)
    layer_output, layers_pass = check_layer_includes(layers, records, sources)
    folder_output, folders_pass = check_folder_ties(ties, entries, baseline_problems, baseline)
    for line in layer_output + folder_output:
        print(line)
    return 0 if layers_pass and folders_pass else 1


if __name__ == "__main__":
    sys.exit(main())
