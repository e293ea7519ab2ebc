#!/usr/bin/env python3
"""Every source file of a unity build compiled alone, without code generation: each must stand on its own
includes.

A unity build compiles its files in batches, where a file that lacks an include still compiles when a file
before it in the batch has it; the same file then breaks a build without batches (the sanitizer builds).
Reads the batches a configured build wrote and runs each member file with its batch's compile command and
-fsyntax-only, which costs a fraction of a second build and needs no build of its own.

usage: own_includes.py BUILD_DIR [JOBS]
Exits non-zero when any file does not compile alone.
"""
import json
import os
import re
import sys

from thread_safety import run_checks, syntax_only_command

MEMBER = re.compile(r'^#include\s+"([^"]+)"', re.MULTILINE)


def members(batch):
    with open(batch) as f:
        return MEMBER.findall(f.read())


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    work = []
    for entry in entries:
        # Files outside the batches are compiled alone by the build itself.
        if "/Unity/unity_" not in entry["file"]:
            continue
        _, command = syntax_only_command(entry)
        batch = command.index(entry["file"])
        for source in members(entry["file"]):
            work.append((source, entry["directory"], command[:batch] + [source] + command[batch + 1:]))
    if not work:
        print("own-includes: the build has no batches to check (configured without unity batches?)")
        return 0
    return run_checks(work, jobs, "own-includes", "files compile alone")


if __name__ == "__main__":
    sys.exit(main())
