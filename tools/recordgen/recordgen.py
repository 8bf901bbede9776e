#!/usr/bin/env python3
"""Record generator: turns a .records schema into a C++ header and source (see README.md beside it).

Usage: recordgen.py --schema FILE --header OUT.h --source OUT.cpp --include-name NAME.gen.h
                    [--import-root DIR]... [--depfile OUT.d]
"""

import argparse
import json
import os
import re
import sys
from dataclasses import dataclass, field
from typing import Optional

# ----------------------------------------------------------------------------------------------- errors


class SchemaError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}")


# ----------------------------------------------------------------------------------------------- model

SCALARS = {
    "text": "QString",
    "integer": "std::int64_t",
    "real": "double",
    "number": "::talemo::json::Number",
    "flag": "bool",
    "time": "::talemo::json::Instant",
    "any": "::talemo::json::Value",
    "object": "::talemo::json::Object",
}

RECORD_FLAGS = {
    "lenient", "strict",
    "custom-read", "custom-node-read", "custom-write", "custom-text", "custom-copy", "custom-equality",
    "no-read", "no-write", "no-text", "no-copy", "no-equality",
}

# C++ keywords and alternative tokens: a field or member with one of these names gets a trailing "_".
CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public
register reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union unsigned using virtual void
volatile wchar_t while xor xor_eq
""".split())
# Names the generated struct uses itself.
RESERVED_MEMBERS = {"fromJson", "fromNode", "toJson", "copyWith", "hash", "toString", "Changes"}

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")


@dataclass
class TypeRef:
    kind: str  # a scalar name, "record", "enum", "list", "map"
    name: str = ""  # schema name of a record or enum
    cpp: str = ""  # C++ spelling of a record or enum
    elem: Optional["TypeRef"] = None

    def cpp_type(self):
        if self.kind in SCALARS:
            return SCALARS[self.kind]
        if self.kind == "list":
            return f"::talemo::json::List<{self.elem.cpp_type()}>"
        if self.kind == "map":
            return f"::talemo::json::Map<{self.elem.cpp_type()}>"
        return self.cpp

    def describe(self):
        if self.kind in ("list", "map"):
            return f"{self.kind}<{self.elem.describe()}>"
        return self.name or self.kind

    def local_records(self):
        """(record name, held by value) for each record of this schema the type names."""
        if self.kind == "record":
            return [(self.name, True)]
        if self.kind in ("list", "map"):
            return [(n, False) for n, _ in self.elem.local_records()]
        return []


@dataclass
class Field:
    name: str
    cpp: str
    key: str
    type: TypeRef
    entry: str  # required, optional, default, fallback
    default: object = None  # JSON value, or member name for enums
    mode: Optional[str] = None  # lenient / strict when given on the field
    skip: bool = False
    secret: bool = False
    shared: bool = False
    compact: bool = False
    doc: list = field(default_factory=list)
    line: int = 0


@dataclass
class Record:
    name: str
    flags: set
    fields: list = field(default_factory=list)
    decls: list = field(default_factory=list)
    doc: list = field(default_factory=list)
    line: int = 0

    def op(self, what):
        """'gen', 'custom' or 'no' for read, write, text, copy, equality."""
        if f"no-{what}" in self.flags:
            return "no"
        if f"custom-{what}" in self.flags or (what == "read" and "custom-node-read" in self.flags):
            return "custom"
        return "gen"


@dataclass
class Member:
    name: str
    cpp: str
    wire: str
    doc: list = field(default_factory=list)


@dataclass
class Enum:
    name: str
    members: list = field(default_factory=list)
    doc: list = field(default_factory=list)
    line: int = 0


@dataclass
class Known:
    kind: str  # record / enum
    cpp: str
    enum: Optional[Enum] = None  # members, when the schema that declares it was read


@dataclass
class Schema:
    path: str
    namespace: str = "talemo::contracts"
    mode: str = "strict"
    imports: list = field(default_factory=list)  # (schema path as written, header name, file)
    externs: list = field(default_factory=list)  # header names
    includes: list = field(default_factory=list)
    enums: list = field(default_factory=list)
    records: list = field(default_factory=list)
    known: dict = field(default_factory=dict)  # name -> Known (imports and externs)


# ----------------------------------------------------------------------------------------------- lexing

TOKEN = re.compile(
    r'\s*(?:(?P<str>"(?:[^"\\]|\\.)*")|(?P<punct>[:<>=])|(?P<word>[A-Za-z_][A-Za-z0-9_\-]*(?:::[A-Za-z_][A-Za-z0-9_]*)*))'
)


def split_comment(text):
    """(code, comment) of one line: the comment starts at a '#' outside a quoted string."""
    in_string = False
    escaped = False
    for i, ch in enumerate(text):
        if in_string:
            if escaped:
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch == '"':
                in_string = False
        elif ch == '"':
            in_string = True
        elif ch == "#":
            return text[:i].rstrip(), text[i + 1:].strip()
    return text.rstrip(), None


class Line:
    """The tokens of one schema line, read left to right."""

    def __init__(self, path, number, code):
        self.path = path
        self.number = number
        self.code = code
        self.pos = 0

    def error(self, message):
        return SchemaError(self.path, self.number, message)

    def at_end(self):
        return self.code[self.pos:].strip() == ""

    def peek(self):
        m = TOKEN.match(self.code, self.pos)
        if not m or m.end() == self.pos:
            return None
        return m

    def next(self, what):
        m = self.peek()
        if m is None:
            if self.at_end():
                raise self.error(f"expected {what} at the end of the line")
            raise self.error(f"expected {what} at '{self.code[self.pos:].strip()}'")
        self.pos = m.end()
        if m.group("str") is not None:
            return ("str", json.loads(m.group("str")))
        if m.group("punct") is not None:
            return ("punct", m.group("punct"))
        return ("word", m.group("word"))

    def word(self, what):
        kind, value = self.next(what)
        if kind != "word":
            raise self.error(f"expected {what}, found {json.dumps(value) if kind == 'str' else value!r}")
        return value

    def string(self, what):
        kind, value = self.next(what)
        if kind != "str":
            raise self.error(f"expected {what} in double quotes, found {value!r}")
        return value

    def punct(self, p):
        kind, value = self.next(f"'{p}'")
        if kind != "punct" or value != p:
            raise self.error(f"expected '{p}', found {value!r}")

    def peek_punct(self, p):
        m = self.peek()
        return m is not None and m.group("punct") == p

    def json_value(self):
        """A JSON literal (text, number, true, false, null, list, object) or a bare word (an enum member)."""
        rest = self.code[self.pos:]
        stripped = rest.lstrip()
        offset = len(rest) - len(stripped)
        try:
            value, end = json.JSONDecoder().raw_decode(stripped)
            self.pos += offset + end
            return ("json", value)
        except json.JSONDecodeError:
            pass
        kind, value = self.next("a default value")
        if kind != "word":
            raise self.error(f"expected a default value, found {value!r}")
        return ("word", value)

    def expect_end(self):
        if not self.at_end():
            raise self.error(f"unexpected '{self.code[self.pos:].strip()}'")


# ----------------------------------------------------------------------------------------------- parsing


def cpp_name(name):
    return name + "_" if name in CPP_KEYWORDS or name in RESERVED_MEMBERS else name


def header_of(schema_path):
    return re.sub(r"\.records$", ".gen.h", schema_path)


def find_import(path, line, import_path, roots):
    for root in roots:
        candidate = os.path.join(root, import_path)
        if os.path.isfile(candidate):
            return candidate
    raise SchemaError(path, line, f"imported schema \"{import_path}\" not found under {', '.join(roots) or 'no root'}")


def parse_schema(path, import_roots, shallow=False):
    """Reads a schema. A shallow read (of an imported schema) only collects the names it declares."""
    with open(path, encoding="utf-8") as f:
        raw_lines = f.read().split("\n")

    schema = Schema(path=path)
    pending_doc = []
    block = None  # the Record or Enum whose body is being read
    namespace_seen = False

    for number, raw in enumerate(raw_lines, start=1):
        if raw.strip() == "":
            pending_doc = []
            continue
        if "\t" in raw[: len(raw) - len(raw.lstrip())]:
            raise SchemaError(path, number, "indent with blanks, not tabs")
        indented = raw[0] == " "
        stripped = raw.strip()
        if stripped.startswith("decl ") or stripped == "decl":
            if not indented or not isinstance(block, Record):
                raise SchemaError(path, number, "'decl' belongs inside a record")
            block.decls.append(stripped[4:].strip())
            continue
        code, comment = split_comment(raw)
        if code.strip() == "":
            pending_doc.append(comment)
            continue
        line = Line(path, number, code)
        doc = pending_doc + ([comment] if comment else [])
        pending_doc = []

        if indented:
            if block is None:
                raise SchemaError(path, number, "an indented line belongs to a record or an enum")
            if shallow:
                if isinstance(block, Enum):
                    block.members.append(parse_member(line, doc))
                continue
            if isinstance(block, Enum):
                block.members.append(parse_member(line, doc))
            else:
                block.fields.append(parse_field(line, doc))
            continue

        block = None
        keyword = line.word("a declaration (namespace, mode, import, extern, include, enum or record)")
        if keyword == "namespace":
            if namespace_seen:
                raise line.error("a schema has one namespace line")
            if schema.enums or schema.records:
                raise line.error("the namespace line comes before the first enum or record")
            ns = line.word("a namespace such as talemo::contracts")
            if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*", ns):
                raise line.error(f"not a namespace: {ns}")
            schema.namespace = ns
            namespace_seen = True
        elif keyword == "mode":
            mode = line.word("lenient or strict")
            if mode not in ("lenient", "strict"):
                raise line.error(f"mode is lenient or strict, not {mode}")
            schema.mode = mode
        elif keyword == "import":
            import_path = line.string("the path of a schema, such as \"core/contracts/user.records\"")
            if not import_path.endswith(".records"):
                raise line.error("an import names a .records schema")
            schema.imports.append((import_path, header_of(import_path), number))
        elif keyword == "extern":
            kind = line.word("record or enum")
            if kind not in ("record", "enum"):
                raise line.error(f"extern declares a record or an enum, not {kind}")
            qualified = line.word("the type's name")
            header = line.string("the header that declares it")
            short = qualified.split("::")[-1]
            cpp = "::" + qualified if "::" in qualified else short
            if short in schema.known:
                raise line.error(f"{short} is declared twice")
            schema.known[short] = Known(kind, cpp)
            schema.externs.append(header)
        elif keyword == "include":
            schema.includes.append(line.string("a header"))
        elif keyword == "enum":
            name = line.word("the enum's name")
            block = Enum(name=name, doc=doc, line=number)
            schema.enums.append(block)
        elif keyword == "record":
            name = line.word("the record's name")
            flags = set()
            while not line.at_end():
                flag = line.word("a record flag")
                if flag not in RECORD_FLAGS:
                    raise line.error(f"unknown record flag {flag}; flags are {', '.join(sorted(RECORD_FLAGS))}")
                flags.add(flag)
            if "lenient" in flags and "strict" in flags:
                raise line.error("a record is lenient or strict, not both")
            if "custom-node-read" in flags and ({"custom-read", "no-read"} & flags):
                raise line.error("custom-node-read is a hand-written reader itself: it excludes custom-read and no-read")
            for what in ("read", "write", "text", "copy", "equality"):
                if f"no-{what}" in flags and f"custom-{what}" in flags:
                    raise line.error(f"no-{what} and custom-{what} exclude each other")
            block = Record(name=name, flags=flags, doc=doc, line=number)
            schema.records.append(block)
        else:
            raise line.error(f"unknown declaration '{keyword}'")
        if keyword not in ("enum", "record"):
            line.expect_end()

    return schema


def parse_member(line, doc):
    name = line.word("an enum member")
    if not IDENT.match(name):
        raise line.error(f"not a member name: {name}")
    wire = name
    if not line.at_end():
        wire = line.string("the member's wire string")
    line.expect_end()
    return Member(name=name, cpp=cpp_name(name), wire=wire, doc=doc)


def parse_type(line):
    name = line.word("a type")
    if name in ("list", "map"):
        line.punct("<")
        elem = parse_type(line)
        line.punct(">")
        return TypeRef(kind=name, elem=elem)
    if name in SCALARS:
        return TypeRef(kind=name)
    return TypeRef(kind="named", name=name)


def parse_field(line, doc):
    name = line.word("a field name")
    if not IDENT.match(name):
        raise line.error(f"not a field name: {name}")
    line.punct(":")
    type_ref = parse_type(line)
    f = Field(name=name, cpp=cpp_name(name), key=name, type=type_ref, entry="", doc=doc, line=line.number)

    if line.peek_punct("="):
        line.punct("=")
        f.entry = "default"
        f.default = line.json_value()
    else:
        entry = line.word("the field's entry: required, optional (or none), = default, fallback member, strict")
        if entry in ("required", "optional", "none", "strict"):
            f.entry = {"none": "optional", "strict": "strict-enum"}.get(entry, entry)
        elif entry == "fallback":
            f.entry = "fallback"
            f.default = ("word", line.word("the fallback member"))
        else:
            raise line.error(
                f"expected the field's entry (required, optional, none, = default, fallback member, strict), found {entry}")

    while not line.at_end():
        modifier = line.word("a field modifier (key, secret, lenient, strict, skip, shared, compact)")
        if modifier == "key":
            f.key = line.string("the JSON key")
        elif modifier == "secret":
            f.secret = True
        elif modifier in ("lenient", "strict"):
            if f.mode is not None:
                raise line.error("a field is lenient or strict once")
            f.mode = modifier
        elif modifier == "skip":
            f.skip = True
        elif modifier == "shared":
            f.shared = True
        elif modifier == "compact":
            f.compact = True
        else:
            raise line.error(
                f"unknown field modifier {modifier}; modifiers are key, secret, lenient, strict, skip, shared, "
                f"compact")
    return f


# ----------------------------------------------------------------------------------------------- checking


def resolve(schema, import_roots):
    local_enums = {e.name: e for e in schema.enums}
    local_records = {r.name: r for r in schema.records}
    seen = {}
    for item in schema.enums + schema.records:
        if not IDENT.match(item.name):
            raise SchemaError(schema.path, item.line, f"not a type name: {item.name}")
        if item.name in SCALARS or item.name in ("list", "map") or item.name in CPP_KEYWORDS:
            raise SchemaError(schema.path, item.line, f"{item.name} is a type of the schema format or of C++")
        if item.name in schema.known:
            raise SchemaError(schema.path, item.line, f"{item.name} is declared here and named by 'extern'")
        if item.name in seen:
            raise SchemaError(schema.path, item.line, f"{item.name} is declared twice (first on line {seen[item.name]})")
        seen[item.name] = item.line

    deps = []
    for import_path, header, number in schema.imports:
        file = find_import(schema.path, number, import_path, import_roots)
        deps.append(file)
        imported = parse_schema(file, import_roots, shallow=True)
        for e in imported.enums:
            if e.name in schema.known or e.name in seen:
                raise SchemaError(schema.path, number, f"{e.name} of {import_path} is declared here too")
            schema.known[e.name] = Known("enum", f"::{imported.namespace}::{e.name}", e)
        for r in imported.records:
            if r.name in schema.known or r.name in seen:
                raise SchemaError(schema.path, number, f"{r.name} of {import_path} is declared here too")
            schema.known[r.name] = Known("record", f"::{imported.namespace}::{r.name}")

    def bind(t, line):
        if t.kind in ("list", "map"):
            bind(t.elem, line)
        elif t.kind == "named":
            if t.name in local_enums:
                t.kind, t.cpp = "enum", t.name
            elif t.name in local_records:
                t.kind, t.cpp = "record", t.name
            elif t.name in schema.known:
                known = schema.known[t.name]
                t.kind, t.cpp = known.kind, known.cpp
            else:
                raise SchemaError(schema.path, line, f"unknown type {t.name}; declare it, import its schema or "
                                                     f"name it with 'extern record' / 'extern enum'")

    for e in schema.enums:
        if not e.members:
            raise SchemaError(schema.path, e.line, f"enum {e.name} has no members")
        names, wires = set(), set()
        for m in e.members:
            if m.name in names:
                raise SchemaError(schema.path, e.line, f"{e.name}.{m.name} is declared twice")
            if m.wire in wires:
                raise SchemaError(schema.path, e.line, f"{e.name}: wire string \"{m.wire}\" is used twice")
            names.add(m.name)
            wires.add(m.wire)

    for r in schema.records:
        names, keys, cpps = set(), set(), set()
        for f in r.fields:
            bind(f.type, f.line)
            if f.name in names:
                raise SchemaError(schema.path, f.line, f"{r.name}.{f.name} is declared twice")
            if f.key in keys:
                raise SchemaError(schema.path, f.line, f"{r.name}: JSON key \"{f.key}\" is used twice")
            if f.cpp in cpps or f.cpp == r.name:
                raise SchemaError(schema.path, f.line, f"{r.name}: the C++ name {f.cpp} of {f.name} is taken")
            names.add(f.name)
            keys.add(f.key)
            cpps.add(f.cpp)
            check_field(schema, r, f, local_enums)
    check_operations(schema, local_records)
    return deps


def check_operations(schema, local_records):
    """A record's generated reader, writer, equality and text form call those of the records it holds."""
    what = {"read": "a reader", "write": "a writer", "equality": "equality and a hash", "text": "a text form"}

    def named(t):
        if t.kind == "record":
            return [t.name]
        if t.kind in ("list", "map"):
            return named(t.elem)
        return []

    for r in schema.records:
        for f in r.fields:
            for name in named(f.type):
                held = local_records.get(name)
                if held is None:
                    continue
                for op, words in what.items():
                    if r.op(op) == "gen" and held.op(op) == "no":
                        raise SchemaError(schema.path, f.line,
                                          f"{r.name}.{f.name}: {name} has no-{op}, but {r.name} has {words} "
                                          f"that uses it (give {r.name} no-{op} or custom-{op})")


