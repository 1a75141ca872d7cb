#!/usr/bin/env python3
"""Fails on JSON text parsed anywhere but through base::json::parse.

nlohmann's parser accepts any nesting; a later recursive walk over what it
gave (a dump, a copy) then overflows the stack. base::json::parse
(platform/base/Json.h) refuses nesting deeper than its limit, so text from a
peer, the network, a page or a stored file goes through it and nothing else.

The rule, on every C++ source and header of the tree (build folders and
hidden ones left out), comments and string literals skipped:
  - no call of nlohmann's parse or accept, however the type is named
    (nlohmann::json::parse, Json::parse, ordered_json::accept, a local
    alias's X::parse); base::json::parse is the one allowed;
  - no nlohmann binary reader (from_cbor, from_msgpack, from_ubjson,
    from_bjdata, from_bson) and no sax_parse;
  - no using-declaration that brings such a parse in (`using json::parse;`);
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

JSON_TYPE = r"(?:json|Json|ordered_json|basic_json\s*<[^<>;]*>)"
# X::parse( / X::accept( where X names a JSON type; what qualifies X is read backwards.
DIRECT = re.compile(r"\b" + JSON_TYPE + r"\s*::\s*(parse|accept|sax_parse|from_cbor|from_msgpack|from_ubjson"
                    r"|from_bjdata|from_bson)\s*\(")
QUALIFIER = re.compile(r"(?:\b\w+\s*::\s*)*$")
USING = re.compile(r"\busing\s+(?:\w+\s*::\s*)*" + JSON_TYPE + r"\s*::\s*(?:parse|accept|sax_parse|from_\w+)\s*;")
# A declared JSON value's name: `nlohmann::json value`, `const Json& value`, `json value{...}`.
DECLARED = re.compile(r"\b" + JSON_TYPE + r"\s*[&*]?\s+(\w+)\s*(?:[;={(),\[]|$)")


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


def offences(path, text):
    code = code_only(text)
    lines = code.split("\n")
    found = []
    for m in DIRECT.finditer(code):
        before = code[max(0, m.start() - 200):m.start()]
        qualifier = QUALIFIER.search(before).group(0)
        if re.sub(r"\s", "", qualifier).endswith("base::") and m.group(1) == "parse":
            continue
        call = re.sub(r"\s", "", qualifier + m.group(0))
        found.append((code.count("\n", 0, m.start()) + 1, f"{call} parses outside base::json::parse"))
    for m in USING.finditer(code):
        found.append((code.count("\n", 0, m.start()) + 1,
                      "a using-declaration brings in a parse other than base::json::parse"))
    names = set(DECLARED.findall(code))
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
    return [f"{path}:{number}: {what}" for number, what in sorted(found)]


def check(root):
    problems = []
    for path in source_tree.source_files(root):
        if path == PARSER_FILE or is_test_file(path):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            problems += offences(path, f.read())
    return problems


if __name__ == "__main__":
    sys.exit(source_tree.run(check, "JSON parse check", "parse(s) outside base::json::parse"))
