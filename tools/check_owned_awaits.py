#!/usr/bin/env python3
"""Flags a feature coroutine that keeps a reference or raw pointer to a container-held object (a
controller, the container itself) across a `co_await` without waiting through `state::owned`.

A coroutine of src/features/ (a function or lambda returning QCoro::Task) is read as text. Its held names
are its parameters and locals declared as a reference or raw pointer to a controller class (a class that
derives from state::Notifier anywhere under src/) or to state::ProviderContainer, and its locals bound to
`...notifier())`. A held name that is used after a `co_await` that follows its declaration is a hit, unless
the coroutine waits through `state::owned(`: then its owner's end covers what it keeps.

Today's hits are listed in tools/owned_awaits_baseline.txt (`path: name`). The baseline may only shrink:
a hit not in it fails, and so does an entry that is no longer a hit (remove its line).

Usage: check_owned_awaits.py <source dir> [--baseline FILE] [--list | --write-baseline]
"""
import argparse
import os
import re
import sys

BASELINE = "tools/owned_awaits_baseline.txt"

NOTIFIER = re.compile(r"\bclass\s+(\w+)\s*(?:final\s*)?:\s*public\s+(?:state::)?Notifier<")
TASK = re.compile(r"QCoro::Task\s*<")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')


def strip(text):
    """The text without comments and string contents (same length kept is not needed)."""
    text = COMMENT.sub(" ", text)
    return STRING.sub('""', text)


def controller_classes(src):
    names = {"ProviderContainer"}
    for folder, _, files in os.walk(src):
        for name in files:
            if name.endswith((".h", ".cpp")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    names.update(NOTIFIER.findall(f.read()))
    return names


def matching_brace(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def coroutines(text):
    """(head, body) of each function or lambda returning QCoro::Task that has a body with a co_await."""
    out = []
    for match in TASK.finditer(text):
        brace = text.find("{", match.end())
        semicolon = text.find(";", match.end())
        if brace < 0 or (0 <= semicolon < brace):
            continue
        head = text[match.start():brace]
        if "(" not in head:
            continue
        # A head ends with ')' (and qualifiers) for a function, or with the return type for a lambda.
        if not re.search(r"\)\s*(?:const|override|mutable|noexcept|final|\s)*$|>\s*$", head):
            continue
        end = matching_brace(text, brace)
        body = text[brace:end + 1]
        if "co_await" in body:
            out.append((head, body))
    return out


def held_names(head, body, classes):
    """The names a coroutine holds by reference or raw pointer to a container-held object, with the
    position of their declaration in the body (-1 for parameters)."""
    kinds = "|".join(sorted(re.escape(c) for c in classes))
    typed = re.compile(r"\b(?:[\w:]+::)?(?:" + kinds + r")\s*(?:const\s*)?[*&]\s*(\w+)")
    names = {}
    for m in typed.finditer(head):
        names.setdefault(m.group(1), -1)
    for m in typed.finditer(body):
        names.setdefault(m.group(1), m.start())
    bound = re.compile(r"\bauto\s*(?:const\s*)?[*&]\s*(\w+)\s*=\s*&?[^;{}]*\.notifier\(\)\)")
    for m in bound.finditer(body):
        names.setdefault(m.group(1), m.start())
    return names


def hits_in(text, classes):
    found = set()
    for head, body in coroutines(text):
        if "state::owned(" in body:
            continue
        for name, at in held_names(head, body, classes).items():
            first_await = body.find("co_await", max(at, 0))
            if first_await < 0:
                continue
            after = body[first_await:]
            # The awaited expression itself may name it; a use after that await's statement counts.
            end_of_statement = after.find(";")
            if re.search(r"\b" + re.escape(name) + r"\b", after[end_of_statement + 1:]):
                found.add(name)
    return found


def all_hits(source):
    src = os.path.join(source, "src")
    classes = controller_classes(src)
    hits = set()
    features = os.path.join(src, "features")
    for folder, _, files in os.walk(features):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip(f.read())
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            for held in hits_in(text, classes):
                hits.add(f"{rel}: {held}")
    return hits


def read_baseline(path):
    entries = set()
    if not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                entries.add(line)
    return entries


HEADER = """\
# Feature coroutines that keep a reference or raw pointer to a controller or the container across a
# co_await without waiting through state::owned (tools/check_owned_awaits.py). May only shrink: move the
# coroutine onto state::owned (src/core/state/owned.h) and remove its line.
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source")
    parser.add_argument("--baseline")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--list", action="store_true", help="print every hit")
    mode.add_argument("--write-baseline", action="store_true", help="write the current hits to the baseline")
    args = parser.parse_args()
    baseline = args.baseline or os.path.join(args.source, BASELINE)
    hits = all_hits(args.source)
    if args.list:
        for hit in sorted(hits):
            print(hit)
        print(f"{len(hits)} hits")
        return 0
    if args.write_baseline:
        with open(baseline, "w", encoding="utf-8") as f:
            f.write(HEADER)
            for hit in sorted(hits):
                f.write(hit + "\n")
        print(f"wrote {len(hits)} entries to {baseline}")
        return 0
    entries = read_baseline(baseline)
    new = sorted(hits - entries)
    gone = sorted(entries - hits)
    for hit in new:
        print(f"{hit}: held across a co_await outside state::owned (wait through state::owned, or keep "
              "no reference)")
    for entry in gone:
        print(f"{entry}: no longer a hit; remove its line from {BASELINE}")
    if new or gone:
        return 1
    print(f"owned awaits: {len(hits)} hits, all in the baseline")
    return 0


if __name__ == "__main__":
    sys.exit(main())
