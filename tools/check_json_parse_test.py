#!/usr/bin/env python3
"""The JSON parse check, one small tree per pattern: each form it claims to catch is named, allowed forms are not."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_json_parse  # noqa: E402
import source_tree  # noqa: E402

# Each case is a tree of files, one line per statement; "BAD" at the end of
# a line marks the lines the check must name, and only those.
CASES = {
    "nlohmann's parse, however qualified": {
        "sdk/A.cpp": "\n".join([
            "auto a = nlohmann::json::parse(text, nullptr, false);  // BAD",
            "auto d = json::parse(text);  // BAD",
            "auto e = local_ns::Json::parse(text, nullptr, false);  // BAD",
            "auto n = nlohmann::json :: parse (text);  // BAD",
            "auto g = nlohmann::ordered_json::parse(text);  // BAD",
            "auto i = nlohmann::basic_json<std::map>::parse(text);  // BAD",
        ]),
    },
    "accept and the binary readers": {
        "sdk/A.cpp": "\n".join([
            "bool f = nlohmann::json::accept(text);  // BAD",
            "auto h = nlohmann::json::from_cbor(bytes);  // BAD",
            "auto m = json::from_msgpack(bytes);  // BAD",
            "auto u = json::from_ubjson(bytes);  // BAD",
            "auto j = json::from_bjdata(bytes);  // BAD",
            "auto b = json::from_bson(bytes);  // BAD",
            "bool s = json::sax_parse(text, &handler);  // BAD",
        ]),
    },
    "base::json::parse is allowed": {
        "sdk/A.cpp": "\n".join([
            "auto b = base::json::parse(text);",
            "auto c = parlix::base::json::parse(text).value_or(nullptr);",
            "auto k = R\"({\"a\":1})\"_json;",
            "auto p = \"{}\"_json;",
        ]),
    },
    "comments and literals are not code": {
        "sdk/A.cpp": "\n".join([
            "// nlohmann::json::parse(text) in a comment",
            "const char* l = \"json::parse(text) in a string\";",
            "const char* m = R\"x(Json::parse(text) in a raw string)x\";",
            "/* json::parse(text)",
            "   across lines */",
            "const char* o = \"value.parse(text) and operator\\\"\\\"_json(t, n)\";",
        ]),
    },
    "a local alias": {
        "sdk/A.cpp": "\n".join([
            "using Doc = nlohmann::json;",
            "auto a = Doc::parse(text);  // BAD",
            "typedef nlohmann::ordered_json Ordered;",
            "auto b = Ordered::accept(text);  // BAD",
            "using Again = Doc;",
            "auto c = Again::parse(text);  // BAD",
            "auto d = Unrelated::parse(text);",
        ]),
    },
    "an alias a header makes, used in another file": {
        "sdk/Types.h": "using Record = nlohmann::json;\n",
        "data/B.cpp": "auto r = Record::parse(stored);  // BAD\n",
        "data/C.cpp": "Record r = base::json::parse(stored).value_or(nullptr);\n",
    },
    "a call on a JSON object": {
        "sdk/A.cpp": "\n".join([
            "nlohmann::json value;",
            "Json* pointer = nullptr;",
            "auto a = value.parse(text);  // BAD",
            "auto b = pointer->parse(text);  // BAD",
            "auto c = nlohmann::json().parse(text);  // BAD",
            "auto d = json{}.accept(text);  // BAD",
            "auto e = value.from_cbor(bytes);  // BAD",
            "auto f = parser.parse(text);",
            "auto g = value.dump();",
        ]),
    },
    "the _json operator on runtime text": {
        "sdk/A.cpp": "\n".join([
            "auto a = operator\"\"_json(text.data(), text.size());  // BAD",
            "auto b = nlohmann::literals::operator \"\" _json(text.c_str(), n);  // BAD",
            "auto c = \"[1]\"_json;",
        ]),
    },
    "a using-declaration of a parse": {
        "sdk/A.cpp": "\n".join([
            "using nlohmann::json::parse;  // BAD",
            "using json::accept;  // BAD",
            "using nlohmann::json;",
        ]),
    },
    "a stream read into a JSON value": {
        "sdk/B.cpp": "\n".join([
            "nlohmann::json value;",
            "std::map<std::string, std::vector<int>> value2;",
            "std::vector<std::vector<int>> value;",
            "in >> value;  // BAD",
            "value << in;  // BAD",
            "int shift = count >> 2;",
        ]),
    },
    "every kind of C++ file": {
        **{f"sdk/A.{suffix}": "auto a = json::parse(text);  // BAD\n"
           for suffix in ("cpp", "cc", "cxx", "h", "hh", "hpp", "hxx", "inc", "ipp", "tpp")},
        "sdk/notes.txt": "auto a = json::parse(text);\n",
    },
    "fuzz targets and benchmarks are checked": {
        "fuzz/x_fuzz.cpp": "Json v = Json::parse(raw, nullptr, false);  // BAD\n",
        "bench/XBench.cpp": "auto v = json::parse(stored);  // BAD\n",
    },
    "the parser, tests and build folders are left out": {
        "platform/base/Json.cpp": "  Json value = Json::parse(text.begin(), text.end(), nullptr, false);\n",
        "sdk/A_test.cpp": "auto a = nlohmann::json::parse(reply.body);\n",
        "chat/test/Fixture.h": "auto a = nlohmann::json::parse(reply.body);\n",
        "testing/Support.h": "auto a = nlohmann::json::parse(reply.body);\n",
        "build/gen/X.cpp": "auto a = nlohmann::json::parse(text);\n",
    },
}


def expected(tree):
    out = set()
    for path, text in tree.items():
        for number, line in enumerate(text.split("\n"), 1):
            if line.endswith("// BAD"):
                out.add((path, number))
    return out


def found(tree):
    with tempfile.TemporaryDirectory() as root:
        source_tree.write_tree(root, tree)
        out = set()
        for line in check_json_parse.check(root):
            path, number, _ = line.split(":", 2)
            out.add((path, int(number)))
        return out


class CheckJsonParseTest(unittest.TestCase):
    def test_each_pattern_names_exactly_its_offences(self):
        for what, tree in CASES.items():
            with self.subTest(what):
                self.assertEqual(found(tree), expected(tree))

    def test_the_repository_passes(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        self.assertEqual(check_json_parse.check(os.path.abspath(root)), [])


if __name__ == "__main__":
    unittest.main()
