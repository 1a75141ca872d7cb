#!/usr/bin/env python3
"""Fails on every bundle picture the code asks for that the build does not draw.

Usage: check_pictures.py SOURCE_ROOT GENERATED_BUNDLE [--list]

A picture name is asked for when it is
  - a string literal in the argument of Image::named(...);
  - the value of a constant (k...) named there, or a literal in the return
    statements of a function called there;
  - a literal or constant handed to a function whose parameter goes on into
    Image::named (followed a few calls deep);
  - a name formed at run time, which the picture data file lists under
    "runtimeNames" (a literal holding %d or %02d is such a pattern: the data
    file's "patterns" give its numbers).
Test code is not read. A name counts as drawn when Image::named would find a
file for it in the generated bundle (same rules: ".png" by default, "@2x"
first, "_568" falling back to the plain name).
"""

import json
import os
import re
import sys

SOURCE_DIRS = ("platform", "sdk", "Engine", "data", "Utils", "media", "chat", "share", "gifts", "contacts",
               "groups", "feeds", "calls", "nearby", "unions", "meals", "profile", "store", "web", "discover", "app")
DATA_FILE = os.path.join("resources", "pictures", "pictures.json")

STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
CONSTANT = re.compile(r"\b(?:\w+::)*(k[A-Z]\w*)")
CALL = re.compile(r"\b(\w+)\s*\(")
PATTERN = re.compile(r"%0?\d*d")
MAX_DEPTH = 3


