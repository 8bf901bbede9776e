#!/usr/bin/env python3
"""Writes bench/markdown_mixed_corpus.json: 10,000 chat messages of the message dialect (mentions of
people, roles and channels, custom emoji, emphasis, inline code and code blocks, links, lists, quotes,
spoilers), made from a fixed seed so that every run writes the same file. markdown_bench reads it."""
import json
import os
import random

rng = random.Random(20261231)

WORDS = ("the build is green again and I moved the flaky test into its own file so we can see why it "
         "fails on the slow machines but not here please check before merging and ping me if the numbers "
         "look off tomorrow morning release notes draft review meeting moved to thursday lunch deploy "
         "rollback staging dashboard latency cache warm cold queue worker thread socket reply").split()
LANGS = ["js", "cpp", "py", "rust", "", "sql", "bash"]
CODE = [
    "const total = items.reduce((a, b) => a + b.price, 0);",
    "if (total > 100) notify(user, \"over budget\");",
    "for (auto& row : rows) row.layout(width);",
    "SELECT id, name FROM users WHERE active = 1;",
    "def retry(f, times=3):\n    return f()",
    "cargo build --release && ./target/release/app",
]


def words(n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def inline():
    kind = rng.randrange(14)
    w = words(rng.randint(1, 3))
    if kind == 0:
        return f"**{w}**"
    if kind == 1:
        return f"_{w}_"
    if kind == 2:
        return f"*{w}*"
    if kind == 3:
        return f"`{rng.choice(['retry()', 'x += 1', 'npm ci', 'git push -f', 'nullptr'])}`"
    if kind == 4:
        return f"<@{rng.randint(100, 999)}>"
    if kind == 5:
        return f"<@&{rng.randint(1, 20)}>"
    if kind == 6:
        return f"<#{rng.randint(200, 260)}>"
    if kind == 7:
        return f"[{w}](https://docs.example.test/{rng.choice(WORDS)}/{rng.randint(1, 99)})"
    if kind == 8:
        return f"https://a.example.test/{rng.choice(WORDS)}?id={rng.randint(1, 9999)}"
    if kind == 9:
        return f"~~{w}~~"
    if kind == 10:
        return f"||{w}||"
    if kind == 11:
        return f"<:70000000000000000{rng.randint(1, 9)}:png>"
    if kind == 12:
        return f"__{w}__"
    return w


def sentence():
    parts = [words(rng.randint(2, 8))]
    for _ in range(rng.randint(0, 3)):
        parts.append(inline())
        parts.append(words(rng.randint(1, 6)))
    return " ".join(parts) + rng.choice([".", "!", "?", "", " 🙂"])


def message():
    shape = rng.randrange(10)
    if shape <= 4:
        return sentence() if rng.random() < 0.6 else sentence() + " " + sentence()
    if shape == 5:
        lang = rng.choice(LANGS)
        body = "\n".join(rng.choice(CODE) for _ in range(rng.randint(1, 5)))
        return f"{sentence()}\n```{lang}\n{body}\n```\n{sentence()}"
    if shape == 6:
        marker = rng.choice(["- ", "* ", "1. "])
        items = "\n".join(marker + sentence() for _ in range(rng.randint(2, 5)))
        return f"{sentence()}\n{items}"
    if shape == 7:
        quoted = "\n".join("> " + sentence() for _ in range(rng.randint(1, 3)))
        return f"{quoted}\n{sentence()}"
    if shape == 8:
        return f"# {words(3)}\n{sentence()}\n\n{sentence()}"
    return f"{sentence()}\n{sentence()}\n> {sentence()}\n- {sentence()}\n- {inline()} {sentence()}"


corpus = [message() for _ in range(10000)]
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "markdown_mixed_corpus.json")
with open(path, "w", encoding="utf-8") as out:
    json.dump(corpus, out, ensure_ascii=False, indent=0)
    out.write("\n")
