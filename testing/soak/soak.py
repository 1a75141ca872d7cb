#!/usr/bin/env python3
"""A soak run: the local service and two chat clients (the demo accounts
13800000001 and 13800000002, each with its chat of the other open) sending a
text a second each way and, from the first, a picture every 30 s, for the
given minutes. The clients' and the service's resident memory is sampled
every 30 s and written as CSV; a summary at the end says what each side holds.
It exits non-zero when a text or picture was lost or doubled, one is still
unsent at the end, or a client told of an error or a time-out.

  /usr/bin/python3 testing/soak/soak.py [--build DIR] [--minutes 30] [--out DIR] [--wrap-first CMD]

Needs parlix-service and parlix-chat-soak-client built in DIR (default build/).
Not part of the suite: it runs as long as it is told.
"""
import argparse
import io
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ACCOUNTS = [("13800000001", "demo-pass-1", "20001"), ("13800000002", "demo-pass-2", "20002")]


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


class Child:
    """A program whose output lines are read on a thread of their own."""

    def __init__(self, name, argv, log_path):
        self.name = name
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
                                     text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, pattern, timeout, passed=None):
        """The first line matching `pattern`; the lines before it go to `passed`."""
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            try:
                line = self.lines.get(timeout=max(0.01, until - time.monotonic()))
            except queue.Empty:
                break
            m = re.search(pattern, line)
            if m:
                return m
            if passed:
                passed(line)
        raise RuntimeError(f"{self.name}: no line matching {pattern!r} within {timeout} s")

    def tell(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def count(self, timeout, errors):
        """The client's "count" answer as a dict (rows, waiting, mine, theirs);
        error lines met meanwhile go to `errors`."""
        self.tell("count")
        words = self.wait_for(r"^rows ", timeout, lambda line: note_error(self.name, line, errors)).string.split()
        return {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2)}

    def drain(self):
        out = []
        while True:
            try:
                out.append(self.lines.get_nowait())
            except queue.Empty:
                return out

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.tell("quit")
                self.proc.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def note_error(name, line, errors):
    if line.startswith("error") or line.startswith("timeout"):
        errors.append(f"{name}: {line}")


def verdict(texts, pictures, before, after):
    """What went wrong: A sent `texts` texts and `pictures` pictures, B `texts`
    texts; `before` and `after` are each client's counts (A's, then B's) when
    the sending began and at the end. Empty when each arrived once and none
    waits."""
    problems = []
    sent = {"A": (texts + pictures, texts), "B": (texts, texts + pictures)}
    for name, first, last in (("A", before[0], after[0]), ("B", before[1], after[1])):
        for kind, want, got in (("own", sent[name][0], last["mine"] - first["mine"]),
                                ("peer's", sent[name][1], last["theirs"] - first["theirs"])):
            if got < want:
                problems.append(f"{name}: {want - got} of {want} {kind} messages lost")
            elif got > want:
                problems.append(f"{name}: {got - want} {kind} messages doubled")
        if last["waiting"]:
            problems.append(f"{name}: {last['waiting']} own messages still unsent")
    return problems


