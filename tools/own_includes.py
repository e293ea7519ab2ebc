#!/usr/bin/env python3
"""Every source file of a unity build compiled alone, without code generation: each must stand on its own
includes.

A unity build compiles its files in batches, where a file that lacks an include still compiles when a file
before it in the batch has it; the same file then breaks a build without batches (the sanitizer builds).
Reads the batches a configured build wrote and runs each member file with its batch's compile command and
-fsyntax-only, which needs no build of its own. Three things keep it cheap:
- the first file of a batch has nothing before it, so the build itself compiled it alone: it is left out;
- tools/own_includes.passed, kept in the tree beside this script, names each file that compiled alone with a
  fingerprint of everything that decides whether it still does: its compile flags (the checkout's and the
  build's folders written as <root> and <build>), the compiler's version, and the text of the file and of
  every project header it reaches. A file whose fingerprint is listed is not compiled again. The headers are
  found here, without a compiler: every `#include` line of every file reached, "..." and <...> alike, and
  every name a __has_include asks for, is looked up in the includer's folder and in each
  -I/-iquote/-isystem/-idirafter folder of the command that lies in the checkout or the build, and every
  file found there counts, whether or not the compiler would pick it; an `#include` this reading cannot
  follow (a macro) makes the file always compiled. So any change
  that can alter what a file sees (its text, a header's, a header added or removed where the search looks, a
  flag) changes its fingerprint, and a stale list only costs compiles, never hides a fault;
- each compile goes through the compiler cache the build uses, so a second run on one machine costs
  look-ups. Failures are never cached or listed.
The limit: headers outside the checkout and the build (the C++ library's, Qt's, the system's) are not read.
They are pinned by the Debian release the project builds on (tools/packages.txt); a new release, or another
distribution, can take away an include they used to bring in without any fingerprint changing. Refresh the
list there with --write (or delete it: without a list every file is compiled).

usage: own_includes.py BUILD_DIR [JOBS] [--write]
  --write  rewrites tools/own_includes.passed with every file known to pass now: listed with its current
           fingerprint, or compiled alone by this run. Run it on a build configured as tools/test.sh
           configures one, and commit the list.
Exits non-zero when any file does not compile alone.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

# The shared helpers are imported from the checkout, which keeps no compiled copy of them.
sys.dont_write_bytecode = True
from thread_safety import run_checks, syntax_only_command  # noqa: E402

MEMBER = re.compile(r'^#include\s+"([^"]+)"', re.MULTILINE)
INCLUDE_LINE = re.compile(rb"^[ \t]*#[ \t]*include", re.MULTILINE)
INCLUDE = re.compile(rb'^[ \t]*#[ \t]*include(?:_next)?[ \t]*(?:"([^"\n]+)"|<([^>\n]+)>)', re.MULTILINE)
# A header whose presence picks a branch counts as reached as well.
HAS_INCLUDE = re.compile(rb'__has_include(?:_next)?[ \t]*\([ \t]*(?:"([^"\n]+)"|<([^>\n]+)>)')
SEARCH_FLAGS = ("-I", "-iquote", "-isystem", "-idirafter")
PASSED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "own_includes.passed")
# Changes whenever the fingerprint is computed differently, so an old list matches nothing.
FORMAT = "own-includes 1"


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


class Fingerprints:
    """What decides whether a file compiles alone, read from the files themselves (see the doc comment)."""

    def __init__(self, root, build):
        self.places = [(os.path.join(build, ""), "<build>/"), (os.path.join(root, ""), "<root>/")]
        # The build usually lies inside the checkout: the longer prefix is tried first.
        self.places.sort(key=lambda place: -len(place[0]))
        self.texts = {}
        self.includes = {}
        self.versions = {}
        self.resolved = {}

    def shown(self, path):
        for prefix, token in self.places:
            if path.startswith(prefix):
                return token + path[len(prefix):]
        return path

    def flag(self, arg):
        """`arg` with the checkout's and the build's folders written as tokens, also inside a definition
        (-DDIVEZUZ_SOURCE_DIR="..."), so that a clone elsewhere has the same fingerprints."""
        for prefix, token in self.places:
            arg = arg.replace(prefix[:-1], token[:-1])
        return arg

    def ours(self, path):
        return any(path.startswith(prefix) or path == prefix[:-1] for prefix, _ in self.places)

    def text_hash(self, path):
        if path not in self.texts:
            with open(path, "rb") as f:
                text = f.read()
            names = [(quoted.decode(errors="replace"), True) if quoted else (angled.decode(errors="replace"), False)
                     for quoted, angled in INCLUDE.findall(text) + HAS_INCLUDE.findall(text)]
            # A line that starts an include this reading cannot follow, such as one through a macro.
            followed = len(INCLUDE_LINE.findall(text)) == len(names)
            self.texts[path] = hashlib.sha256(text).hexdigest()
            self.includes[path] = (names, followed)
        return self.texts[path]

    def version(self, compiler):
        if compiler not in self.versions:
            run = subprocess.run([compiler, "--version"], capture_output=True, text=True)
            self.versions[compiler] = run.stdout.splitlines()[0] if run.returncode == 0 and run.stdout else "?"
        return self.versions[compiler]

    def search_dirs(self, command, directory):
        dirs, forced = [], []
        args = iter(command[1:])
        for arg in args:
            for flag in SEARCH_FLAGS + ("-include",):
                if arg == flag:
                    value = next(args, "")
                elif arg.startswith(flag) and flag != "-include":
                    value = arg[len(flag):]
                else:
                    continue
                path = os.path.normpath(os.path.join(directory, value))
                if self.ours(path):
                    (forced if flag == "-include" else dirs).append(path)
                break
        return tuple(dirs), forced

    def found(self, path, dirs):
        """Every project file the includes of `path` can name, with these search folders; None when one of
        them cannot be followed."""
        key = (path, dirs)
        if key not in self.resolved:
            self.text_hash(path)
            names, followed = self.includes[path]
            found = []
            for name, quoted in names:
                for folder in ((os.path.dirname(path),) if quoted else ()) + dirs:
                    candidate = os.path.normpath(os.path.join(folder, name))
                    if os.path.isfile(candidate):
                        found.append(candidate)
            self.resolved[key] = found if followed else None
        return self.resolved[key]

    def of(self, source, command, directory):
        """The file's fingerprint; None when it reaches an include that cannot be followed."""
        dirs, forced = self.search_dirs(command, directory)
        flags = " ".join(self.flag(arg) for arg in command if arg != source)
        reached, pending = set(), [source] + [path for path in forced if os.path.isfile(path)]
        while pending:
            path = pending.pop()
            if path in reached:
                continue
            reached.add(path)
            found = self.found(path, dirs)
            if found is None:
                return None
            pending.extend(found)
        digest = hashlib.sha256(f"{FORMAT}\n{self.version(command[0])}\n{flags}\n".encode())
        for shown, path in sorted((self.shown(path), path) for path in reached):
            digest.update(f"{shown}\n{self.texts[path]}\n".encode())
        return digest.hexdigest()