def enum_of(schema, t, local_enums):
    if t.name in local_enums:
        return local_enums[t.name]
    known = schema.known.get(t.name)
    return known.enum if known else None


def check_field(schema, record, f, local_enums):
    where = f"{record.name}.{f.name}"

    def fail(message):
        raise SchemaError(schema.path, f.line, f"{where}: {message}")

    t = f.type
    if f.entry == "strict-enum":
        if t.kind != "enum":
            fail("'strict' as an entry is for enums (a strict enum is a required one); use 'required'")
        f.entry = "required"
    if f.entry == "fallback":
        if t.kind != "enum":
            fail("'fallback' is for enum fields")
        enum = enum_of(schema, t, local_enums)
        member = f.default[1]
        if enum is not None and member not in {m.name for m in enum.members}:
            fail(f"{member} is not a member of {t.name}")
    if f.skip and t.kind not in ("list", "map"):
        fail("'skip' applies to lists and maps")
    if f.shared and (f.entry != "optional" or t.kind not in ("record", "list", "map")):
        fail("'shared' applies to optional records, lists and maps")
    if f.compact and not ((t.kind == "text" and f.entry in ("required", "optional", "default")) or
                          (t.kind == "integer" and f.entry == "optional")):
        fail("'compact' applies to texts and optional integers")
    if f.entry == "default":
        check_default(schema, f.default, t, fail, local_enums, top=True)


