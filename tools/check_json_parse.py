#!/usr/bin/env python3
"""Fails on JSON text parsed anywhere but through base::json::parse.

nlohmann's parser accepts any nesting; a later recursive walk over what it
gave (a dump, a copy) then overflows the stack. base::json::parse
(platform/base/Json.h) refuses nesting deeper than its limit, so text from a
peer, the network, a page or a stored file goes through it and nothing else.

The rule, on every C++ source and header of the tree (.cpp .cc .cxx .h .hh
.hpp .hxx .inc .ipp .tpp; build folders and hidden ones left out), comments
and string literals skipped:
  - no call of nlohmann's parse or accept, however the type is named
    (nlohmann::json::parse, Json::parse, ordered_json::accept, and X::parse
    where X is an alias of a JSON type made by `using X = ...;` or
    `typedef ... X;` in any file of the tree); base::json::parse is the one
    allowed;
  - no nlohmann binary reader (from_cbor, from_msgpack, from_ubjson,
    from_bjdata, from_bson) and no sax_parse, called either way;
  - the same calls on a JSON object (`value.parse(text)`, `ptr->parse(...)`,
    `json().parse(...)`), the object being a name the file declares as a
    JSON value or a JSON value made on the spot;
  - no using-declaration that brings such a parse in (`using json::parse;`);
  - no `_json` literal operator called on runtime text
    (`operator""_json(text.data(), text.size())`);
  - no stream read into a JSON value (`in >> value`, `value << in`, where
    the file declares `value` as a json).
"..."_json literals are fine: they parse the file's own text.
Left out: platform/base/Json.cpp (the parser itself) and tests (*_test.cpp,
files of a test/ folder, testing/), which may parse literals and what the
code under test wrote: a test that throws on it fails, nothing more. Fuzz
targets and benchmarks are checked like production code.

Usage: check_json_parse.py [ROOT]   (exit 1 and one line per offence)
"""

import os
import re
import sys

import source_tree

PARSER_FILE = "platform/base/Json.cpp"

READERS = r"(?:parse|accept|sax_parse|from_cbor|from_msgpack|from_ubjson|from_bjdata|from_bson)"
BUILTIN_TYPES = r"(?:json|Json|ordered_json|basic_json\s*<[^<>;]*>)"
QUALIFIER = re.compile(r"(?:\b\w+\s*::\s*)*$")


def type_pattern(aliases):
    """A JSON type: the built-in names or one of the tree's aliases."""
    names = "|".join(re.escape(a) for a in sorted(aliases))
    return r"(?:" + BUILTIN_TYPES + (r"|" + names if names else "") + r")"


def aliases_in(code, known):
    """Names `code` makes aliases of a JSON type (`using X = ...;`, `typedef ... X;`)."""
    if "using" not in code and "typedef" not in code:
        return set()
    json_type = type_pattern(known)
    found = set()
    for m in re.finditer(r"\busing\s+(\w+)\s*=\s*(?:typename\s+)?(?:::)?(?:\w+\s*::\s*)*" + json_type +
                         r"\s*;", code):
        found.add(m.group(1))
    for m in re.finditer(r"\btypedef\s+(?:typename\s+)?(?:::)?(?:\w+\s*::\s*)*" + json_type + r"\s+(\w+)\s*;",
                         code):
        found.add(m.group(1))
    return found - {"json", "Json", "ordered_json"}


def tree_aliases(codes):
    """Every alias of a JSON type the tree makes, aliases of aliases included."""
    aliases = set()
    while True:
        more = set()
        for code in codes:
            more |= aliases_in(code, aliases)
        if more <= aliases:
            return aliases
        aliases |= more


def is_test_file(path):
    return source_tree.is_test_file(path) or path.startswith("testing/")


# Comments and literals, in the order a compiler meets them.
LEXEMES = re.compile(r"""//[^\n]*
                      |/\*.*?(?:\*/|\Z)
                      |(?<![\w])(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(.*?(?:\)\1"|\Z)
                      |"(?:\\.|[^"\\\n])*"?
                      |(?<![\w'])'(?:\\.|[^'\\\n])*'?""", re.S | re.X)


