#!/usr/bin/env python3
"""The soak run's verdict: what it counts as lost, doubled or unsent, and its
exit status when run against stand-ins of the service and the two clients
that lose, double, hold back or fail a text."""
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import soak  # noqa: E402

# The service: says where it listens and waits to be stopped.
FAKE_SERVICE = """\
#!/usr/bin/env python3
import sys
print("gateway listening on 127.0.0.1:1", flush=True)
print("api listening on http://127.0.0.1:2", flush=True)
for line in sys.stdin:
    if line.strip() == "quit":
        break
"""

# A client: keeps what it sent in a file of its own and reads the peer's for
# what it received; FAKE_SOAK says how the uid 20001 misbehaves.
FAKE_CLIENT = """\
#!/usr/bin/env python3
import os, sys
args = dict(zip(sys.argv[1::2], sys.argv[2::2]))
me, peer, folder = args["--uid"], args["--peer"], os.environ["FAKE_SOAK_DIR"]
mode = os.environ.get("FAKE_SOAK", "") if me == "20001" else ""
def sent(uid):
    try:
        with open(os.path.join(folder, uid)) as f:
            return f.read().split()
    except OSError:
        return []
print("ready", flush=True)
for line in sys.stdin:
    verb = line.split()[0] if line.split() else ""
    if verb == "text" or verb == "picture":
        with open(os.path.join(folder, me), "a") as f:
            f.write(verb + "\\n")
        if mode == "error" and len(sent(me)) == 2:
            print("error the text was refused", flush=True)
        print("typed" if verb == "text" else "picked", flush=True)
    elif verb == "count":
        mine, theirs = len(sent(me)), len(sent(peer))
        waiting = 0
        if mode == "lose" and theirs:
            theirs -= 1
        if mode == "double" and mine:
            mine += 1
        if mode == "unsent" and mine:
            waiting = 1
        print(f"rows {mine + theirs} waiting {waiting} mine {mine} theirs {theirs}", flush=True)
    elif verb == "quit":
        break
"""


def counts(mine, theirs, waiting=0):
    return {"rows": mine + theirs, "waiting": waiting, "mine": mine, "theirs": theirs}


class Verdict(unittest.TestCase):
    def test_each_message_once_and_none_waiting_is_no_problem(self):
        before = [counts(3, 4), counts(4, 3)]
        self.assertEqual(soak.verdict(10, 2, before, [counts(15, 14), counts(14, 15)]), [])

    def test_lost_doubled_and_unsent_messages_are_told_by_client(self):
        before = [counts(0, 0), counts(0, 0)]
        cases = [
            ("a picture lost on the way to B", [counts(12, 10), counts(10, 11)], ["B: 1 of 12 peer's messages lost"]),
            ("a text of B's doubled at A", [counts(12, 11), counts(10, 12)], ["A: 1 peer's messages doubled"]),
            ("A's own row doubled", [counts(13, 10), counts(10, 12)], ["A: 1 own messages doubled"]),
            ("one of A's still unsent", [counts(12, 10, 1), counts(10, 12)], ["A: 1 own messages still unsent"]),
        ]
        for what, after, problems in cases:
            with self.subTest(what):
                self.assertEqual(soak.verdict(10, 2, before, after), problems)


class ExitStatus(unittest.TestCase):
    def run_soak(self, mode):
        with tempfile.TemporaryDirectory() as build:
            for path, text in ((os.path.join(build, "service", "parlix-service"), FAKE_SERVICE),
                               (os.path.join(build, "testing", "soak", "parlix-chat-soak-client"), FAKE_CLIENT)):
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(text)
                os.chmod(path, 0o755)
            sent = os.path.join(build, "sent")
            os.makedirs(sent)
            env = dict(os.environ, FAKE_SOAK=mode, FAKE_SOAK_DIR=sent)
            return subprocess.run(
                [sys.executable, os.path.join(HERE, "soak.py"), "--build", build, "--minutes", "0.04",
                 "--picture-every", "0", "--settle", "1", "--out", os.path.join(build, "out")],
                env=env, capture_output=True, text=True, timeout=120)

    def test_a_clean_run_passes_and_any_fault_fails_it(self):
        cases = [("", 0, "0 problems, 0 errors"), ("lose", 1, "messages lost"), ("double", 1, "messages doubled"),
                 ("unsent", 1, "still unsent"), ("error", 1, "the text was refused")]
        # Side by side: each run mostly waits.
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            runs = list(pool.map(self.run_soak, [mode for mode, _, _ in cases]))
        for (mode, status, said), run in zip(cases, runs):
            with self.subTest(mode or "clean"):
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(said, run.stdout)


if __name__ == "__main__":
    unittest.main()