def check_default(schema, default, t, fail, local_enums, top=False):
    form, value = default if top else ("json", default)
    if t.kind == "enum":
        if form != "word":
            fail(f"the default of an enum field is one of its members, written bare (= member)")
        enum = enum_of(schema, t, local_enums)
        if enum is not None and value not in {m.name for m in enum.members}:
            fail(f"{value} is not a member of {t.name}")
        return
    if form != "json":
        fail(f"{value} is not a default for a {t.describe()} (texts are quoted)")
    ok = {
        "text": lambda v: isinstance(v, str),
        "integer": lambda v: isinstance(v, int) and not isinstance(v, bool) and -2**63 <= v < 2**63,
        "real": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
        "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
        "flag": lambda v: isinstance(v, bool),
        "time": lambda v: isinstance(v, str),
        "any": lambda v: True,
        "object": lambda v: isinstance(v, dict),
    }
    if t.kind in ok:
        if not ok[t.kind](value):
            article = "an" if t.kind[0] in "aeiou" else "a"
            fail(f"{json.dumps(value)} is not {article} {t.kind}")
    elif t.kind == "list":
        if not isinstance(value, list):
            fail(f"the default of a list is a JSON list, such as []")
        for v in value:
            check_default(schema, v, t.elem, fail, local_enums)
    elif t.kind == "map":
        if not isinstance(value, dict):
            fail(f"the default of a map is a JSON object, such as {{}}")
        for v in value.values():
            check_default(schema, v, t.elem, fail, local_enums)
    elif t.kind == "record":
        fail("a record field has no default; make it optional or required")


