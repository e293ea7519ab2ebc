#!/usr/bin/env python3
"""Every source file of a unity build compiled alone, without code generation: each must stand on its own
includes.

A unity build compiles its files in batches, where a file that lacks an include still compiles when a file
before it in the batch has it; the same file then breaks a build without batches (the sanitizer builds).
Reads the batches a configured build wrote and runs each member file with its batch's compile command and
-fsyntax-only, which needs no build of its own. Two things keep it cheap:
- the first file of a batch has nothing before it, so the build itself compiled it alone: it is left out;
- each check goes through the compiler cache the build uses, keyed as ccache keys a compile: the command,
  the file and every header it reads. A file whose text and headers did not change since it last passed
  costs a look-up, and only what a change reaches is compiled again. Failures are never cached.

usage: own_includes.py BUILD_DIR [JOBS]
Exits non-zero when any file does not compile alone.
"""
import json
import os
import re
import shutil
import sys

# The shared helpers are imported from the checkout, which keeps no compiled copy of them.
sys.dont_write_bytecode = True
from thread_safety import run_checks, syntax_only_command  # noqa: E402

MEMBER = re.compile(r'^#include\s+"([^"]+)"', re.MULTILINE)


def members(batch):
    with open(batch) as f:
        return MEMBER.findall(f.read())


def source_root(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    return None


def launcher(root):
    """ccache set up as cmake/Toolchain.cmake sets it up for the build's compiles; none without ccache."""
    ccache = shutil.which("ccache")
    if not ccache or root is None:
        return []
    os.environ.update({"CCACHE_BASEDIR": root, "CCACHE_NOHASHDIR": "1",
                       "CCACHE_SLOPPINESS": "pch_defines,time_macros"})
    return [ccache]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    cached = launcher(source_root(build))
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    work = []
    batched = 0
    for entry in entries:
        # Files outside the batches are compiled alone by the build itself.
        if "/Unity/unity_" not in entry["file"]:
            continue
        _, command = syntax_only_command(entry)
        batch = command.index(entry["file"])
        sources = members(entry["file"])
        batched += len(sources)
        for source in sources[1:]:
            work.append((source, entry["directory"], cached + command[:batch] + [source] + command[batch + 1:]))
    if not batched:
        print("own-includes: the build has no batches to check (configured without unity batches?)")
        return 0
    print(f"own-includes: {batched - len(work)} files open their batch and were compiled alone by the build")
    return run_checks(work, jobs, "own-includes", "files compile alone")


if __name__ == "__main__":
    sys.exit(main())
