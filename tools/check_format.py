#!/usr/bin/env python3
"""Fails when a C++ file of the checkout differs from what clang-format (the repository's .clang-format)
makes of it. Usage: check_format.py <source dir>. The files are those git tracks."""
import shutil
import subprocess
import sys


def main():
    source = sys.argv[1]
    tool = shutil.which("clang-format")
    if tool is None:
        print("clang-format is not installed (scripts/setup installs it)")
        return 1
    files = subprocess.run(["git", "-C", source, "ls-files", "*.cpp", "*.h"], check=True, capture_output=True,
                           text=True).stdout.split()
    result = subprocess.run([tool, "--dry-run", "--Werror", *files], cwd=source, capture_output=True, text=True)
    unformatted = sorted({line.split(":", 1)[0] for line in result.stderr.splitlines() if "error:" in line})
    for name in unformatted:
        print(f"{name}: not formatted (clang-format -i {name})")
    if result.returncode != 0 and not unformatted:
        print(result.stderr)
    return 1 if result.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
