#!/usr/bin/env python3
"""The JSON parse check on a small tree: each direct parse is named, allowed forms are not."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_json_parse  # noqa: E402
import source_tree  # noqa: E402

# Each file holds one line per case; "BAD" at the end of a line marks the
# lines the check must name.
TREE = {
    "platform/base/Json.cpp": "  Json value = Json::parse(text.begin(), text.end(), nullptr, false);\n",
    "sdk/A.cpp": "\n".join([
        "auto a = nlohmann::json::parse(text, nullptr, false);  // BAD",
        "auto b = base::json::parse(text);",
        "auto c = parlix::base::json::parse(text).value_or(nullptr);",
        "auto d = json::parse(text);  // BAD",
        "auto e = local_ns::Json::parse(text, nullptr, false);  // BAD",
        "bool f = nlohmann::json::accept(text);  // BAD",
        "auto g = nlohmann::ordered_json::parse(text);  // BAD",
        "auto h = nlohmann::json::from_cbor(bytes);  // BAD",
        "auto i = nlohmann::basic_json<std::map>::parse(text);  // BAD",
        "auto k = R\"({\"a\":1})\"_json;",
        "// nlohmann::json::parse(text) in a comment",
        "const char* l = \"json::parse(text) in a string\";",
        "const char* m = R\"x(Json::parse(text) in a raw string)x\";",
        "/* json::parse(text)",
        "   across lines */",
        "auto n = nlohmann::json :: parse (text);  // BAD",
        "",
    ]),
    "sdk/B.cpp": "\n".join([
        "using nlohmann::json::parse;  // BAD",
        "nlohmann::json value;",
        "std::map<std::string, std::vector<int>> value2;",
        "std::vector<std::vector<int>> value;",
        "in >> value;  // BAD",
        "value << in;  // BAD",
        "int shift = count >> 2;",
        "",
    ]),
    "fuzz/x_fuzz.cpp": "Json v = Json::parse(raw, nullptr, false);  // BAD\n",
    "bench/XBench.cpp": "auto v = json::parse(stored);  // BAD\n",
    "sdk/A_test.cpp": "auto a = nlohmann::json::parse(reply.body);\n",
    "chat/test/Fixture.h": "auto a = nlohmann::json::parse(reply.body);\n",
    "testing/Support.h": "auto a = nlohmann::json::parse(reply.body);\n",
    "build/gen/X.cpp": "auto a = nlohmann::json::parse(text);\n",
}


def expected():
    out = set()
    for path, text in TREE.items():
        for number, line in enumerate(text.split("\n"), 1):
            if line.endswith("// BAD"):
                out.add((path, number))
    return out


class CheckJsonParseTest(unittest.TestCase):
    def test_names_exactly_the_direct_parses(self):
        with tempfile.TemporaryDirectory() as root:
            source_tree.write_tree(root, TREE)
            found = set()
            for line in check_json_parse.check(root):
                path, number, _ = line.split(":", 2)
                found.add((path, int(number)))
            self.assertEqual(found, expected())

    def test_the_repository_passes(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        self.assertEqual(check_json_parse.check(os.path.abspath(root)), [])


if __name__ == "__main__":
    unittest.main()