# ----------------------------------------------------------------------------------------------- C++ text


def quoted(codes, escape):
    """A C++ string literal body of character codes: printable ASCII as is, the rest by `escape`."""
    out = []
    for o in codes:
        if o == 0x5C:
            out.append("\\\\")
        elif o == 0x22:
            out.append('\\"')
        elif 0x20 <= o < 0x7F:
            out.append(chr(o))
        else:
            out.append(escape(o))
    return '"' + "".join(out) + '"'


def utf8_literal(s):
    """A C++ narrow string literal holding the UTF-8 bytes of s."""
    return quoted(s.encode("utf-8"), lambda b: "\\%03o" % b)


def key_dispatch(keys):
    """The body of a function from a member's key (`key`, a std::string_view) to the index of the field it
    names among `keys`, or -1: a switch on the length, then on the byte that tells most keys of that length
    apart, then one comparison of the whole key."""
    out = []

    def emit(group, indent):
        pad = "    " * indent
        if len({k for _, k in group}) == 1:  # one key (a key given to two fields names the first)
            i, k = group[0]
            out.append(f"{pad}return ::talemo::json::keyIs(key, {utf8_literal(k.decode('utf-8'))}) ? {i} : -1;")
            return
        length = len(group[0][1])
        pos = max(range(length), key=lambda p: (len({k[p] for _, k in group}), -p))
        out.append(f"{pad}switch (static_cast<unsigned char>(key[{pos}])) {{")
        for byte in sorted({k[pos] for _, k in group}):
            out.append(f"{pad}    case {byte}:")
            emit([(i, k) for i, k in group if k[pos] == byte], indent + 2)
        out.append(f"{pad}    default:")
        out.append(f"{pad}        return -1;")
        out.append(f"{pad}}}")

    encoded = [(i, k.encode("utf-8")) for i, k in enumerate(keys)]
    out.append("switch (key.size()) {")
    for length in sorted({len(k) for _, k in encoded}):
        out.append(f"    case {length}:")
        emit([(i, k) for i, k in encoded if len(k) == length], 2)
    out.append("    default:")
    out.append("        return -1;")
    out.append("}")
    return out


