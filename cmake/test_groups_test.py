#!/usr/bin/env python3
"""cmake/test_groups.py on a stand-in test program: the CTest names, labels
and resources of its tests, whether gtest names their files relative to the
source root (as the build's prefix map makes __FILE__) or absolute."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_groups.py")

# Lists the tests of LISTING (suite, name, file) as gtest's JSON does.
PROGRAM = """\
#!/usr/bin/env python3
import json, sys
tests = %r
out = [a for a in sys.argv if a.startswith("--gtest_output=json:")][0].split(":", 1)[1]
suites = {}
for suite, name, path in tests:
    suites.setdefault(suite, []).append({"name": name, "file": path, "line": 1})
with open(out, "w") as f:
    json.dump({"testsuites": [{"name": s, "testsuite": c} for s, c in suites.items()]}, f)
"""


class TestGroups(unittest.TestCase):
    def register(self, file_of):
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "src")
            work = os.path.join(tmp, "build", "chat")
            os.makedirs(os.path.join(root, "chat"))
            os.makedirs(os.path.join(root, "calls"))
            os.makedirs(work)
            with open(os.path.join(root, "chat", "Plain_test.cpp"), "w") as f:
                f.write("// mock time only\n")
            with open(os.path.join(root, "chat", "Service_e2e_test.cpp"), "w") as f:
                f.write("// starts a LocalServiceTest\n")
            with open(os.path.join(root, "calls", "Call_e2e_test.cpp"), "w") as f:
                f.write("// real time\n")
            tests = [("Plain", "Draws", file_of(root, "chat/Plain_test.cpp")),
                     ("Plain", "RealThreadAnswers", file_of(root, "chat/Plain_test.cpp")),
                     ("Service", "Signs", file_of(root, "chat/Service_e2e_test.cpp")),
                     ("Call", "Rings", file_of(root, "calls/Call_e2e_test.cpp"))]
            program = os.path.join(tmp, "program")
            with open(program, "w") as f:
                f.write(PROGRAM % (tests,))
            os.chmod(program, 0o755)
            out = os.path.join(tmp, "tests.cmake")
            # Run from the program's folder, as the build's step is.
            subprocess.run([sys.executable, SCRIPT, "--program", program, "--out", out, "--source-root", root,
                            "--working-directory", work, "--realtime-files", r"^calls/.*_e2e_test\.cpp$",
                            "--threads-names", "RealThread", "--threads-sources", "LocalServiceTest"],
                           cwd=work, check=True)
            with open(out) as f:
                text = f.read()
        names = re.findall(r"add_test\(\[==\[(.*?)\]==\]", text)
        labels = dict(re.findall(r"set_tests_properties\(\[==\[(.*?)\]==\] PROPERTIES .*?LABELS \[==\[(.*?)\]==\]", text))
        resources = re.findall(r"set_tests_properties\(\[==\[(.*?)\]==\] PROPERTIES .*?RESOURCE_GROUPS realtime:1", text)
        return names, labels, resources

    def test_files_named_relative_or_absolute_give_the_same_tests(self):
        for what, file_of in (("relative", lambda root, rel: rel),
                              ("absolute", lambda root, rel: os.path.join(root, rel))):
            with self.subTest(what):
                names, labels, resources = self.register(file_of)
                self.assertEqual(sorted(names), ["Call.Rings", "chat/Plain_test", "chat/Plain_test:threads",
                                                 "chat/Service_e2e_test:threads"])
                self.assertEqual(labels, {"Call.Rings": "realtime;threads", "chat/Plain_test:threads": "threads",
                                          "chat/Service_e2e_test:threads": "threads"})
                self.assertEqual(resources, ["Call.Rings"])


if __name__ == "__main__":
    unittest.main()
