#!/usr/bin/env python3
"""Cases of tools/check_layers.py over small made-up source trees: the layer check and the folder rule
(two-way includes between top folders of src/features/ and their baseline)."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# One layer holds every feature folder, so only the folder rule decides; talemo_json is below it.
TABLE = """\
talemo_json|core/json|||,
talemo_features|features|||talemo_json,
records:talemo_features|features
"""

HEADERS = [
    "core/json/json.h",
    "features/alpha/alpha.h",
    "features/alpha/screens/alpha_screen.h",
    "features/beta/beta.h",
    "features/gamma/gamma.h",
]


def tree(files, baseline=None, table=TABLE):
    """A temporary source folder with src/<path> for every header and file given, the layer table and,
    when given, tools/folder_ties_baseline.txt."""
    root = tempfile.TemporaryDirectory()
    contents = {path: "#pragma once\n" for path in HEADERS}
    contents.update(files)
    for path, text in contents.items():
        full = os.path.join(root.name, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)
    with open(os.path.join(root.name, "layers.txt"), "w", encoding="utf-8") as out:
        out.write(table)
    if baseline is not None:
        os.makedirs(os.path.join(root.name, "tools"))
        with open(os.path.join(root.name, "tools", "folder_ties_baseline.txt"), "w", encoding="utf-8") as out:
            out.write(baseline)
    return root


def run(root, *options):
    result = subprocess.run([sys.executable, CHECK, root.name, os.path.join(root.name, "layers.txt"), *options],
                            capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


ALPHA_USES_BETA = {"features/alpha/alpha.cpp": '#include "features/alpha/alpha.h"\n#include "features/beta/beta.h"\n'}
BETA_USES_ALPHA = {"features/beta/beta.cpp": '#include <vector>\n\n#include "features/alpha/screens/alpha_screen.h"\n'}
TIE = {**ALPHA_USES_BETA, **BETA_USES_ALPHA}

# name, files, baseline (None: no file), passes, texts the output holds
CASES = [
    ("no includes between features", {}, None, True, ["folders: 0 two-way ties, all in the baseline"]),
    ("a one-way include", ALPHA_USES_BETA, None, True, ["folders: 0 two-way ties, all in the baseline"]),
    ("one-way includes both ways round a third folder",
     {**ALPHA_USES_BETA, "features/beta/beta.cpp": '#include "features/gamma/gamma.h"\n'}, None, True,
     ["folders: 0 two-way ties"]),
    ("a two-way tie not in the baseline", TIE, "", False,
     ["features/alpha and features/beta include each other",
      "features/alpha -> features/beta: 1 include, e.g. src/features/alpha/alpha.cpp:2 -> features/beta/beta.h",
      "features/beta -> features/alpha: 1 include, e.g. src/features/beta/beta.cpp:3 -> "
      "features/alpha/screens/alpha_screen.h"]),
    ("a two-way tie and no baseline file", TIE, None, False, ["features/alpha and features/beta include each other"]),
    ("a tie through a schema import and its generated header",
     {"features/alpha/a.records": 'import "features/beta/b.records"\n', "features/beta/b.records": "",
      "features/beta/beta.cpp": '#include "features/alpha/a.gen.h"\n'}, "", False,
     ["src/features/alpha/a.records:1 -> features/beta/b.records",
      "src/features/beta/beta.cpp:1 -> features/alpha/a.gen.h"]),
    ("includes of files that are not under src/ are ignored",
     {"features/alpha/alpha.cpp": '#include "features/beta/missing.h"\n', **BETA_USES_ALPHA}, None, True,
     ["folders: 0 two-way ties"]),
    ("a baselined tie", TIE, "# ties\n\nalpha <-> beta  # the alpha screen shows beta's card\n", True,
     ["folders: 1 two-way ties, all in the baseline"]),
    ("a stale baseline entry", ALPHA_USES_BETA, "alpha <-> beta  # the alpha screen shows beta's card\n", False,
     ["tools/folder_ties_baseline.txt:1: alpha <-> beta is no longer a two-way tie; delete the line"]),
    ("a baseline entry of a folder that is gone", {}, "alpha <-> omega  # gone\n", False,
     ["alpha <-> omega is no longer a two-way tie; delete the line"]),
    ("an entry without a reason", TIE, "alpha <-> beta\n", False,
     ["tools/folder_ties_baseline.txt:1: alpha <-> beta has no reason"]),
    ("an entry with an empty reason", TIE, "alpha <-> beta  #\n", False, ["alpha <-> beta has no reason"]),
    ("an entry whose reason is still to do", TIE, "alpha <-> beta  # TODO reason\n", False,
     ["alpha <-> beta has no reason"]),
    ("an entry with the names unsorted", TIE, "beta <-> alpha  # shared card\n", False,
     ["write the names sorted: `alpha <-> beta`"]),
    ("a line that is not an entry", TIE, "alpha beta\n", False, ["cannot read `alpha beta`"]),
    ("top folders of core/ are outside the rule",
     {"core/json/json.cpp": '#include "core/state/state.h"\n', "core/state/state.h": '#include "core/json/json.h"\n'},
     None, True, ["folders: 0 two-way ties"]),
]


class FolderRule(unittest.TestCase):
    def test_cases(self):
        for name, files, baseline, passes, texts in CASES:
            with self.subTest(name):
                root = tree(files, baseline)
                with root:
                    code, output = run(root)
                self.assertEqual(code == 0, passes, output)
                for text in texts:
                    self.assertIn(text, output)

    def test_layer_check_still_runs(self):
        table = "talemo_json|core/json|||,\ntalemo_features|features|||,\n"
        root = tree({"core/json/json.cpp": '#include "features/alpha/alpha.h"\n'}, None, table)
        with root:
            code, output = run(root)
        self.assertEqual(code, 1, output)
        self.assertIn("src/core/json/json.cpp:1: talemo_json uses features/alpha/alpha.h of talemo_features, "
                      "which it does not depend on", output)
        self.assertIn("1 uses across layers that the build does not declare", output)
        self.assertIn("folders: 0 two-way ties, all in the baseline", output)

    def test_clean_tree_prints_both_summaries(self):
        root = tree(ALPHA_USES_BETA)
        with root:
            code, output = run(root)
        self.assertEqual(code, 0, output)
        self.assertEqual(output.splitlines(),
                         ["layers: 2 checked, no undeclared use", "folders: 0 two-way ties, all in the baseline"])

    def test_ties_lists_the_smaller_direction(self):
        files = {**TIE, "features/beta/more.cpp": '#include "features/alpha/alpha.h"\n'}
        root = tree(files, "")
        with root:
            code, output = run(root, "--ties")
        self.assertEqual(code, 0, output)
        self.assertIn("features/alpha <-> features/beta (NOT in the baseline): alpha -> beta 1 include, "
                      "beta -> alpha 2 includes", output)
        self.assertIn("  alpha -> beta:\n    src/features/alpha/alpha.cpp:2 -> features/beta/beta.h", output)
        self.assertNotIn("src/features/beta/more.cpp", output)

    def test_write_baseline_keeps_reasons(self):
        files = {**TIE, "features/gamma/gamma.cpp": '#include "features/alpha/alpha.h"\n',
                 "features/alpha/more.cpp": '#include "features/gamma/gamma.h"\n'}
        baseline = "# our ties\n\nalpha <-> beta  # the alpha screen shows beta's card\nbeta <-> gamma  # gone\n"
        root = tree(files, baseline)
        with root:
            code, output = run(root, "--write-baseline")
            self.assertEqual(code, 0, output)
            path = os.path.join(root.name, "tools", "folder_ties_baseline.txt")
            with open(path, encoding="utf-8") as written:
                text = written.read()
            self.assertEqual(text, "# our ties\n\nalpha <-> beta  # the alpha screen shows beta's card\n"
                                   "alpha <-> gamma  # TODO reason\n")
            code, output = run(root)
        self.assertEqual(code, 1, output)
        self.assertIn("alpha <-> gamma has no reason", output)


if __name__ == "__main__":
    unittest.main()