def utf16_literal(s):
    """The quoted body of a C++ u"" literal holding s."""
    if any(0xD800 <= ord(ch) <= 0xDFFF for ch in s):
        raise ValueError("a text holds a lone surrogate")
    return quoted((ord(ch) for ch in s), lambda o: "\\u%04x" % o if o < 0x10000 else "\\U%08x" % o)


def text_expr(s):
    return "{}" if s == "" else f"QStringLiteral({utf16_literal(s)})"


def default_expr(t, form, value, schema):
    if t.kind == "enum":
        known = schema.known.get(t.name)
        members = {m.name: m.cpp for m in known.enum.members} if known and known.enum else None
        if members is None:
            local = {e.name: e for e in schema.enums}.get(t.name)
            members = {m.name: m.cpp for m in local.members} if local else {value: value}
        return f"{t.cpp_type()}::{members.get(value, value)}"
    if t.kind == "text":
        return text_expr(value)
    if t.kind == "integer":
        return "INT64_MIN" if value == -2**63 else str(value)
    if t.kind == "real":
        r = repr(float(value))
        return r if ("." in r or "e" in r or "n" in r) else r + ".0"
    if t.kind == "number":
        if isinstance(value, int):
            return f"::talemo::json::Number::integer({value})"
        return f"::talemo::json::Number::real({repr(float(value))})"
    if t.kind == "flag":
        return "true" if value else "false"
    if t.kind == "time":
        return f"::talemo::json::Instant::parse(u{utf16_literal(value)})"
    if t.kind == "any":
        if value is None:
            return "::talemo::json::Value()"
        return f"::talemo::json::Value::parse({utf8_literal(json.dumps(value, ensure_ascii=False))})"
    if t.kind == "object":
        if not value:
            return "{}"
        return f"::talemo::json::Object::parse({utf8_literal(json.dumps(value, ensure_ascii=False))})"
    if t.kind == "list":
        if not value:
            return "{}"
        return f"{t.cpp_type()}{{" + ", ".join(default_expr(t.elem, "json", v, schema) for v in value) + "}"
    if t.kind == "map":
        if not value:
            return "{}"
        entries = ", ".join(f"{{{text_expr(k)}, {default_expr(t.elem, 'json', v, schema)}}}" for k, v in value.items())
        return f"{t.cpp_type()}{{{entries}}}"
    raise AssertionError(t.kind)


