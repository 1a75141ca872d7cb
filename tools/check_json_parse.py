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
# X::parse( / X::accept( where X names a JSON type, with any qualification.
DIRECT = re.compile(r"((?:\b\w+\s*::\s*)*)\b" + JSON_TYPE + r"\s*::\s*(parse|accept|sax_parse|from_cbor|from_msgpack"
                    r"|from_ubjson|from_bjdata|from_bson)\s*\(")
USING = re.compile(r"\busing\s+(?:\w+\s*::\s*)*" + JSON_TYPE + r"\s*::\s*(?:parse|accept|sax_parse|from_\w+)\s*;")
# A declared JSON value's name: `nlohmann::json value`, `const Json& value`, `json value{...}`.
DECLARED = re.compile(r"\b(?:\w+\s*::\s*)*" + JSON_TYPE + r"\s*[&*]?\s+(\w+)\s*(?:[;={(),\[]|$)")


def is_test_file(path):
    return source_tree.is_test_file(path) or path.startswith("testing/")


def code_only(text):
    """The text with comments and the insides of string and character literals blanked; lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ \n]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def closes_template(before):
    """Whether a ">>" after `before` closes two template argument lists rather than reads a stream."""
    bare = re.sub(r"<<|>>|->|<=|>=", " ", before)
    return bare.count("<") - bare.count(">") >= 2


def offences(path, text):
    code = code_only(text)
    lines = code.split("\n")
    found = []
    names = set(DECLARED.findall(code))
    reads = [re.compile(r">>\s*" + re.escape(name) + r"\b") for name in names]
    writes = [re.compile(r"\b" + re.escape(name) + r"\s*<<\s*\w") for name in names]
    for number, line in enumerate(lines, 1):
        for m in DIRECT.finditer(line):
            qualifier = re.sub(r"\s", "", m.group(1))
            if qualifier.endswith("base::") and m.group(2) == "parse":
                continue
            found.append(f"{path}:{number}: {m.group(0).strip()} parses outside base::json::parse")
        if USING.search(line):
            found.append(f"{path}:{number}: a using-declaration brings in a parse other than base::json::parse")
        if any(r.search(line) for r in writes) or any(
                m and not closes_template(line[:m.start()]) for m in (r.search(line) for r in reads)):
            found.append(f"{path}:{number}: a stream is read into a JSON value; use base::json::parse")
    return found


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
