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
EXTRA = ["-D__cpp_concepts=202002L", "-Wno-macro-redefined", "-Wno-unknown-warning-option",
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


def syntax_only_command(entry, compiler=None):
    """The entry's compile command without code generation: its output, and the arguments that check it.

    `compiler` stands in for the build's own when given; -Werror goes, so that only the check at hand fails.
    """
    args = shlex.split(entry["command"])
    output = None
    kept = [compiler or args[0]]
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
        else:
            kept.append(arg)
    if output is not None:
        output = os.path.normpath(os.path.join(entry["directory"], output))
    return output, kept + ["-fsyntax-only"]


def clang_command(entry):
    output, command = syntax_only_command(entry, CLANG)
    # clang 16's name for C++23.
    return output, ["-std=c++2b" if arg == "-std=c++23" else arg for arg in command] + EXTRA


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

    return run_checks(work, jobs, "thread-safety", "files clean")


def run_checks(work, jobs, name, passed, failures=None):
    """Runs the (file, folder, command) items of `work`, `jobs` at a time; says what each failing one said and
    how many passed, and adds each failing file to `failures` when given. The exit status: 1 when any failed."""

    def check(item):
        file, directory, command = item
        run = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return file, run.returncode, run.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for file, code, err in pool.map(check, work):
            if code != 0:
                failed += 1
                if failures is not None:
                    failures.add(file)
                sys.stderr.write(f"{name}: {file}\n{err}\n")
    print(f"{name}: {len(work) - failed} of {len(work)} {passed}")
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
