#!/usr/bin/env python3
"""Clang's thread-safety analysis over every library and program file that sees an annotated class.

Reads the dependency lists a finished build recorded (ninja -t deps) and each file's compile command, then
runs clang with -fsyntax-only on those files: no code generation, so it costs a fraction of a second build.
Test files are left out; what they exercise is checked where it is defined.

usage: thread_safety.py BUILD_DIR [JOBS]
Exits non-zero when any file fails the analysis or does not compile under clang.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

ANNOTATIONS = "platform/dispatch/ThreadAnnotations.h"
CLANG = os.environ.get("DIVEZUZ_CLANGXX", "clang++-16")
# clang 16 accepts libstdc++ 12's std::expected once told which concepts level it checks.
EXTRA = ["-fsyntax-only", "-D__cpp_concepts=202002L", "-Wno-macro-redefined", "-Wno-unknown-warning-option",
         "-Wthread-safety", "-Werror=thread-safety"]


def objects_seeing_annotations(build):
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True, text=True).stdout
    seeing, current = set(), None
    for line in out.splitlines():
        if line and not line[0].isspace():
            current = line.split(":", 1)[0]
        elif current and line.strip().endswith(ANNOTATIONS):
            seeing.add(os.path.normpath(os.path.join(build, current)))
    return seeing


def clang_command(entry):
    args = shlex.split(entry["command"])
    output = None
    kept = [CLANG]
    skip = False
    for i, arg in enumerate(args[1:], start=1):
        if skip:
            skip = False
            continue
        if arg == "-o":
            output = args[i + 1]
            skip = True
        elif arg in ("-c", "-Werror") or arg.startswith(("-MD", "-MF", "-MT")):
            continue
        elif arg == "-std=c++23":
            kept.append("-std=c++2b")  # clang 16's name for it
        else:
            kept.append(arg)
    if output is not None:
        output = os.path.normpath(os.path.join(entry["directory"], output))
    return output, kept + EXTRA


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    seeing = objects_seeing_annotations(build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    work = []
    for entry in entries:
        # A unity build names its batches after the target: test targets end in _tests.
        if re.search(r"/(tests|bench|fuzz)/|_tests\.dir/|divezuz_testsupport\.dir/", entry["file"]):
            continue
        output, command = clang_command(entry)
        if output in seeing:
            work.append((entry["file"], entry["directory"], command))
    if not work:
        print("thread-safety: no file sees the annotations; was the build finished?", file=sys.stderr)
        return 1

    def check(item):
        file, directory, command = item
        run = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return file, run.returncode, run.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for file, code, err in pool.map(check, work):
            if code != 0:
                failed += 1
                sys.stderr.write(f"thread-safety: {file}\n{err}\n")
    print(f"thread-safety: {len(work) - failed} of {len(work)} files clean")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
