#!/usr/bin/env python3
"""Checks that no layer of src/ includes a header (or imports a schema) of a layer it does not depend on.

The layer table is written by src/CMakeLists.txt at configure time (<build>/layers.txt): one line per layer,
`name|folders|excluded folders|files|dependencies`, and `records:name|folders` for the schema folders whose
generated records a layer builds. Usage: check_layers.py <source dir> <layers.txt>
"""
import os
import re
import sys


def split(field):
    return [item for item in field.split(",") if item]


def main():
    source, table = sys.argv[1], sys.argv[2]
    src = os.path.join(source, "src")
    layers = {}
    records = {}
    for line in open(table, encoding="utf-8"):
        line = line.strip()
        if not line:
            continue
        fields = line.split("|")
        if fields[0].startswith("records:"):
            records.setdefault(fields[0][len("records:"):], []).extend(split(fields[1]))
            continue
        name, dirs, exclude, files, deps = fields
        layers[name] = {
            "dirs": split(dirs),
            "exclude": split(exclude),
            "files": set(split(files)),
            "deps": [d for d in split(deps) if d in layers or d.startswith("talemo_")],
        }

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

    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    schema_import = re.compile(r'^\s*import\s+"([^"]+)"', re.M)
    problems = []
    for folder, _, names in os.walk(src):
        for file_name in names:
            if not file_name.endswith((".h", ".cpp", ".records")):
                continue
            path = os.path.relpath(os.path.join(folder, file_name), src).replace(os.sep, "/")
            me = owner(path)
            if me is None:
                continue
            text = open(os.path.join(folder, file_name), encoding="utf-8").read()
            pattern = schema_import if file_name.endswith(".records") else include
            for match in pattern.finditer(text):
                target = match.group(1)
                theirs = owner(target)
                if theirs is not None and theirs not in allowed[me]:
                    line = text.count("\n", 0, match.start()) + 1
                    problems.append(f"src/{path}:{line}: {me} uses {target} of {theirs}, which it does not depend on")
    for problem in sorted(problems):
        print(problem)
    if problems:
        print(f"{len(problems)} uses across layers that the build does not declare")
        return 1
    print(f"layers: {len(layers)} checked, no undeclared use")
    return 0


if __name__ == "__main__":
    sys.exit(main())
