#!/usr/bin/env python3
"""Splits a target's sources into unity batches in which no two sources define the same file-local name.

A unity build compiles several sources as one translation unit, so two sources that each define a helper of
the same name in an anonymous namespace (or as a file-static) clash. This reads each source's file-local
names (a close approximation: declarations at namespace scope inside `namespace {` blocks, and `static`
functions and constants at namespace scope; members of classes are not file-local), then fills batches of at
most N sources greedily, never putting two sources that share such a name into one batch. A using-directive
reaches every source after it in the batch, so a batch's sources must name using-directives that form a chain
by inclusion, and they are printed from the fewest directives to the most: each source then sees only the
directives it names itself. Sources that define macros compile alone.

Usage: unity_groups.py N SOURCE... ; prints one line per source: "<batch number> <source>", in the order the
batch must include them, with "-" as the batch of a source that compiles alone.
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


def digit_separator(text, i):
    """Whether the quote at i separates digits (1'000) rather than opening a character literal (u'x')."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] in "_.'"):
        j -= 1
    return j < i and text[j].isdigit()


def strip_literals(text):
    """The text with comments and the contents of string and character literals blanked (newlines kept), so
    that braces inside them are not counted."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"' and i > 0 and text[i - 1] == "R":
            m = re.match(r'"([^()\\\s]{0,16})\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c == '"' or (c == "'" and not digit_separator(text, i)):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def local_names(text):
    text = strip_literals(text)
    names = set()
    usings = set()
    alone = False
    scopes = []  # what each open brace opened: "anon", "ns" (a named namespace) or "other"
    for raw in text.splitlines():
        line = raw.strip()
        if line.startswith("#define") and not line.startswith("#define TALEMO_"):
            alone = True
        depth = len(scopes)
        # Namespace scope: every open brace is a namespace; file-local when one of them is anonymous.
        at_ns_scope = all(kind != "other" for kind in scopes)
        in_anon = at_ns_scope and "anon" in scopes
        using = re.match(r"^using\s+namespace\s+([\w:]+)\s*;", line)
        if using and depth <= 2:
            usings.add((depth, using.group(1)))
        elif re.match(r"^using\s+namespace\s+", line) and depth <= 2:
            alone = True
        if not line.startswith(("using namespace", "}", "#", "//")) and (
                in_anon or (line.startswith("static ") and at_ns_scope)):
            m = DECL.match(line)
            if m:
                name = m.group(1) or m.group(2) or m.group(3)
                if name and name not in ("operator", "override", "const", "noexcept"):
                    names.add(name)
        opened = "other"
        if re.match(r"^namespace\s*\{", line):
            opened = "anon"
        elif re.match(r"^(inline\s+)?namespace\s+[\w:]+\s*\{", line):
            opened = "ns"
        for ch in raw:
            if ch == "{":
                scopes.append(opened)
                opened = "other"
            elif ch == "}" and scopes:
                scopes.pop()
    return names, frozenset(usings), alone


def main():
    size = int(sys.argv[1])
    batches = []  # (names, members as (using-directives, path))
    alone = []
    for path in sys.argv[2:]:
        if not path.endswith((".cpp", ".cc", ".cxx")):
            continue
        try:
            text = open(path, encoding="utf-8", errors="replace").read()
        except OSError:
            alone.append(path)
            continue
        names, usings, by_itself = local_names(text)
        if by_itself:
            alone.append(path)
            continue
        for taken, members in batches:
            # The directives of a batch's sources must form a chain by inclusion: ordered from fewest to
            # most, each source then sees only directives it names itself.
            if len(members) < size and not (taken & names) and all(
                    directives <= usings or usings <= directives for directives, _ in members):
                taken |= names
                members.append((usings, path))
                break
        else:
            batches.append((set(names), [(usings, path)]))
    # Printed in compile order: a batch's sources from the fewest directives to the most.
    for index, (_, members) in enumerate(batches):
        for _, path in sorted(members, key=lambda member: len(member[0])):
            print(f"{index} {path}")
    for path in alone:
        print(f"- {path}")


if __name__ == "__main__":
    main()