def code_only(text):
    """The text with comments and the insides of string and character literals blanked; lines kept."""
    def blank(m):
        lexeme = m.group(0)
        inside = re.sub(r"[^\n]", " ", lexeme)
        if lexeme.startswith(("//", "/*")):
            return inside
        return lexeme[0] + inside[1:-1] + lexeme[-1] if len(lexeme) > 1 else lexeme
    return LEXEMES.sub(blank, text)


def closes_template(before):
    """Whether a ">>" after `before` closes two template argument lists rather than reads a stream."""
    bare = re.sub(r"<<|>>|->|<=|>=", " ", before)
    return bare.count("<") - bare.count(">") >= 2


def offences_in_code(path, code, aliases):
    """The offences of one file's code (code_only) given the tree's aliases; "path:line: what" each."""
    lines = code.split("\n")
    json_type = type_pattern(aliases)
    found = []
    line_of = lambda at: code.count("\n", 0, at) + 1
    direct = re.compile(r"\b" + json_type + r"\s*::\s*(" + READERS + r")\s*\(")
    for m in direct.finditer(code):
        before = code[max(0, m.start() - 200):m.start()]
        qualifier = QUALIFIER.search(before).group(0)
        if re.sub(r"\s", "", qualifier).endswith("base::") and m.group(1) == "parse":
            continue
        call = re.sub(r"\s", "", qualifier + m.group(0))
        found.append((line_of(m.start()), f"{call} parses outside base::json::parse"))
    using = re.compile(r"\busing\s+(?:\w+\s*::\s*)*" + json_type + r"\s*::\s*" + READERS + r"\s*;")
    for m in using.finditer(code):
        found.append((line_of(m.start()), "a using-declaration brings in a parse other than base::json::parse"))
    literal = re.compile(r"\boperator\s*\"\"\s*_json\s*\(")
    for m in literal.finditer(code):
        found.append((line_of(m.start()), "the _json literal operator parses runtime text; use base::json::parse"))
    # A declared JSON value's name: `nlohmann::json value`, `const Json& value`, `json value{...}`.
    declared = re.compile(r"\b" + json_type + r"\s*[&*]?\s+(\w+)\s*(?:[;={(),\[]|$)")
    names = set(declared.findall(code)) - {"const", "operator"}
    objects = [r"\b" + json_type + r"\s*(?:\(\s*\)|\{\s*\})"]
    if names:
        objects.append(r"\b(?:" + "|".join(re.escape(n) for n in sorted(names)) + r")\b")
    # Only where a reader is called on something at all.
    if re.search(r"(?:\.|->)\s*" + READERS + r"\s*\(", code):
        on_object = re.compile(r"(?:" + "|".join(objects) + r")\s*(?:\.|->)\s*(" + READERS + r")\s*\(")
        for m in on_object.finditer(code):
            found.append((line_of(m.start()), f".{m.group(1)}() on a JSON value parses outside base::json::parse"))
    if names:
        name = "(?:" + "|".join(re.escape(n) for n in sorted(names)) + r")\b"
        read = re.compile(r">>\s*" + name)
        write = re.compile(r"\b" + name + r"\s*<<\s*\w")
        for number, line in enumerate(lines, 1):
            if ">>" not in line and "<<" not in line:
                continue
            m = read.search(line)
            if write.search(line) or (m and not closes_template(line[:m.start()])):
                found.append((number, "a stream is read into a JSON value; use base::json::parse"))
    return [f"{path}:{number}: {what}" for number, what in sorted(set(found))]


def check(root):
    codes = {}
    for path in source_tree.source_files(root):
        # Production code includes no test file, so none of its aliases.
        if is_test_file(path):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            codes[path] = code_only(f.read())
    # An alias counts wherever it is made: a header's is used in other files.
    aliases = tree_aliases(codes.values())
    return [line for path, code in codes.items() if path != PARSER_FILE
            for line in offences_in_code(path, code, aliases)]


if __name__ == "__main__":
    sys.exit(source_tree.run(check, "JSON parse check", "parse(s) outside base::json::parse"))