def field_cpp_type(f):
    # A compact text reads like a QString (an optional one like std::optional<QString>) in less memory.
    if f.compact and f.type.kind == "integer":
        return "::talemo::json::OptionalInteger"
    if f.compact:
        return "::talemo::json::OptionalText" if f.entry == "optional" else "::talemo::json::Text"
    base = f.type.cpp_type()
    if f.entry != "optional":
        return base
    # A nested record that may be absent is held by pointer: no room taken when absent, shared when copied.
    if f.type.kind == "record":
        return f"::talemo::json::Optional<{base}>"
    return f"std::optional<{base}>"


def field_init(f, schema):
    if f.entry == "default":
        form, value = f.default
        expr = default_expr(f.type, form, value, schema)
        return expr if expr == "{}" else " = " + expr
    if f.entry == "fallback":
        return " = " + default_expr(f.type, "word", f.default[1], schema)
    return "{}"


def effective_mode(schema, record, f):
    if f.entry == "fallback":
        lenient = True
    elif f.mode is not None:
        lenient = f.mode == "lenient"
    elif "lenient" in record.flags:
        lenient = True
    elif "strict" in record.flags:
        lenient = False
    else:
        lenient = schema.mode == "lenient"
    if lenient:
        return "lenientSkip" if f.skip else "lenient"
    return "skip" if f.skip else "strict"


def read_expr(schema, record, f):
    """The read of one field from the FieldReader `in`, which hands out the fields in declared order."""
    t = f.type.cpp_type()
    mode = effective_mode(schema, record, f)
    mode_arg = "" if mode == "strict" else f", ::talemo::json::Read::{mode}"
    key = utf8_literal(f.key)
    if f.compact and f.type.kind == "integer":
        place = utf8_literal(f"{record.name}.{f.key}")
        lenient = "true" if mode.startswith("lenient") else "false"
        return (f"::talemo::json::OptionalInteger::fromRead(in.optional<std::int64_t>({key}{mode_arg}), "
                f"{place}, {lenient})")
    if f.compact:
        text = "::talemo::json::Text"
        if f.entry == "optional":
            return f"in.optionalText({key}{mode_arg})"
        if f.entry == "required":
            return f"in.requiredText({key}{mode_arg})"
        form, value = f.default
        # The default is made only when it is the outcome.
        fallback = f"[] {{ return {text}({default_expr(f.type, form, value, schema)}); }}"
        return f"in.textOrDefault({key}, {fallback}{mode_arg})"
    if f.entry == "required":
        return f"in.required<{t}>({key}{mode_arg})"
    if f.entry == "optional":
        if f.type.kind == "record":
            read = "sharedRecord" if f.shared else "optionalRecord"
        else:
            read = "sharedOptional" if f.shared else "optional"
        return f"in.{read}<{t}>({key}{mode_arg})"
    if f.entry == "fallback":
        return f"in.orDefault<{t}>({key}, {default_expr(f.type, 'word', f.default[1], schema)}{mode_arg})"
    form, value = f.default
    return f"in.orDefault<{t}>({key}, {default_expr(f.type, form, value, schema)}{mode_arg})"


def comment_lines(doc, indent):
    return [f"{indent}// {d}" if d else f"{indent}//" for d in doc]