def make_pictures(folder, count):
    """Photo-sized JPEGs (1280x960, a few hundred KB), each different."""
    from PIL import Image

    paths = []
    rng = random.Random(7)
    for i in range(count):
        img = Image.new("RGB", (1280, 960))
        px = img.load()
        base = (rng.randrange(256), rng.randrange(256), rng.randrange(256))
        for y in range(0, 960, 8):
            for x in range(0, 1280, 8):
                c = tuple((b + rng.randrange(-60, 60)) % 256 for b in base)
                for dy in range(8):
                    for dx in range(8):
                        px[x + dx, y + dy] = c
        path = os.path.join(folder, f"picture-{i}.jpg")
        img.save(path, quality=85)
        paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--out", default="")
    parser.add_argument("--sample", type=float, default=30, help="seconds between memory samples")
    parser.add_argument("--picture-every", type=float, default=30, help="seconds between pictures (0: none)")
    parser.add_argument("--settle", type=float, default=60,
                        help="seconds the last sends may take to arrive before they count as lost")
    parser.add_argument("--wrap-first", default="",
                        help="a command the first client runs under, e.g. 'heaptrack -o FILE'")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="parlix-soak-")
    out = args.out or work
    os.makedirs(out, exist_ok=True)
    print(f"soak: work {work}, results {out}", flush=True)
    children = []
    try:
        service = Child("service", [os.path.join(args.build, "service", "parlix-service"), "--data",
                                    os.path.join(work, "service"), "--public-key-out",
                                    os.path.join(work, "gateway-key.pem")], os.path.join(out, "service.log"))
        children.append(service)
        gateway = service.wait_for(r"^gateway listening on [^:]+:(\d+)", 30).group(1)
        api = service.wait_for(r"^api listening on (\S+)", 30).group(1)
        if not api.startswith("http"):
            api = "http://" + api
        print(f"soak: gateway port {gateway}, api {api}", flush=True)

        pictures = []
        if args.picture_every > 0:
            pictures = make_pictures(work, max(1, int(args.minutes * 60 / args.picture_every) + 1))
        clients = []
        for i, (account, password, uid) in enumerate(ACCOUNTS):
            peer = ACCOUNTS[1 - i][2]
            sandbox = os.path.join(work, f"client-{uid}")
            os.makedirs(sandbox)
            wrap = args.wrap_first.split() if i == 0 and args.wrap_first else []
            c = Child(uid, wrap + [os.path.join(args.build, "testing", "soak", "parlix-chat-soak-client"), "--sandbox",
                            sandbox, "--port", gateway, "--key-file", os.path.join(work, "gateway-key.pem"),
                            "--api", api, "--account", account, "--password", password, "--uid", uid, "--peer",
                            peer], os.path.join(out, f"client-{uid}.log"))
            children.append(c)
            clients.append(c)
        for c in clients:
            c.wait_for(r"^ready$", 60)
        a, b = clients
        errors = []
        before = [c.count(30, errors) for c in clients]

        csv = open(os.path.join(out, "rss.csv"), "w")
        csv.write("seconds,texts_each_way,pictures,rss_a_kb,rss_b_kb,rss_service_kb\n")
        start = time.monotonic()
        end = start + args.minutes * 60
        texts = pics = 0
        next_sample = start
        next_picture = start + args.picture_every if pictures else float("inf")
        tick = start

        def sample(now):
            row = (int(now - start), texts, pics, rss_kb(a.proc.pid), rss_kb(b.proc.pid), rss_kb(service.proc.pid))
            csv.write(",".join(map(str, row)) + "\n")
            csv.flush()
            print(f"soak: {row[0]:5d} s  texts {texts:5d}  pictures {pics:3d}  RSS A {row[3] / 1024:6.1f} MB  "
                  f"B {row[4] / 1024:6.1f} MB  service {row[5] / 1024:6.1f} MB", flush=True)

        while True:
            now = time.monotonic()
            if now >= next_sample:
                sample(now)
                next_sample += args.sample
            if now >= end:
                break
            for c in clients:
                if c.proc.poll() is not None:
                    raise RuntimeError(f"client {c.name} ended with {c.proc.returncode}")
                for line in c.drain():
                    note_error(c.name, line, errors)
            a.tell(f"text a-{texts}")
            b.tell(f"text b-{texts}")
            texts += 1
            if now >= next_picture:
                a.tell("picture " + pictures[pics % len(pictures)])
                pics += 1
                next_picture += args.picture_every
            tick += 1.0
            time.sleep(max(0.0, tick - time.monotonic()))

        # The last sends settle: counted until each arrived once or the time is up.
        settle_until = time.monotonic() + args.settle
        while True:
            for c in clients:
                for line in c.drain():
                    note_error(c.name, line, errors)
            after = [c.count(30, errors) for c in clients]
            problems = verdict(texts, pics, before, after)
            if not problems or time.monotonic() >= settle_until:
                break
            time.sleep(1)
        for c, counted in zip(clients, after):
            print(f"soak: {c.name}: " + " ".join(f"{k} {v}" for k, v in counted.items()), flush=True)
        for e in errors[:20]:
            print("soak: " + e, flush=True)
        for p in problems:
            print("soak: " + p, flush=True)
        csv.close()
        print(f"soak: {texts} texts each way, {pics} pictures; {len(problems)} problems, {len(errors)} errors; "
              f"samples in {os.path.join(out, 'rss.csv')}", flush=True)
        return 1 if problems or errors else 0
    finally:
        for c in reversed(children):
            c.stop()
        if not args.out:
            print(f"soak: results kept in {work}", flush=True)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
