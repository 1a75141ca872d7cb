#!/usr/bin/env python3
"""scripts/bench-smoke against build folders of stand-in benchmark programs:
no program at all fails unless skipped, a clean one passes, one that reports
an error or exits non-zero fails."""
import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bench-smoke")


class BenchSmoke(unittest.TestCase):
    def run_in(self, programs, **env):
        with tempfile.TemporaryDirectory() as build:
            # What CMake leaves there without Google Benchmark.
            os.makedirs(os.path.join(build, "bench", "CMakeFiles"))
            open(os.path.join(build, "bench", "cmake_install.cmake"), "w").close()
            for name, body in programs.items():
                path = os.path.join(build, "bench", name)
                with open(path, "w") as f:
                    f.write("#!/bin/sh\n" + body + "\n")
                os.chmod(path, 0o755)
            return subprocess.run([SCRIPT, build], env=dict(os.environ, **env), capture_output=True, text=True,
                                  timeout=60)

    def test_outcomes(self):
        clean = "echo 'BM_Open/8   12 ns   12 ns   1000'"
        cases = [
            ("no benchmark program", {}, {}, 1, "no benchmark programs"),
            ("none, but skipped", {}, {"BENCH_SMOKE": "0"}, 0, "skipped"),
            ("a clean program", {"parlix_bench_a": clean}, {}, 0, "1 programs"),
            ("an error reported", {"parlix_bench_a": clean, "parlix_bench_b": "echo 'ERROR OCCURRED: no rows'"}, {},
             1, "parlix_bench_b FAILED"),
            ("a crash", {"parlix_bench_a": "exit 3"}, {}, 1, "exit status 3"),
        ]
        for what, programs, env, status, said in cases:
            with self.subTest(what):
                run = self.run_in(programs, **env)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(said, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