def topo_order(schema):
    records = {r.name: r for r in schema.records}
    state = {}
    order = []

    def visit(r, chain):
        state[r.name] = "active"
        for f in r.fields:
            for dep, strong in f.type.local_records():
                if dep not in records:
                    continue
                if state.get(dep) == "active":
                    if strong:
                        cycle = " -> ".join(chain + [dep])
                        raise SchemaError(schema.path, f.line,
                                          f"records hold each other by value ({cycle}); one of them must hold "
                                          f"the other in a list or map")
                    continue
                if state.get(dep) != "done":
                    visit(records[dep], chain + [dep])
        state[r.name] = "done"
        order.append(r)

    for r in schema.records:
        if state.get(r.name) != "done":
            visit(r, [r.name])
    return order


# ----------------------------------------------------------------------------------------------- emit


def emit_header(schema, include_name, source_name):
    out = [f"// Generated by tools/recordgen from {source_name}; do not edit.", "#pragma once", "",
           '#include "core/json/record_support.h"']
    extra = [h for _, h, _ in schema.imports] + schema.externs + schema.includes
    seen = set()
    for h in extra:
        if h not in seen:
            seen.add(h)
            out.append(f'#include "{h}"' if not h.startswith("<") else f"#include {h}")
    out += ["", f"namespace {schema.namespace} {{", ""]
    if schema.records:
        for r in schema.records:
            out.append(f"struct {r.name};")
        out.append("")

    for e in schema.enums:
        out += comment_lines(e.doc, "")
        out.append(f"enum class {e.name} {{")
        for m in e.members:
            out += comment_lines(m.doc, "    ")
            suffix = f"  // \"{m.wire}\"" if m.wire != m.name else ""
            out.append(f"    {m.cpp},{suffix}")
        out.append("};")
        out.append(f"const ::talemo::json::EnumInfo& enumInfo({e.name});")
        out.append(f"// \"{e.name}.member\"")
        out.append(f"QString toString({e.name} value);")
        out.append("")

    for r in topo_order(schema):
        out += comment_lines(r.doc, "")
        out.append(f"struct {r.name} {{")
        for f in r.fields:
            doc = list(f.doc)
            if f.key != f.name:
                doc.append(f'JSON key "{f.key}"')
            if f.cpp != f.name:
                doc.append(f"field {f.name}")
            out += comment_lines(doc, "    ")
            out.append(f"    {field_cpp_type(f)} {f.cpp}{field_init(f, schema)};")
        if r.fields:
            out.append("")
        if r.op("copy") != "no":
            out.append("    // The argument of copyWith: one member per field, all kept unless given.")
            out.append("    struct Changes {")
            for f in r.fields:
                out.append(f"        ::talemo::json::Change<{f.type.cpp_type()}> {f.cpp}{{}};")
            out.append("    };")
            out.append("")
        if r.op("read") != "no":
            out.append(f"    static {r.name} fromJson(const ::talemo::Json& json);")
            out.append(f"    static {r.name} fromNode(const ::talemo::json::Node& node);")
        if r.op("write") != "no":
            out.append("    ::talemo::Json toJson() const;")
        if r.op("copy") != "no":
            out.append(f"    {r.name} copyWith(const Changes& changes) const;")
        if r.op("equality") != "no":
            out.append(f"    bool operator==(const {r.name}& other) const;")
            out.append("    std::size_t hash() const;")
        if r.op("text") != "no":
            out.append("    QString toString() const;")
        if r.decls:
            out.append("")
            for d in r.decls:
                out.append(f"    {d}")
        out.append("};")
        out.append("")
    out.append(f"}}  // namespace {schema.namespace}")
    hashed = [r for r in schema.records if r.op("equality") != "no"]
    if hashed:
        out.append("")
        for r in hashed:
            out.append(f"TALEMO_RECORD_HASH({schema.namespace}::{r.name})")
    out.append("")
    return "\n".join(out)