def read_passed():
    passed = set()
    if os.path.exists(PASSED):
        with open(PASSED) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    fingerprint, shown = line.split(maxsplit=1)
                    passed.add((shown.strip(), fingerprint))
    return passed


def write_passed(lines):
    with open(PASSED, "w") as f:
        f.write("# Files of the unity batches that compiled alone, each with the fingerprint it had then.\n"
                "# Written by `python3 tools/own_includes.py build --write`; see that script.\n")
        for shown, fingerprint in sorted(lines):
            f.write(f"{fingerprint} {shown}\n")


def main():
    args = [arg for arg in sys.argv[1:] if arg != "--write"]
    write = len(args) < len(sys.argv) - 1
    build = os.path.abspath(args[0] if args else "build")
    jobs = int(args[1]) if len(args) > 1 else os.cpu_count()
    root = source_root(build)
    cached = launcher(root)
    prints = Fingerprints(root or build, build)
    passed = read_passed()
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    work, known, fingerprint_of = [], [], {}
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
            alone = command[:batch] + [source] + command[batch + 1:]
            fingerprint = prints.of(source, alone, entry["directory"])
            shown = prints.shown(source)
            if fingerprint is not None and (shown, fingerprint) in passed:
                known.append((shown, fingerprint))
                continue
            fingerprint_of[source] = (shown, fingerprint)
            work.append((source, entry["directory"], cached + alone))
    if not batched:
        print("own-includes: the build has no batches to check (configured without unity batches?)")
        return 0
    print(f"own-includes: {batched - len(work) - len(known)} files open their batch and were compiled alone by "
          f"the build; {len(known)} passed before as they are now (tools/own_includes.passed)")
    failures = set()
    status = run_checks(work, jobs, "own-includes", "files compile alone", failures)
    if write:
        fresh = [fingerprint_of[file] for file, _, _ in work if file not in failures]
        write_passed(known + [line for line in fresh if line[1] is not None])
        print(f"own-includes: wrote {os.path.relpath(PASSED)}")
    return status


if __name__ == "__main__":
    sys.exit(main())