def strip_comments(text):
    """Comments become spaces; string and character literals stay."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i)
            delim = text[i + 2:open_paren]
            j = text.find(")" + delim + '"', open_paren)
            j = n if j < 0 else j + len(delim) + 2
            out.append('""')  # raw strings are patterns and markup, never picture names
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def balanced(text, open_index):
    """The text between the bracket at open_index and its partner."""
    depth = 0
    for i in range(open_index, len(text)):
        if text[i] in "([{":
            depth += 1
        elif text[i] in ")]}":
            depth -= 1
            if depth == 0:
                return text[open_index + 1:i]
    return text[open_index + 1:]


def split_args(args):
    parts, depth, start = [], 0, 0
    for i, c in enumerate(args):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(args[start:i])
            start = i + 1
    parts.append(args[start:])
    return [p.strip() for p in parts]


def is_test_path(rel):
    parts = rel.split(os.sep)
    return rel.endswith("_test.cpp") or "test" in parts[:-1]


class Sources:
    def __init__(self, root):
        self.files = {}
        for top in SOURCE_DIRS:
            base = os.path.join(root, top)
            for folder, _, names in os.walk(base):
                for name in names:
                    if not name.endswith((".cpp", ".h")):
                        continue
                    path = os.path.join(folder, name)
                    rel = os.path.relpath(path, root)
                    if is_test_path(rel):
                        continue
                    with open(path, encoding="utf-8", errors="replace") as f:
                        self.files[rel] = strip_comments(f.read())
        self.returns = {}
        self.constants = {}  # name -> [(file, [values])]
        for rel, text in self.files.items():
            for m in re.finditer(r"\b(k[A-Z]\w*)\s*((?:\[[^\]]*\])*)\s*=\s*", text):
                end = text.find(";", m.end())
                values = STRING.findall(text[m.end():end if end >= 0 else len(text)])
                self.constants.setdefault(m.group(1), []).append((rel, values))

    def constant(self, name, qualifier, rel):
        """The values of constant `name` as seen from file `rel`."""
        defs = self.constants.get(name, [])
        stem = os.path.splitext(rel)[0]
        for wanted in ([d for d in defs if os.path.basename(os.path.splitext(d[0])[0]) == qualifier] if qualifier
                       else [], [d for d in defs if os.path.splitext(d[0])[0] == stem], defs):
            if wanted:
                return [v for _, values in wanted for v in values]
        return []

    def function_returns(self, name):
        """Literals and constants that functions called `name` return whole."""
        if name in self.returns:
            return self.returns[name]
        found = []
        for rel, text in self.files.items():
            if name not in text:
                continue
            for m in re.finditer(r"\b" + re.escape(name) + r"\s*\(([^()]*)\)\s*(?:const\s*)?\{", text):
                body = balanced(text, m.end() - 1)
                for r in re.finditer(r"\breturn\b([^;]*);", body):
                    expr = r.group(1)
                    if "+" in expr or "(" in expr:
                        continue  # formed at run time
                    found += [(v, rel) for v in STRING.findall(expr)]
                    for c in CONSTANT.finditer(expr):
                        found += [(v, rel) for v in self.constant(c.group(1), None, rel)]
        self.returns[name] = found
        return found

    def enclosing_parameter(self, rel, at, ident):
        """(function name, parameter index) when `ident` is a parameter of the function around `at`."""
        text = self.files[rel][:at]
        best = None
        # A function, or a lambda kept in a local (auto paint = [&](...) {).
        for m in re.finditer(r"\b(\w+)\s*(?:=\s*\[[^\]]*\]\s*)?\(([^()]*(?:\([^()]*\)[^()]*)*)\)\s*"
                             r"(?:const\s*|mutable\s*)?(?:->[^{;]*)?\{", text):
            if m.group(1) not in ("if", "for", "while", "switch", "catch"):
                best = m
        if not best:
            return []
        # A local variable, or a parameter given something else on the way.
        found = [("=", m.group(1)) for m in
                 re.finditer(r"\b" + re.escape(ident) + r"\s*=\s*([^;=][^;]*);", text[best.end():])]
        params = split_args(best.group(2))
        required = len([p for p in params if "=" not in p])
        # Defaults are given where the function is declared.
        for other in self.files.values():
            for d in re.finditer(r"\b" + re.escape(best.group(1)) + r"\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)[^;{()]*;",
                                 other):
                declared = split_args(d.group(1))
                if len(declared) == len(params):
                    required = min(required, len([p for p in declared if "=" not in p]))
        for i, p in enumerate(params):
            if re.search(r"\b" + re.escape(ident) + r"\s*(=.*)?$", p):
                found.append((best.group(1), i, required, len(params)))
        return found


WRAPPERS = re.compile(r"\b(?:std::)?(?:string|string_view)\s*\(")


def names_in(expr, sources, rel, depth, out, where, followed):
    """Adds every picture name the expression `expr` (in file `rel`) can take."""
    expr = WRAPPERS.sub("(", expr.strip())
    if "+" in expr or "format" in expr:
        return  # formed at run time: the data file lists these
    call = re.search(r"(\w+)\s*\((.*)\)\s*$", expr, re.S)
    if call and "?" not in expr:
        for v, _ in sources.function_returns(call.group(1)):
            out.setdefault(v, where)
        # A name pattern handed to a formatting helper.
        for v in STRING.findall(call.group(2)):
            if PATTERN.search(v):
                out.setdefault(v, where)
        for m in CONSTANT.finditer(call.group(2)):
            for v in sources.constant(m.group(1), None, rel):
                if PATTERN.search(v):
                    out.setdefault(v, where)
        return
    for v in STRING.findall(expr):
        out.setdefault(v, where)
    for m in CONSTANT.finditer(expr):
        qualifier = m.group(0)[:-len(m.group(1))].rstrip(":").split("::")[-1] if "::" in m.group(0) else None
        for v in sources.constant(m.group(1), qualifier, rel):
            out.setdefault(v, where)
    ident = re.fullmatch(r"\(*\s*(\w+)\s*\)*", expr)
    if ident and not ident.group(1).startswith("k") and depth < MAX_DEPTH:
        follow_parameter(ident.group(1), sources, rel, where, depth, out, followed)


def follow_parameter(ident, sources, rel, where, depth, out, followed):
    at = where[1]
    for found in sources.enclosing_parameter(rel, at, ident):
        if found in followed:
            continue
        followed.add(found)
        if found[0] == "=":
            names_in(found[1], sources, rel, depth + 1, out, where, followed)
        else:
            follow_calls(found, sources, depth, out, followed)


def follow_calls(found, sources, depth, out, followed):
    function, index, required, total = found
    for other, text in sources.files.items():
        for m in re.finditer(r"(?<![\w:.>])(?:\w+::|\w+(?:\.|->))*" + re.escape(function) + r"\s*\(", text):
            args = split_args(balanced(text, m.end() - 1))
            # An overload with another number of arguments takes something else.
            if not required <= len(args) <= total:
                continue
            if index < len(args) and not re.match(r"^(const\s+)?[\w:<>]+[&*\s]+\w+$", args[index]):
                names_in(args[index], sources, other, depth + 1, out, (other, m.start()), followed)


# Literals shaped like the bundle's picture names, wherever they stand (in
# tables of menu items, say, that no call follows).
SHAPE = re.compile(r"(?:\w[\w.@/-]*\.(?:png|jpg)|s_[a-z0-9_@]+|(?:\w+_)?(?:icon|icons|btn|bg|avatar)(?:_\w+)?)")


def shaped(sources, skip):
    out = {}
    for rel, text in sources.files.items():
        for m in STRING.finditer(text):
            if SHAPE.fullmatch(m.group(1)) and m.group(1) not in skip:
                out.setdefault(m.group(1), (rel, m.start()))
    return out


def collect(root):
    """{picture name: (file, offset)} for every name the code asks for."""
    sources = Sources(root)
    out, followed = {}, set()
    for rel, text in sources.files.items():
        for m in re.finditer(r"\bImage::named\s*\(", text):
            names_in(balanced(text, m.end() - 1), sources, rel, 0, out, (rel, m.start()), followed)
    data_path = os.path.join(root, DATA_FILE)
    data = {}
    if os.path.exists(data_path):
        with open(data_path, encoding="utf-8") as f:
            data = json.load(f)
    for name, where in shaped(sources, set(data.get("notPictures", []))).items():
        out.setdefault(name, where)
    for name in data.get("runtimeNames", []):
        out.setdefault(name, (DATA_FILE, 0))
    patterns = data.get("patterns", {})
    for name in [n for n in out if PATTERN.search(n)]:
        where = out.pop(name)
        if name not in patterns:
            out["%s (a pattern the data file gives no numbers for)" % name] = where
            continue
        first, last = patterns[name]
        for i in range(first, last + 1):
            out.setdefault(PATTERN.sub(lambda m: m.group(0) % i, name), where)
    return {n: w for n, w in out.items() if n}


def found_in(name, files):
    """Whether Image::named(name) finds a file among `files` (names relative to the bundle)."""
    base, ext = name, "png"
    file_name = name.rsplit("/", 1)[-1]
    dot = file_name.rfind(".")
    if dot > 0:
        ext = file_name[dot + 1:]
        base = name[:len(name) - (len(file_name) - dot)]
    stems = [base] + ([base[:-4]] if base.endswith("_568") else [])
    return any(s + "@2x." + ext in files or s + "." + ext in files for s in stems)


def bundle_files(folder):
    files = set()
    for f, _, names in os.walk(folder):
        for n in names:
            files.add(os.path.relpath(os.path.join(f, n), folder).replace(os.sep, "/"))
    return files


def line_of(root, where):
    rel, offset = where
    path = os.path.join(root, rel)
    if not rel.endswith((".cpp", ".h")):
        return rel
    with open(path, encoding="utf-8", errors="replace") as f:
        return "%s:%d" % (rel, strip_comments(f.read())[:offset].count("\n") + 1)


def missing(root, bundle):
    files = bundle_files(bundle)
    names = collect(root)
    return sorted((n, line_of(root, w)) for n, w in names.items() if not found_in(n, files))


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    root, bundle = argv[1], argv[2]
    if "--list" in argv:
        for name in sorted(collect(root)):
            print(name)
        return 0
    gaps = missing(root, bundle)
    for name, where in gaps:
        print("no drawing for picture \"%s\" (asked for at %s)" % (name, where))
    if gaps:
        print("%d picture names have no drawing: add them to %s" % (len(gaps), DATA_FILE))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
