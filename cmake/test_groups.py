#!/usr/bin/env python3
"""Registers one GoogleTest program's tests with CTest in a few processes.

Run after the program is built (see ParlixTests.cmake). It lists the program's
tests with the source file of each and writes a CTest script:
  - a test on real time (its file matches --realtime-files) runs alone in its
    own process under its own name, Suite.Name, labelled realtime and threads,
    holding a slot of the CTest resource `realtime`;
  - every other test runs in one process with the rest of its file's tests:
    the CTest test is named after the file (chat/MsgMainViewController_test),
    and the tests of the file that use real threads (their name matches
    --threads-names or their file's text matches --threads-sources) form a
    second process, <file>:threads, labelled threads.
  - a long file (matching --split-files) runs one process per test suite,
    <file>:<suite> (the part of a parameterised suite's name before "/").
A failing group's output names the failing test (gtest's summary, and the
last "[ RUN ]" line when a test crashes).
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile


def cmake_quote(text):
    return "[==[" + text + "]==]"


def list_tests(program, timeout):
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "tests.json")
        result = subprocess.run([program, "--gtest_list_tests", "--gtest_output=json:" + listing],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        if result.returncode != 0 or not os.path.exists(listing):
            sys.stderr.write(result.stdout.decode("utf-8", "replace"))
            sys.exit("%s could not list its tests (exit %d)" % (program, result.returncode))
        with open(listing, encoding="utf-8") as f:
            data = json.load(f)
    tests = []
    for suite in data.get("testsuites", []):
        for case in suite.get("testsuite", []):
            tests.append((suite["name"], case["name"], case.get("file", "")))
    return tests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--working-directory", required=True)
    parser.add_argument("--realtime-files", default="(?!)")
    parser.add_argument("--split-files", default="(?!)")
    parser.add_argument("--threads-names", default="(?!)")
    parser.add_argument("--threads-sources", default="(?!)")
    parser.add_argument("--timeout", default="300")
    parser.add_argument("--discovery-timeout", type=int, default=60)
    a = parser.parse_args()

    realtime_files = re.compile(a.realtime_files)
    split_files = re.compile(a.split_files)
    threads_names = re.compile(a.threads_names)
    threads_sources = re.compile(a.threads_sources)
    root = os.path.realpath(a.source_root)

    source_has_threads = {}

    # Sources are compiled with their paths made relative to the source root
    # (-fmacro-prefix-map), so gtest names them relative to it.
    def absolute(path):
        return path if os.path.isabs(path) else os.path.join(root, path)

    def relative(path):
        if not path:
            return "unknown"
        return os.path.relpath(os.path.realpath(absolute(path)), root)

    def file_starts_threads(path):
        if path not in source_has_threads:
            try:
                with open(absolute(path), encoding="utf-8", errors="replace") as f:
                    source_has_threads[path] = bool(threads_sources.search(f.read()))
            except OSError:
                source_has_threads[path] = False
        return source_has_threads[path]

    tests = list_tests(a.program, a.discovery_timeout)
    tests_of_suite = {}
    for suite, name, _ in tests:
        tests_of_suite.setdefault(suite, set()).add(name)

    singles = []  # (ctest name, gtest full name)
    groups = {}   # (file stem, threads) -> [(suite, name)]
    split_stems = set()
    for suite, name, path in tests:
        rel = relative(path)
        full = suite + "." + name
        if realtime_files.search(rel):
            singles.append(full)
            continue
        threads = bool(threads_names.search(full)) or file_starts_threads(path)
        stem = os.path.splitext(rel)[0]
        if split_files.search(rel):
            stem += ":" + suite.split("/")[0]
            split_stems.add(stem)
        groups.setdefault((stem, threads), []).append((suite, name))

    def group_filter(members):
        names = {}
        for suite, name in members:
            names.setdefault(suite, []).append(name)
        patterns = []
        for suite, in_group in names.items():
            if set(in_group) == tests_of_suite[suite]:
                patterns.append(suite + ".*")
            else:
                patterns += [suite + "." + n for n in in_group]
        return ":".join(patterns)

    lines = []

    def add(test_name, gtest_filter, labels, resources=None, cost=None):
        lines.append("add_test(%s %s %s)" % (cmake_quote(test_name), cmake_quote(a.program),
                                             cmake_quote("--gtest_filter=" + gtest_filter)))
        props = ["WORKING_DIRECTORY", cmake_quote(a.working_directory), "TIMEOUT", a.timeout]
        if labels:
            props += ["LABELS", cmake_quote(";".join(labels))]
        if resources:
            props += ["RESOURCE_GROUPS", resources]
        if cost:
            props += ["COST", cost]
        lines.append("set_tests_properties(%s PROPERTIES %s)" % (cmake_quote(test_name), " ".join(props)))

    # A clean tree has no timings of earlier runs, and CTest then starts the
    # tests in the order they were added: the long ones, added last, would end
    # the run with the other cores idle. Their likely seconds let them go first.
    for full in singles:
        add(full, full, ["realtime", "threads"], "realtime:1", cost="20")
    for (stem, threads), members in sorted(groups.items()):
        add(stem + (":threads" if threads else ""), group_filter(members), ["threads"] if threads else [],
            cost="60" if stem in split_stems else None)

    text = "\n".join(lines) + "\n"
    try:
        with open(a.out, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(a.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