def emit_source(schema, include_name, source_name):
    out = [f"// Generated by tools/recordgen from {source_name}; do not edit.",
           f'#include "{include_name}"', "", '#include "core/json/record_impl.h"', "",
           f"namespace {schema.namespace} {{", ""]

    for e in schema.enums:
        members = ", ".join(utf8_literal(m.name) for m in e.members)
        wires = ", ".join(utf8_literal(m.wire) for m in e.members)
        supported = utf8_literal(", ".join(m.wire for m in e.members))
        out += [
            f"const ::talemo::json::EnumInfo& enumInfo({e.name}) {{",
            f"    static constexpr const char* members[] = {{{members}}};",
            f"    static constexpr const char* wires[] = {{{wires}}};",
            f"    static constexpr ::talemo::json::EnumInfo info{{{utf8_literal(e.name)}, members, wires, "
            f"{len(e.members)}, {supported}}};",
            "    return info;",
            "}",
            "",
            f"QString toString({e.name} value) {{",
            "    return ::talemo::json::enumText(enumInfo(value), static_cast<int>(value));",
            "}",
            "",
        ]

    def function(head, body):
        out.append(head + " {")
        out.extend("    " + line for line in body)
        out.extend(["}", ""])

    for r in schema.records:
        n = r.name
        if r.op("read") == "gen":
            if r.fields:
                keys = ", ".join(utf8_literal(f.key) for f in r.fields)
                # Members of a parsed text are matched to fields by a switch made here; the keys stay for
                # the reads over a JSON value.
                lookup = ["    " + line for line in key_dispatch([f.key for f in r.fields])]
                body = [f"static constexpr std::string_view keys[] = {{{keys}}};",
                        "constexpr auto fieldOf = [](std::string_view key) noexcept -> int {"] + lookup + [
                        "};",
                        f"::talemo::json::FieldReader in(node, {utf8_literal(n)}, keys, fieldOf);",
                        f"return {n}{{"]
                body += [f"    .{f.cpp} = {read_expr(schema, r, f)}," for f in r.fields] + ["};"]
            else:
                body = [f"::talemo::json::checkObject(node, {utf8_literal(n)});", f"return {n}{{}};"]
            function(f"{n} {n}::fromNode(const ::talemo::json::Node& node)", body)
        if r.op("read") == "gen" or "custom-node-read" in r.flags:
            function(f"{n} {n}::fromJson(const ::talemo::Json& json)", [f"return fromNode(::talemo::json::Node(json));"])
        elif r.op("read") == "custom":
            # The hand-written reader is over JSON values: a node of a document is read through a copy.
            function(f"{n} {n}::fromNode(const ::talemo::json::Node& node)",
                     ["if (const ::talemo::Json* json = node.json()) return fromJson(*json);",
                      "return fromJson(node.toJson());"])
        if r.op("write") == "gen":
            function(f"::talemo::Json {n}::toJson() const",
                     [f"::talemo::json::ObjectWriter out({len(r.fields)});"] +
                     [f"out.put({utf8_literal(f.key)}, this->{f.cpp});" for f in r.fields] +
                     ["return out.take();"])
        if r.op("copy") == "gen":
            function(f"{n} {n}::copyWith(const Changes& changes) const",
                     [f"{n} copy = *this;"] + ([] if r.fields else ["static_cast<void>(changes);"]) +
                     [f"changes.{f.cpp}.applyTo(copy.{f.cpp});" for f in r.fields] +
                     ["return copy;"])
        if r.op("equality") == "gen":
            out.extend([f"bool {n}::operator==(const {n}& other) const = default;", ""])
            function(f"std::size_t {n}::hash() const",
                     [f"::talemo::json::Hasher h(::talemo::json::typeSeed({utf8_literal(n)}));"] +
                     [f"h.add(this->{f.cpp});" for f in r.fields] +
                     ["return h.value();"])
        if r.op("text") == "gen":
            lines = []
            for f in r.fields:
                if f.secret:
                    present = f"this->{f.cpp}.has_value()" if f.entry == "optional" else "true"
                    lines.append(f"text.secret({utf8_literal(f.name)}, {present});")
                else:
                    lines.append(f"text.field({utf8_literal(f.name)}, this->{f.cpp});")
            function(f"QString {n}::toString() const",
                     [f"::talemo::json::TextForm text({utf8_literal(n)});"] + lines + ["return text.finish();"])
    out.append(f"}}  // namespace {schema.namespace}")
    out.append("")
    return "\n".join(out)


def write_if_changed(path, text):
    """Writes only when the text differs, so that an unchanged output keeps its time stamp."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description="Generates C++ records from a .records schema.")
    parser.add_argument("--schema", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--include-name", required=True, help="how the source includes the header")
    parser.add_argument("--import-root", action="append", default=[],
                        help="a folder that imported schema paths are relative to (repeatable)")
    parser.add_argument("--depfile", help="write the imported schemas as a make-style dependency file")
    args = parser.parse_args(argv)

    try:
        schema = parse_schema(args.schema, args.import_root)
        deps = resolve(schema, args.import_root)
        source_name = os.path.basename(args.schema)
        for root in args.import_root:
            rel = os.path.relpath(os.path.abspath(args.schema), os.path.abspath(root))
            if not rel.startswith(".."):
                source_name = rel
                break
        header = emit_header(schema, args.include_name, source_name)
        source = emit_source(schema, args.include_name, source_name)
    except (SchemaError, ValueError) as error:
        print(f"recordgen: {args.schema}: {error}" if isinstance(error, ValueError) else f"recordgen: {error}",
              file=sys.stderr)
        return 1

    write_if_changed(args.header, header)
    write_if_changed(args.source, source)
    if args.depfile:
        escaped = [d.replace(" ", "\\ ") for d in [os.path.abspath(args.schema)] + [os.path.abspath(d) for d in deps]]
        write_if_changed(args.depfile, f"{os.path.abspath(args.header)}: {' '.join(escaped)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
