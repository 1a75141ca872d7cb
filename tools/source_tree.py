"""The tree's C++ sources, as the checks in this folder read them."""

import os
import sys

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".cpp", ".cc", ".cxx", ".inc", ".ipp", ".tpp")


def is_test_file(path):
    """*_test.cpp and the files of a test/ folder."""
    return path.endswith("_test.cpp") or "/test/" in "/" + path


def source_files(root):
    """Repository paths ("a/b.cpp") of the sources below root; build folders and hidden ones left out."""
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        if rel_folder == ".":
            dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_folder, name)).replace(os.sep, "/")


def write_tree(root, tree):
    """Writes {path: text} below root (the checks' own tests)."""
    for path, text in tree.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def run(check, title, offences):
    """Runs check(root) on argv[1] (default: the tree this folder is in) and prints its lines; the exit code."""
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"{title}: {len(problems)} {offences}")
        return 1
    print(f"{title}: passed")
    return 0
