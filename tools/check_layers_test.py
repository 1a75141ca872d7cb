#!/usr/bin/env python3
"""The layer check on a small tree: each offending include is named, allowed ones are not."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402
import source_tree  # noqa: E402

TREE = {
    "platform/base/A.h": "",
    "platform/base/B.cpp": '#include "platform/base/A.h"\n#include "sdk/Up.h"\n',
    "platform/net/N.cpp": '#include "platform/base/A.h"\n#include "platform/ui/V.h"\n',
    "sdk/S.cpp": '#include "platform/net/N.h"\n#include "Engine/E.h"\n#include "testing/T.h"\n',
    "sdk/S_test.cpp": '#include "testing/T.h"\n#include "service/Gateway.h"\n#include "sdk/test/F.h"\n',
    "sdk/test/F.h": '#include "service/Gateway.h"\n',
    "Engine/E.cpp": '#include "sdk/S.h"\n#include "sdk/test/F.h"\n#include "data/D.h"\n',
    "data/D.cpp": '#include "Engine/E.h"\n#include <nlohmann/json.hpp>\n#include "Fenro.pb.h"\n',
    "chat/C.cpp": '#include "Utils/U.h"\n#include "feeds/F.h"\n#include "app/AppDelegate.h"\n',
    "chat/M.cpp": '#include "media/P.h"\n#include "gifts/GivingGiftsVc.h"\n#include "gifts/Other.h"\n',
    "feeds/F.cpp": '#include "media/P.h"\n#include "gifts/GivingGiftsVc.h"\n',
    "media/P.cpp": '#include "Utils/U.h"\n#include "chat/C.h"\n#include "app/App.h"\n',
    "Utils/U.cpp": '#include "media/P.h"\n',
    "Utils/Shell/W.cpp": '#include "Utils/U.h"\n#include "app/AppDelegate.h"\n',
    "app/App.cpp": '#include "chat/C.h"\n#include "media/P.h"\n',
    "service/Gateway.cpp": '#include "app/App.h"\n',
}

EXPECTED = {
    ("platform/base/B.cpp", "sdk/Up.h"),
    ("platform/net/N.cpp", "platform/ui/V.h"),
    ("sdk/S.cpp", "Engine/E.h"),
    ("sdk/S.cpp", "testing/T.h"),
    ("Engine/E.cpp", "sdk/test/F.h"),
    ("Engine/E.cpp", "data/D.h"),
    ("chat/C.cpp", "feeds/F.h"),
    ("chat/C.cpp", "app/AppDelegate.h"),
    ("chat/M.cpp", "gifts/Other.h"),
    ("feeds/F.cpp", "gifts/GivingGiftsVc.h"),
    ("media/P.cpp", "chat/C.h"),
    ("media/P.cpp", "app/App.h"),
    ("Utils/U.cpp", "media/P.h"),
    ("Utils/Shell/W.cpp", "app/AppDelegate.h"),
}


class CheckLayersTest(unittest.TestCase):
    def test_names_exactly_the_includes_that_go_up(self):
        with tempfile.TemporaryDirectory() as root:
            source_tree.write_tree(root, TREE)
            found = set()
            for line in check_layers.check(root):
                path, rest = line.split(":", 1)
                found.add((path, rest.split("includes ", 1)[1].split(":", 1)[0]))
            self.assertEqual(found, EXPECTED)

    def test_the_repository_passes(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        self.assertEqual(check_layers.check(os.path.abspath(root)), [])


if __name__ == "__main__":
    unittest.main()
