#!/usr/bin/env python3
"""Flags a feature coroutine that keeps a reference or raw pointer to a container-held object (a
controller, the container itself) across a `co_await` without waiting through `state::owned`.

A coroutine of src/features/ (a function or lambda returning QCoro::Task) is read as text. Its held names
are its parameters (a lambda's too) and locals declared as a reference or raw pointer to a controller class
(a class that derives from state::Notifier anywhere under src/) or to state::ProviderContainer, and its
locals bound to `...notifier())`. A held name that is used after a plain `co_await` that follows its
declaration is a hit. An owned await (awaiting a name bound by `auto w = state::owned(...)`) covers what
its owner keeps, so the awaits after a declaration that are all owned ones leave it no hit.

A class that keeps a `state::Lifetime` of its own (a voice session, the microphone gate, a pack window), or
takes one from a base class written under src/ (a screen share manager through its track publisher), is
read as a controller is: its work is owned by that lifetime, and its base classes' members are its own.

A member coroutine of a controller holds `this`, and so does a lambda coroutine written in a member function
that captures `this` (by name or by a default capture): a use of `this` or of a member of the controller (a
field or function declared in its class, or the notifier's own `state()`, `update()`, `ref()`, ...) after a
plain `co_await` is a hit (`path: Class::function: this`). An `AliveToken` check after the await does not
make it none: the owned await is the one way. Waiting for another member coroutine of the same controller
whose every await is an owned one (or waits for such a member coroutine in turn) counts as owned, since
its owner's end reaches the awaiter as `OwnerGone`.

A lambda coroutine also holds what its capture list takes: `this` under another name (`[ctl = this]`), and
the enclosing function's references and pointers to a controller or the container, captured by name, by
an init capture or by a default capture (`[&]`, `[=]`) that its body uses. A local bound to a container
(`auto& c = w->container()`, `auto* c = envOf(w).container()`) is held as a controller is. A name bound
anew by a statement that runs whatever branch the code after the await takes (`c = envOf(from).container();`,
not under an `if`) before its next use, and an await followed by a bare `co_return;` outside any try block,
make no hit, nor does a namespace that shares a member's name (`state::errorText`).

A `catch (...)` of a try block that waits through an owned await (or for a member coroutine of the same
controller that waits only through owned ones), with no `catch (const state::OwnerGone&) { throw; }` before
it, takes the owner's end for an error: when it touches the owner (`this`, a held name, or a name the
owned await's owner is made of) in its body, or after the try statement when it does not end the coroutine
or throw, it is a hit (`path: coroutine: catch (...)`).

Any other object's member coroutine (a screen's, a media pipeline's), and a lambda coroutine written in one
of its member functions that captures `this`, may be resumed after the object went: an owner made of `this`
(`state::spawnFor(this)`, `state::Owner(this)`) or a member reached through `this->` after a plain
`co_await` is a hit (`path: coroutine: this after await`), unless a check that the object lives stands
between: an `if (!self ...)` that ends the coroutine (by `co_return` or a throw, also at the end of its
block), or an `if (self ...)` or `self && ...` around the use, where `self` is a name bound to `this` (a
QPointer) or to a lifetime's token. The owner taken before the await, or an owned await, makes none.

Not read: pointers to screens (a screen is not container-held; its work names the screen as owner), names
copied out of a held one, and which owner an owned await names (any owned await covers every held name).

A hit is named `path: coroutine: name`, the coroutine by its function's name, a lambda coroutine by the
function it is written in and its place among that function's lambda coroutines (`run/lambda 2`): no line
numbers, which move with every edit above them.

Today's hits are listed in tools/owned_awaits_baseline.txt. The baseline may only shrink: a hit not in it
fails, and so does an entry that is no longer a hit (remove its line).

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


# What a controller reaches through `this` without naming it: the notifier's own members.
NOTIFIER_MEMBERS = {"state", "setState", "update", "ref", "mounted", "aliveToken", "container", "subscribe"}
NOT_MEMBERS = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "operator", "static_cast",
               "const_cast", "reinterpret_cast", "dynamic_cast", "alignof", "noexcept", "co_return", "co_await",
               "explicit", "throw", "catch", "template", "typename", "Q_OBJECT", "Q_SIGNALS", "signals"}
DECLARED = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
FIELD = re.compile(r"\b([A-Za-z]\w*_)\b")
STATIC = re.compile(r"\bstatic\s+[^;(){}=]*?\b(\w+)\s*\(")


CLASS = re.compile(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::([^;{]*))?\{")
LIFETIME = re.compile(r"\bstate::Lifetime\s+\w+\s*;")
BASE = re.compile(r"(?:\b(?:public|protected|private|virtual)\s+)*(?:[\w:]+::)?(\w+)\s*(?:<.*)?$", re.S)


def base_names(bases):
    """The class names a base list (`public OwnTrackPublisher<ScreenShareState>, public QObject`) names."""
    out = []
    depth, part = 0, ""
    for c in (bases or "") + ",":
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        if c == "," and depth == 0:
            found = BASE.match(part.strip())
            if found:
                out.append(found.group(1))
            part = ""
        else:
            part += c
    return out


def member_names(body, own_name):
    members = {n for n in DECLARED.findall(body) if n not in NOT_MEMBERS and n != own_name}
    members.update(FIELD.findall(body))
    # A static member function holds no `this`.
    members.update("static " + n for n in STATIC.findall(body))
    return members


def controller_classes(src):
    """The controller classes (and the container) by name, each with the names of its members. A class
    that keeps a `state::Lifetime` of its own (a voice session, the microphone gate, a pack window), or
    takes one from a base class of the tree (a screen share manager through its track publisher), is read
    as a controller is: its work is owned by that lifetime, as a controller's is by its notifier's."""
    classes = {"ProviderContainer": set()}
    written = {}
    for folder, _, files in os.walk(src):
        for name in files:
            if name.endswith((".h", ".cpp")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    text = strip(f.read())
                for m in NOTIFIER.finditer(text):
                    brace = text.find("{", m.start())
                    body = text[brace:matching_brace(text, brace) + 1] if brace >= 0 else ""
                    members = classes.setdefault(m.group(1), set())
                    members.update(member_names(body, m.group(1)) | NOTIFIER_MEMBERS)
                for m in CLASS.finditer(text):
                    brace = m.end() - 1
                    body = text[brace:matching_brace(text, brace) + 1]
                    bases, members, own = written.setdefault(m.group(1), (set(), set(), [False]))
                    bases.update(base_names(m.group(2)))
                    members.update(member_names(body, m.group(1)))
                    own[0] = own[0] or LIFETIME.search(body) is not None

    def reach(name, seen):
        """A class's members with its bases' in the tree, and whether one of them keeps a lifetime."""
        if name not in written or name in seen:
            return set(), False
        seen.add(name)
        bases, members, own = written[name]
        every, kept = set(members), own[0]
        for base in bases:
            more, held = reach(base, seen)
            every |= more
            kept = kept or held
        return every, kept

    for name in written:
        members, kept = reach(name, set())
        if kept:
            classes.setdefault(name, set()).update(members | NOTIFIER_MEMBERS)
    return classes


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


def matching_paren_before(text, close):
    """The position of the '(' that the ')' at `close` ends, or -1."""
    depth = 0
    for i in range(close, -1, -1):
        if text[i] == ")":
            depth += 1
        elif text[i] == "(":
            depth -= 1
            if depth == 0:
                return i
    return -1


FUNCTION_HEAD = re.compile(r"\)\s*(?:const|override|mutable|noexcept|final|\s)*(?:->[^{;]*)?$")
LAMBDA_TAIL = re.compile(r"\)\s*(?:mutable|noexcept|\s)*->\s*$")
SCOPE = re.compile(r"\b(?:namespace|class|struct|union|enum)\b[^;{}()]*$")
NAME_BEFORE = re.compile(r"(~?[A-Za-z_][\w:~]*)\s*$")


def functions(text):
    """(start, end, name) of each function body at the outermost function level of the text."""
    out = []
    i = 0
    while True:
        brace = text.find("{", i)
        if brace < 0:
            return out
        head_start = max(text.rfind(";", 0, brace), text.rfind("}", 0, brace), text.rfind("{", 0, brace))
        head = text[head_start + 1:brace]
        if SCOPE.search(head) or "(" not in head or not FUNCTION_HEAD.search(head):
            # A namespace or class body is read into; anything else (an initializer) is skipped.
            if SCOPE.search(head):
                i = brace + 1
            else:
                i = matching_brace(text, brace) + 1
            continue
        # The name stands before the head's first '(' (a constructor's initializers come after it).
        found = NAME_BEFORE.search(head[:head.index("(")])
        end = matching_brace(text, brace)
        out.append((brace, end, found.group(1) if found else "?"))
        i = end + 1


def coroutines(text, every=False):
    """(key, head, body, capture, within) of each function or lambda returning QCoro::Task that has a body
    with a co_await (with `every`, also those without). The key names a function by its name, and a lambda by
    the function it is in and its place among that function's lambda coroutines; `capture` is a lambda's
    capture list (None for a function) and `within` the function a lambda is written in."""
    out = []
    outer = functions(text)
    lambdas = {}
    for match in TASK.finditer(text):
        brace = text.find("{", match.end())
        semicolon = text.find(";", match.end())
        if brace < 0 or (0 <= semicolon < brace):
            continue
        head = text[match.start():brace]
        if "(" in head:
            # A function: its head ends with ')' and qualifiers.
            if not FUNCTION_HEAD.search(head):
                continue
            found = NAME_BEFORE.search(head[:head.index("(")])
            key = found.group(1) if found else "?"
            capture, within, enclosing = None, None, ""
        else:
            # A lambda: `[...](...) -> QCoro::Task<...> {`; its parameters stand before the '->'.
            if not re.fullmatch(r"QCoro::Task\s*<[^{;()]*>\s*", head):
                continue
            tail = LAMBDA_TAIL.search(text[:match.start()])
            if not tail:
                continue
            opening = matching_paren_before(text, tail.start())
            if opening < 0:
                continue
            head = text[opening:brace]
            inside = [(start, end, name) for start, end, name in outer if start < brace < end]
            within = inside[0][2] if inside else "?"
            enclosing = text[inside[0][0]:opening] if inside else ""
            lambdas[within] = lambdas.get(within, 0) + 1
            key = f"{within}/lambda {lambdas[within]}"
            capture = capture_before(text, opening)
        end = matching_brace(text, brace)
        body = text[brace:end + 1]
        if every or "co_await" in body:
            out.append((key, head, body, capture, within, enclosing))
    return out


def capture_before(text, opening):
    """The capture list of the lambda whose parameters open at `opening`, or ''."""
    close = len(text[:opening].rstrip()) - 1
    if close < 0 or text[close] != "]":
        return ""
    depth = 0
    for i in range(close, -1, -1):
        if text[i] == "]":
            depth += 1
        elif text[i] == "[":
            depth -= 1
            if depth == 0:
                return text[i + 1:close]
    return ""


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
    # A reference or pointer to the container a screen or a notifier reaches (`auto& c = w->container()`).
    for m in CONTAINER_BOUND.finditer(body):
        names.setdefault(m.group(1), m.start())
    return names


CONTAINER_BOUND = re.compile(
    r"\bauto\s*(?:const\s*)?[*&]\s*(\w+)\s*=\s*[&*]?\s*[^;{}=]*?\bcontainer\(\s*\)\s*;")
INIT_CAPTURE = re.compile(r"&?\s*(\w+)\s*=\s*([^,]+)")


def captured_names(capture, body, enclosing, classes):
    """The names a lambda coroutine holds through its capture list: `this` under another name (`[ctl =
    this]`), and the references and pointers to a controller or the container of the function it is written
    in, captured by name, by an init capture, or by a default capture (`[&]`, `[=]`) that the body uses."""
    if not capture:
        return {}
    outer = held_names("", enclosing, classes) if enclosing else {}
    names = {}
    for part in (p.strip() for p in capture.split(",")):
        init = INIT_CAPTURE.fullmatch(part)
        if init:
            value = init.group(2).strip()
            source = re.fullmatch(r"[&*]?\s*(\w+)", value)
            if value == "this" or value == "*this" or (source and source.group(1) in outer):
                names.setdefault(init.group(1), -1)
            continue
        name = part.lstrip("&").strip()
        if name in outer:
            names.setdefault(name, -1)
        elif part in ("&", "="):
            for held in outer:
                if re.search(r"\b" + re.escape(held) + r"\b", body):
                    names.setdefault(held, -1)
    return names


# A name bound to an owned await, or to a request waited for through one (state::withRollback).
OWNED_NAME = re.compile(r"\b(?:auto|QCoro::Task\s*<[^;={}]*>)\s+(\w+)\s*=\s*state::(?:owned|withRollback)\(")
AWAITED = re.compile(r"co_await\s+(?:std::move\(\s*(\w+)\s*\)|(\w+))\s*[;)]")
AWAITED_OWNED = re.compile(r"co_await\s+state::owned\(")


LAMBDA_HEAD = re.compile(r"\[[^\[\];{}]*\]\s*(?:\([^()]*(?:\([^()]*\)[^()]*)*\))?\s*(?:mutable\s*)?(?:->\s*[^{;]*)?\{")


def nested_lambdas(body):
    """The spans of the lambdas written inside a body: their awaits are their own."""
    return [(m.start(), matching_brace(body, m.end() - 1)) for m in LAMBDA_HEAD.finditer(body, 1)]


def plain_awaits(body):
    """The positions of the awaits of a body that are not owned ones (a nested lambda's are its own)."""
    owned = set(OWNED_NAME.findall(body))
    nested = nested_lambdas(body)
    out = []
    for m in re.finditer(r"\bco_await\b", body):
        if any(start <= m.start() <= end for start, end in nested):
            continue
        awaited = AWAITED.match(body, m.start())
        name = awaited and (awaited.group(1) or awaited.group(2))
        if name in owned or AWAITED_OWNED.match(body, m.start()):
            continue
        out.append(m.start())
    return out


def member_class(key, classes):
    """The controller class of a member function named `Class::name`, or None."""
    if "::" not in key:
        return None
    owner, name = key.rsplit("::", 1)
    owner = owner.rsplit("::", 1)[-1]
    if owner not in classes or owner == "ProviderContainer" or "static " + name in classes[owner]:
        return None
    return owner


def holds_this(key, capture, within, classes):
    """The controller class whose `this` a coroutine holds: a member coroutine, or a lambda coroutine that
    captures `this` (by name or by a default capture) inside a member function."""
    if capture is None:
        return member_class(key, classes)
    cls = member_class(within or "", classes)
    if cls and re.search(r"\bthis\b|^\s*[=&]\s*(?:,|$)", capture):
        return cls
    return None


CALLED = re.compile(r"\bauto\s+(\w+)\s*=\s*(?:this->)?(\w+)\s*\(")
AWAIT_CALL = re.compile(r"co_await\s+(?:this->)?(\w+)\s*\(")


def covered_awaits(body, safe):
    """The plain awaits of a body that wait for a member coroutine of the same controller that itself waits
    only through state::owned (so its owner's end reaches the awaiter as OwnerGone)."""
    bound = dict(CALLED.findall(body))
    out = set()
    for position in plain_awaits(body):
        call = AWAIT_CALL.match(body, position)
        if call and call.group(1) in safe:
            out.add(position)
            continue
        awaited = AWAITED.match(body, position)
        name = awaited and (awaited.group(1) or awaited.group(2))
        if name in bound and bound[name] in safe:
            out.add(position)
    return out


def safe_members(text, classes):
    """Per controller class, its member coroutines in this text whose every await is an owned one or waits
    for another such member coroutine."""
    members = {}
    for key, _, body, capture, _, _ in coroutines(text, every=True):
        cls = member_class(key, classes) if capture is None else None
        if cls:
            members.setdefault(cls, {})[key.rsplit("::", 1)[1]] = body
    safe = {cls: set() for cls in members}
    changed = True
    while changed:
        changed = False
        for cls, bodies in members.items():
            for name, body in bodies.items():
                if name in safe[cls]:
                    continue
                plain = plain_awaits(body)
                if len(covered_awaits(body, safe[cls])) == len(plain):
                    safe[cls].add(name)
                    changed = True
    return safe


def uses_this(body, start, members):
    """Whether the body names `this`, or a member of the controller unqualified, after `start`. A name
    followed by `::` is a namespace or a class (`state::errorText`), not the member of that name."""
    names = sorted(members | {"this"}, key=len, reverse=True)
    use = re.compile(r"(?<![.\w>:~])(?:" + "|".join(re.escape(n) for n in names) + r")\b(?!\s*::)")
    return use.search(body, start) is not None


TRY = re.compile(r"\btry\s*\{")
HANDLER = re.compile(r"\s*catch\s*\(([^()]*)\)\s*\{")
ENDS = re.compile(r"(?:co_return\b[^;]*|throw\b[^;]*|std::rethrow_exception\([^;]*\))\s*;\s*\}$")


def unguarded_catches(body, owned_positions):
    """The `catch (...)` handlers of try blocks that wait for owned work, with no `catch (const
    state::OwnerGone&) { throw; }` before them: (handler start, end of the code it reaches). The code it
    reaches is its own body, and what follows the try statement unless the handler ends the coroutine or
    throws."""
    out = []
    for m in TRY.finditer(body):
        block_end = matching_brace(body, m.end() - 1)
        if not any(m.end() <= p <= block_end for p in owned_positions):
            continue
        at = block_end + 1
        passed = False
        handlers = []
        while True:
            handler = HANDLER.match(body, at)
            if not handler:
                break
            end = matching_brace(body, handler.end() - 1)
            handlers.append((handler.group(1).strip(), handler.start(), end))
            at = end + 1
        for what, start, end in handlers:
            if "OwnerGone" in what:
                passed = True
            elif what == "..." and not passed:
                own = body[start:end + 1]
                reach = len(body) if not ENDS.search(own) else end + 1
                out.append((start, reach))
    return out


OWNER_EXPRESSION = re.compile(r"\bstate::(?:owned|spawnFor)\(|\bstate::Owner\s+\w+\s*[({]|\bstate::Owner\(")
NOT_OWNERS = {"state", "Owner", "aliveToken", "ownerToken", "token", "this", "const", "auto"}


def owner_names(body):
    """The names an owned await's owner is made of (`state::Owner owner(context, channels.aliveToken())`
    names `context` and `channels`): what the owner's end takes away."""
    names = set()
    for m in OWNER_EXPRESSION.finditer(body):
        opening = m.end() - 1
        depth, i = 0, opening
        # The first argument of state::owned, every argument of an Owner.
        first_only = "owned(" in m.group(0) or "spawnFor(" in m.group(0)
        while i < len(body):
            c = body[i]
            if c in "({":
                depth += 1
            elif c in ")}":
                depth -= 1
                if depth == 0:
                    break
            elif c == "," and depth == 1 and first_only:
                break
            i += 1
        for name in re.findall(r"(?<![.\w>:])([A-Za-z_]\w*)\b(?!\s*::)", body[opening + 1:i]):
            if name not in NOT_OWNERS and not name.endswith("_") and not name[0].isupper():
                names.add(name)
    return names


REBOUND = re.compile(r"\s*=(?!=)")
RETURNS_AFTER = re.compile(r"\s*co_return\s*;")


def in_try(body, position):
    """Whether a position stands inside a try block: a throw there reaches its handlers."""
    for m in TRY.finditer(body, 0, position):
        if position <= matching_brace(body, m.end() - 1):
            return True
    return False


def returns_after(body, end_of_statement):
    """Whether the statement after an await's is a bare `co_return;` outside any try block: that await leads
    to no use (inside a try, the await's failure still reaches the handlers)."""
    return RETURNS_AFTER.match(body, end_of_statement + 1) is not None and not in_try(body, end_of_statement)


def unconditional(body, start, at):
    """Whether the statement at `at` runs whenever the code at `start` went on to it: it begins a statement
    (after `;`, `{` or `}`, not after an `if (...)`, an `else` or a label) in the block `start` stands in
    or one around it, not in a block opened between them."""
    before = body[:at].rstrip()
    if not before or before[-1] not in ";{}":
        return False
    depth = lowest = 0
    for c in body[start:at]:
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            lowest = min(lowest, depth)
    # A `{` right before it opens a block between them unless the walk went out to that level first.
    return depth == lowest


def first_use(body, use, start):
    """The first use of a name after `start` that reads what it held: an unconditional assignment
    (`c = envOf(from).container();`) binds it anew, so nothing after it holds anything of before; an
    assignment on one branch only does not, and the search goes on past it."""
    at = start
    while True:
        found = use.search(body, at)
        if not found:
            return None
        if not REBOUND.match(body, found.end()):
            return found
        if unconditional(body, start, found.start()):
            return None
        at = found.end()


def owned_awaits(body, plain, covered):
    """The positions of the awaits of a body that are owned ones, or wait for a member coroutine that waits
    only through owned ones (a nested lambda's are its own)."""
    nested = nested_lambdas(body)
    every = [m.start() for m in re.finditer(r"\bco_await\b", body)
             if not any(start <= m.start() <= end for start, end in nested)]
    return [p for p in every if p not in plain or p in covered]


def hits_in(text, classes):
    found = set()
    safe = safe_members(text, classes)
    for key, head, body, capture, within, enclosing in coroutines(text):
        plain = plain_awaits(body)
        held = held_names(head, body, classes)
        for name, at in captured_names(capture, body, enclosing, classes).items():
            held.setdefault(name, at)
        cls = holds_this(key, capture, within, classes)
        covered = covered_awaits(body, safe.get(cls, set())) if cls else set()
        # A `catch (...)` that takes the owner's end for an error and then touches the owner.
        owners = set(held) | owner_names(body)
        for start, reach in unguarded_catches(body, owned_awaits(body, plain, covered)):
            part = body[start:reach]
            if (cls and uses_this(part, 0, classes[cls])) or any(
                    re.search(r"(?<![.\w>:])" + re.escape(n) + r"\b(?!\s*::)", part) for n in owners):
                found.add(f"{key}: catch (...)")
                break
        for name, at in held.items():
            use = re.compile(r"\b" + re.escape(name) + r"\b")
            for position in plain:
                if position < at:
                    continue
                # The awaited expression itself may name it; a use after that await's statement counts.
                end_of_statement = body.find(";", position)
                if end_of_statement >= 0 and returns_after(body, end_of_statement):
                    continue
                first = first_use(body, use, end_of_statement + 1) if end_of_statement >= 0 else None
                if first:
                    found.add(f"{key}: {name}")
                    break
        if not cls:
            continue
        for position in plain:
            if position in covered:
                continue
            end_of_statement = body.find(";", position)
            if end_of_statement >= 0 and returns_after(body, end_of_statement):
                continue
            if end_of_statement >= 0 and uses_this(body, end_of_statement + 1, classes[cls]):
                found.add(f"{key}: this")
                break
    return found


# `this` named after a plain await: an owner made of it, or a member reached through it. A screen or any
# other object's member coroutine (or a lambda coroutine that captures `this`) may be resumed after the
# object went; the owner's constructor reads it then (inside Qt, out of the sanitizer's sight).
THIS_USE = re.compile(r"\bspawnFor\(\s*this\s*\)|\bOwner(?:\s+\w+)?\s*[({]\s*this\b|\bthis\s*->")
# The names that tell whether the object still lives: a QPointer to it, or a lifetime's token.
GUARD_NAME = re.compile(
    r"\b(\w+)\s*(?:\(|\{|=)\s*(?:this\b|[^;(){}]*?(?:\btoken\(\)|\baliveToken\(\)|\balive_\b))")
GUARD_TYPE = re.compile(r"\bQPointer\s*<[^;>]*>\s*(\w+)\s*[({=]\s*this\b")
IF = re.compile(r"\bif\s*\(")
ENDS_AFTER = re.compile(r"\s*\{?\s*(?:co_return\b|throw\b)")


def guard_names(body):
    """The names of a body bound to `this` (a QPointer, a copy) or to a lifetime's token or liveness flag."""
    return set(GUARD_TYPE.findall(body)) | set(GUARD_NAME.findall(body))


def condition_at(body, opening):
    """The condition of the `if (` whose parenthesis opens at `opening`, and the position after it."""
    depth = 0
    for i in range(opening, len(body)):
        if body[i] == "(":
            depth += 1
        elif body[i] == ")":
            depth -= 1
            if depth == 0:
                return body[opening + 1:i], i + 1
    return "", len(body)


def guarded(body, start, at, names):
    """Whether the code at `at`, reached after the await whose statement ends at `start`, runs only while
    the object lives: an `if (!self ...)` that ends the coroutine stands between them, or `at` stands in
    the branch of an `if (self ...)` (or after `self &&`) opened after the await."""
    if not names:
        return False
    alternatives = "|".join(re.escape(n) for n in sorted(names, key=len, reverse=True))
    negative = re.compile(r"!\s*\*?\s*(?:" + alternatives + r")\b")
    positive = re.compile(r"(?<![!\w])\*?\s*(?:" + alternatives + r")\b(?!\s*(?:==|!=))")
    for m in IF.finditer(body, start, at):
        condition, after = condition_at(body, m.end() - 1)
        if after > at:
            continue
        # The branch it opens: a block, or the one statement after it.
        rest = body[after:].lstrip()
        branch_start = len(body) - len(rest)
        block = rest.startswith("{")
        branch_end = matching_brace(body, branch_start) if block else body.find(";", branch_start)
        if negative.search(condition):
            ends = ENDS.search(body[branch_start:branch_end + 1]) if block else ENDS_AFTER.match(body, after)
            if ends and branch_end < at:
                return True
        elif positive.search(condition) and branch_start <= at <= branch_end:
            return True
    statement = max(body.rfind(";", start, at), body.rfind("{", start, at), body.rfind("}", start, at))
    return re.search(r"\b(?:" + alternatives + r")\s*&&", body[statement + 1:at]) is not None


def this_after_await(text, classes):
    """The coroutines that name `this` (`state::spawnFor(this)`, `state::Owner(this)`, `this->`) after a
    plain await with no check between that the object still lives. Controllers and classes with a
    lifetime are read by hits_in instead."""
    found = set()
    for key, head, body, capture, within, enclosing in coroutines(text):
        if holds_this(key, capture, within, classes):
            continue
        plain = plain_awaits(body)
        if not plain:
            continue
        nested = nested_lambdas(body)
        names = guard_names(body)
        for use in THIS_USE.finditer(body):
            if any(start <= use.start() <= end for start, end in nested):
                continue
            before = [p for p in plain if p < use.start()]
            if not before:
                continue
            end_of_statement = body.find(";", before[-1])
            if end_of_statement < 0 or end_of_statement > use.start():
                continue
            if not any(guarded(body, body.find(";", p), use.start(), names) for p in before[-1:]):
                found.add(f"{key}: this after await")
                break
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
            for held in hits_in(text, classes) | this_after_await(text, classes):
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
# Feature coroutines that keep a reference or raw pointer to a controller or the container across a plain
# co_await, outside state::owned (tools/check_owned_awaits.py). May only shrink: move the coroutine onto
# state::owned (src/core/state/owned.h) and remove its line.
# An entry is `path: coroutine: name`: the function, or `function/lambda N` for the N-th lambda coroutine
# written in that function, and the name it holds across the await.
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
        if hit.endswith(": this after await"):
            print(f"{hit}: names the object after a plain co_await, when it may have gone (take the owner or a "
                  "QPointer before the await and end when it is null, or wait through state::owned)")
        elif hit.endswith(": catch (...)"):
            print(f"{hit}: takes the owner's end (state::OwnerGone) for an error and touches the owner (put "
                  "`catch (const state::OwnerGone&) { throw; }` before it)")
        else:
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
