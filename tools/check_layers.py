#!/usr/bin/env python3
"""Checks every project include against cmake/layers.txt.

    python3 tools/check_layers.py [--root DIR] [--graph]

Fails on an include the table does not allow, on a source folder missing from the table, and on a loop
in the table itself. With --graph it prints, for each folder, the folders its files include.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"')
SKIPPED_TOP = ("build", ".git", "third_party")


def under(path, folder):
    return (path + "/").startswith(folder + "/")


def read_table(root):
    folders, allowed = [], {}
    with open(os.path.join(root, "cmake", "layers.txt"), encoding="utf-8") as table:
        for raw in table:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if ":" not in line:
                sys.exit(f'layers.txt: cannot read "{line}"')
            folder, deps = line.split(":", 1)
            folder = folder.strip()
            folders.append(folder)
            allowed[folder] = deps.split()
    return folders, allowed


def find_loop(folders, allowed):
    """The table's arrows between distinct folders must form no cycle (tests and fuzz folders may
    reach into what they test, so they are not followed)."""
    edges = {}
    for folder in folders:
        edges[folder] = [other for dep in allowed[folder] for other in folders
                         if other != folder and under(other, dep)
                         and not re.search(r"/(tests|fuzz)$", other)]
    state = {}  # 1: on the current path, 2: finished

    def visit(folder, path):
        if state.get(folder) == 1:
            return path[path.index(folder):] + [folder]
        if state.get(folder) == 2:
            return None
        state[folder] = 1
        for other in edges[folder]:
            loop = visit(other, path + [folder])
            if loop:
                return loop
        state[folder] = 2
        return None

    for folder in folders:
        if re.search(r"(^|/)(tests|fuzz)$", folder) or folder in ("bench", "tests/support"):
            continue
        loop = visit(folder, [])
        if loop:
            return loop
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--graph", action="store_true")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    folders, allowed = read_table(root)
    loop = find_loop(folders, allowed)
    if loop:
        sys.exit("layers.txt: loop " + " -> ".join(loop))

    # Longest table entry first: the owning folder of a file is the deepest one that contains it.
    by_depth = sorted(folders, key=len, reverse=True)
    graph = {folder: set() for folder in folders}
    failures = 0
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if not d.startswith(SKIPPED_TOP)]
            rel_dir = ""
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith((".h", ".cpp")):
                continue
            src = os.path.join(rel_dir, name) if rel_dir else name
            owner = next((f for f in by_depth if under(rel_dir, f)), None)
            if owner is None:
                print(f"{src}: folder {rel_dir} is missing from cmake/layers.txt", file=sys.stderr)
                failures += 1
                continue
            with open(os.path.join(root, src), encoding="utf-8", errors="replace") as source:
                for line in source:
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    path = match.group(1)
                    if "/" not in path:
                        continue  # a file beside this one
                    if not os.path.exists(os.path.join(root, path)):
                        continue  # generated or not ours
                    target = os.path.dirname(path)
                    if target != owner:
                        graph[owner].add(target)
                    if not any(under(target, dep) for dep in allowed[owner] + [owner]):
                        print(f"{src}: includes {path}, but {owner} may not include {target}", file=sys.stderr)
                        failures += 1

    if args.graph:
        for folder in folders:
            print(f"{folder} -> {' '.join(sorted(graph[folder]))}")
    if failures:
        sys.exit(f"{failures} include(s) against cmake/layers.txt")


if __name__ == "__main__":
    main()
