#!/usr/bin/env python3
"""The translation key check on small source trees: each kind of fault it must report, and what it accepts."""

import json
import os
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("TALEMO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import check_i18n_keys  # noqa: E402

EN = {"a.one": "One", "a.many": "{count} file|{count} files", "a.name": "Hi {name}"}
RU = {"a.one": "Один", "a.many": "{count} файл|{count} файла|{count} файлов", "a.name": "Привет, {name}"}


def run(code, en=None, ru=None, raw_en=None):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "src", "x"))
        os.makedirs(os.path.join(root, "assets", "i18n"))
        with open(os.path.join(root, "src", "x", "a.cpp"), "w", encoding="utf-8") as f:
            f.write(code)
        for name, table in (("en", en if en is not None else EN), ("ru", ru if ru is not None else RU)):
            with open(os.path.join(root, "assets", "i18n", name + ".json"), "wb") as f:
                f.write(raw_en if (raw_en is not None and name == "en") else json.dumps(table).encode("utf-8"))
        return check_i18n_keys.check(root)


class CheckI18nKeys(unittest.TestCase):
    def test_accepts_every_call_form_with_both_tables(self):
        code = ('auto a = tr.t("a.one");\nauto b = tr->plural("a.many", n);\n'
                'const char* k = trKey("a.name");\nauto c = trPluralKey("a.many");\n'
                '// tr.t("only.in.a.comment")\n')
        self.assertEqual(run(code), [])

    def test_reports_each_fault(self):
        cases = [
            ('tr.t("b.missing");', None, None, "'b.missing' is missing from en.json"),
            ('x = trKey("b.ru");', dict(EN, **{"b.ru": "x"}), None, "'b.ru' is missing from ru.json"),
            ("", dict(EN, extra="x"), None, "'extra' is in en.json but not in ru.json"),
            ('tr.plural("a.one", 2);', None, None, "en.json: 'a.one' has 1 plural form(s), en needs 2"),
            ("", None, dict(RU, **{"a.many": "{count} файл|{count} файлов"}), "ru.json: 'a.many' has 2"),
            ("", None, dict(RU, **{"a.name": "Привет, {user}"}), "'a.name' names placeholders ['name']"),
        ]
        for code, en, ru, expected in cases:
            with self.subTest(expected=expected):
                errors = run(code, en, ru)
                self.assertTrue(any(expected in e for e in errors), errors)

    def test_refuses_tables_that_are_not_utf8_objects(self):
        for raw in (b"[1]", b'{"a": "\xff"}', b'{"a.one": "One", "a.one": "Two"}'):
            with self.subTest(raw=raw):
                self.assertTrue(run("", raw_en=raw))


if __name__ == "__main__":
    unittest.main()
