#!/usr/bin/env python3
"""Splits a target's sources into unity batches in which no two sources define the same file-local name.

A unity build compiles several sources as one translation unit, so two sources that each define a helper of
the same name in an anonymous namespace (or as a file-static) clash. This reads each source's file-local
names (a close approximation: top-level declarations inside `namespace {` blocks and `static` functions and
constants at namespace scope), then fills batches of at most N sources greedily, never putting two sources
that share such a name into one batch. A using-directive reaches every source after it in the batch, so
sources share a batch only when they name the same using-directives (most test files start with the same
few). Sources that define macros compile alone.

Usage: unity_groups.py N SOURCE... ; prints one line per source: "<batch number> <source>", with "-" as the
batch of a source that compiles alone.
"""
import re
import sys

DECL = re.compile(
    r"^(?:inline\s+|constexpr\s+|const\s+|static\s+|template\s*<[^;{]*>\s*)*"
    r"(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)"
    r"|^(?:static\s+|inline\s+|constexpr\s+|const\s+|constinit\s+|thread_local\s+)*"
    r"[\w:<>,\s\*&\[\]]+?[\s\*&](\w+)\s*(?:\(|=|\{|\[|;)"
    r"|^using\s+(\w+)\s*="
)


def local_names(text):
    names = set()
    usings = set()
    alone = False
    depth = 0
    anon_depths = []  # brace depths at which an anonymous namespace opened
    for raw in text.splitlines():
        line = raw.strip()
        if line.startswith("#define") and not line.startswith("#define TALEMO_"):
            alone = True
        if depth == len(anon_depths) or (anon_depths and depth == anon_depths[-1] + 1):
            pass
        at_anon_top = bool(anon_depths) and depth == anon_depths[-1] + 1
        at_ns_scope = not line.startswith("}") and depth >= 0
        using = re.match(r"^using\s+namespace\s+([\w:]+)\s*;", line)
        if using and depth <= 2:
            usings.add((depth, using.group(1)))
        elif re.match(r"^using\s+namespace\s+", line) and depth <= 2:
            alone = True
        if at_anon_top or (line.startswith("static ") and at_ns_scope):
            m = DECL.match(line)
            if m:
                name = m.group(1) or m.group(2) or m.group(3)
                if name and name not in ("operator", "override", "const", "noexcept"):
                    names.add(name)
        opened_anon = re.match(r"^namespace\s*\{", line) is not None
        for ch in raw:
            if ch == "{":
                if opened_anon:
                    anon_depths.append(depth)
                    opened_anon = False
                depth += 1
            elif ch == "}":
                depth -= 1
                if anon_depths and depth == anon_depths[-1]:
                    anon_depths.pop()
    return names, frozenset(usings), alone


def main():
    size = int(sys.argv[1])
    batches = []  # (names, members, using-directives)
    for path in sys.argv[2:]:
        if not path.endswith((".cpp", ".cc", ".cxx")):
            continue
        try:
            text = open(path, encoding="utf-8", errors="replace").read()
        except OSError:
            print(f"- {path}")
            continue
        names, usings, alone = local_names(text)
        if alone:
            print(f"- {path}")
            continue
        for index, (taken, members, directives) in enumerate(batches):
            if len(members) < size and directives == usings and not (taken & names):
                taken |= names
                members.append(path)
                print(f"{index} {path}")
                break
        else:
            batches.append((set(names), [path], usings))
            print(f"{len(batches) - 1} {path}")


if __name__ == "__main__":
    main()
