#!/usr/bin/env python3
"""The record generator's handling of schemas: what it refuses and why, imports and dependency files.
What the generated code does is tested by the contracts tests."""

import contextlib
import io
import os
import sys
import tempfile
import textwrap
import types
import unittest

SOURCE_DIR = os.environ.get("TALEMO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.dont_write_bytecode = True  # nothing lands in the source tree
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "recordgen"))
import recordgen  # noqa: E402


class Generator:
    def __init__(self, folder):
        self.folder = folder

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            # Texts that open with a line break are indented blocks of the test source.
            f.write(textwrap.dedent(text).lstrip("\n") if text.startswith("\n") else text)
        return path

    def run(self, text, name="s.records"):
        schema = self.write(name, text)
        stem = os.path.join(self.folder, "out", name.replace(".records", ""))
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            code = recordgen.main(
                ["--schema", schema, "--header", stem + ".gen.h", "--source", stem + ".gen.cpp",
                 "--include-name", name.replace(".records", ".gen.h"), "--import-root", self.folder,
                 "--depfile", stem + ".gen.d"])
        return types.SimpleNamespace(returncode=code, stderr=errors.getvalue(), stdout=""), stem


class SchemaErrors(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.gen = Generator(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_refuses_bad_schemas_with_the_line_and_the_reason(self):
        cases = [
            ("record A\n  x: text\n", ":2: expected the field's entry"),
            ("record A\n  x: txt required\n", ":2: unknown type txt"),
            ("record A\n  x: text = 5\n", ":2: A.x: 5 is not a text"),
            ("record A\n  x: integer = 1.5\n", ":2: A.x: 1.5 is not an integer"),
            ("record A\n  x: flag = \"false\"\n", ":2: A.x: \"false\" is not a flag"),
            ("record A\n  x: list<text> = [1]\n", ":2: A.x: 1 is not a text"),
            ("record A\n  x: text = none\n", "is not a default for a text"),
            ("enum E\n  a\nrecord A\n  x: E fallback b\n", ":4: A.x: b is not a member of E"),
            ("enum E\n  a\nrecord A\n  x: E = b\n", ":4: A.x: b is not a member of E"),
            ("record A\n  x: text fallback a\n", "'fallback' is for enum fields"),
            ("record A\n  x: text strict\n", "'strict' as an entry is for enums"),
            ("record A\n  x: text required\n  x: flag = false\n", ":3: A.x is declared twice"),
            ("record A\n  x: text required\n  y: text required key \"x\"\n", "JSON key \"x\" is used twice"),
            ("record A\n  b: B required\nrecord B\n  a: A optional\n", "records hold each other by value"),
            ("record A\n  a: A optional\n", "records hold each other by value (A -> A)"),
            ("record A\n  x: list<text = []\n", "expected '>'"),
            ("record A weird\n", "unknown record flag weird"),
            ("record A no-read custom-read\n", "no-read and custom-read exclude each other"),
            ("  x: text required\n", ":1: an indented line belongs to a record or an enum"),
            ("record A\n  x: text required key\n", "expected the JSON key"),
            ("record A\n  x: text required skip\n", "'skip' applies to lists and maps"),
            ("record A\n  x: text optional shared\n", "'shared' applies to optional records, lists and maps"),
            ("record A\n  x: list<text> = [] shared\n", "'shared' applies to optional records, lists and maps"),
            ("record A\n  x: text optional lenient strict\n", "lenient or strict once"),
            ("record A\n  x: text optional foo\n", "unknown field modifier foo"),
            ("record A\n\tx: text required\n", "indent with blanks, not tabs"),
            ("enum E\n  a \"x\"\n  b \"x\"\n", "wire string \"x\" is used twice"),
            ("enum E\n  a\n  a\n", "E.a is declared twice"),
            ("enum E\n", "enum E has no members"),
            ("record A\nrecord A\n", "A is declared twice"),
            ("record text\n", "text is a type of the schema format"),
            ("extern record A \"a.h\"\nrecord A\n", "A is declared here and named by 'extern'"),
            ("record A\n  x: B optional\nrecord B no-equality\n  y: text required\n", "B has no-equality"),
            ("record A\n  A: text required\n", "the C++ name A of A is taken"),
            ("import \"nope.records\"\n", "imported schema \"nope.records\" not found"),
            ("import \"x.h\"\n", "an import names a .records schema"),
            ("record A\nnamespace x\n", "the namespace line comes before"),
            ("decl int x;\n", "'decl' belongs inside a record"),
            ("mode loose\n", "mode is lenient or strict"),
            ("frobnicate\n", "unknown declaration 'frobnicate'"),
            ("record A\n  x: text = \"\\ud800\"\n", "lone surrogate"),
        ]
        for text, expected in cases:
            with self.subTest(schema=text):
                result, _ = self.gen.run(text)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stderr)

    def test_imports_other_schemas_and_names_them_in_the_depfile(self):
        self.gen.write("people/user.records", """
            namespace talemo::people
            enum Role
              admin "admin"
              member "member"
            record User
              id: text required
            """)
        result, stem = self.gen.run("""
            import "people/user.records"
            record Team
              lead: User required
              role: Role = member
              others: list<User> = []
            """)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(stem + ".gen.h", encoding="utf-8") as f:
            header = f.read()
        self.assertIn('#include "people/user.gen.h"', header)
        self.assertIn("::talemo::people::User lead{};", header)
        self.assertIn("::talemo::people::Role role = ::talemo::people::Role::member;", header)
        with open(stem + ".gen.d", encoding="utf-8") as f:
            self.assertIn(os.path.join(self.tmp.name, "people", "user.records"), f.read())

    def test_renames_members_that_clash_with_cpp(self):
        result, stem = self.gen.run("""
            enum Op
              delete "delete"
            record A
              new: flag = false
              hash: text optional
              toString: text optional
            """)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(stem + ".gen.h", encoding="utf-8") as f:
            header = f.read()
        for name in ("delete_,", "bool new_ = false;", "hash_{};", "toString_{};"):
            self.assertIn(name, header)
        with open(stem + ".gen.cpp", encoding="utf-8") as f:
            source = f.read()
        self.assertIn('text.field("hash", this->hash_);', source)
        self.assertIn('in.orDefault<bool>("new", false)', source)

    def test_leaves_unchanged_outputs_untouched(self):
        text = "record A\n  x: text required\n"
        result, stem = self.gen.run(text)
        self.assertEqual(result.returncode, 0, result.stderr)
        before = os.stat(stem + ".gen.h").st_mtime_ns
        os.utime(stem + ".gen.h", ns=(before - 10**9, before - 10**9))
        result, _ = self.gen.run(text)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(stem + ".gen.h").st_mtime_ns, before - 10**9)


if __name__ == "__main__":
    unittest.main()
