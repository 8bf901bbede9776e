#!/usr/bin/env python3
"""Checks the translation tables against the keys the code uses.

A key is used when a C++ file under src/ writes it as a literal in one of these forms (see CONTRIBUTING.md):
  tr.t("area.key" ...)        tr->t("area.key" ...)         a text of one form
  tr.plural("area.key", n ...)                              a text of plural forms
  trKey("area.key")           trPluralKey("area.key")       a key chosen at run time, written where it is chosen
Lines that are comments are not read.

It fails when a used key is missing from assets/i18n/en.json or ru.json, when a key is in one table only,
when a text has the wrong number of plural forms (en 2, ru 3: every plural key, and every text holding "|"),
or when the two languages' texts of a key name different placeholders.
Usage: check_i18n_keys.py <source dir>
"""
import json
import os
import re
import sys

FORMS = {"en": 2, "ru": 3}
SINGLE = re.compile(r'(?:\.|->)t\(\s*"([^"\\]+)"|\btrKey\(\s*"([^"\\]+)"\s*\)')
PLURAL = re.compile(r'(?:\.|->)plural\(\s*"([^"\\]+)"|\btrPluralKey\(\s*"([^"\\]+)"\s*\)')
PLACEHOLDER = re.compile(r"\{([A-Za-z0-9_]+)\}")


def used_keys(src):
    single, plural = {}, {}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    code = line.strip()
                    if code.startswith(("//", "*", "/*")):
                        continue
                    where = "%s:%d" % (os.path.relpath(path, src), number)
                    for pattern, into in ((SINGLE, single), (PLURAL, plural)):
                        for match in pattern.finditer(line):
                            into.setdefault(match.group(1) or match.group(2), where)
    return single, plural


def load_table(path):
    with open(path, "rb") as f:
        data = f.read()
    def unique(pairs):
        seen = {}
        for key, value in pairs:
            # A key given twice keeps only its last text, silently: the other caller reads the wrong one.
            if key in seen:
                raise ValueError("%r is given twice" % key)
            seen[key] = value
        return seen

    table = json.loads(data.decode("utf-8", errors="strict"), object_pairs_hook=unique)
    if not isinstance(table, dict):
        raise ValueError("%s is not a JSON object" % path)
    return {key: value if isinstance(value, str) else json.dumps(value) for key, value in table.items()}


def check(source):
    errors = []
    tables = {}
    for code in FORMS:
        path = os.path.join(source, "assets", "i18n", code + ".json")
        try:
            tables[code] = load_table(path)
        except (OSError, ValueError) as e:
            errors.append("%s: %s" % (path, e))
    if errors:
        return errors
    single, plural = used_keys(os.path.join(source, "src"))
    for key, where in sorted({**single, **plural}.items()):
        for code in FORMS:
            if key not in tables[code]:
                errors.append("%s: key %r is missing from %s.json" % (where, key, code))
    for code, other in (("en", "ru"), ("ru", "en")):
        for key in sorted(set(tables[code]) - set(tables[other])):
            errors.append("key %r is in %s.json but not in %s.json" % (key, code, other))
    for code, count in FORMS.items():
        for key, text in sorted(tables[code].items()):
            forms = text.split("|")
            if (key in plural or len(forms) > 1) and len(forms) != count:
                errors.append("%s.json: %r has %d plural form(s), %s needs %d" % (code, key, len(forms), code, count))
    for key in sorted(set(tables["en"]) & set(tables["ru"])):
        names = {code: set(PLACEHOLDER.findall(tables[code][key])) for code in FORMS}
        if names["en"] != names["ru"]:
            errors.append("%r names placeholders %s in en.json but %s in ru.json"
                          % (key, sorted(names["en"]), sorted(names["ru"])))
    return errors


def main():
    errors = check(sys.argv[1])
    for error in errors:
        print(error)
    if errors:
        print("%d translation problem(s)" % len(errors))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
