#!/usr/bin/env bash
# The whole test suite from a fresh clone: install packages, configure, build, run every test.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

started=$SECONDS
stage() { echo "== $1 ($(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s in)"; }

bash tools/setup.sh
stage "packages installed"

build=${DIVEZUZ_BUILD_DIR:-build}
jobs=$(nproc)
# Line tables are all a failing test's backtrace needs; full debug information costs a fifth of the build.
# (gcc 12 at -O1 reports a false mismatched-new-delete inside Asio's coroutine frames: keep -O2.)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIVEZUZ_WERROR=ON -DDIVEZUZ_BENCH=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build "$build" -j "$jobs"
stage "built"
# Three checks run beside the test suite at the lowest priority, so they take only the processor time the suite
# leaves while its tests wait on peers and timers:
# - thread ownership: clang's thread-safety analysis, without code generation, over every library and program
#   file that sees an annotated class (the build above recorded which);
# - own includes: each file of a batch that the build did not already compile alone, compiled alone without
#   code generation, unless tools/own_includes.passed lists it with the fingerprint it has now (its flags, its
#   text and the text of every project header it reaches), so a fresh clone compiles only what changed since
#   the list was written;
# - every libFuzzer target (<module>/fuzz/fuzz_*.cpp, seeds from its CORPUS in <module>/CMakeLists.txt) runs for
#   a short while, from a fixed seed so a failing run can be repeated. The targets have a clang build of their
#   own, made here before the suite at full priority: beside a suite that keeps every core busy, a compiler at
#   the lowest priority would only start once the suite is over. clang 16 handles libstdc++'s std::expected
#   once told the concepts level it checks.
fuzz=${DIVEZUZ_FUZZ_BUILD_DIR:-build-fuzz}
fuzz_targets=()
for src in $(git ls-files '*/fuzz/fuzz_*.cpp'); do fuzz_targets+=("$(basename "$src" .cpp)"); done
cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
    -DCMAKE_CXX_COMPILER=clang++-16 "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -Wno-macro-redefined" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    -DDIVEZUZ_FUZZ=ON -DDIVEZUZ_TESTS=OFF -DDIVEZUZ_BENCH=OFF
fuzz_build=0
cmake --build "$fuzz" -j "$jobs" --target "${fuzz_targets[@]}" || fuzz_build=$?
stage "fuzz targets built (exit $fuzz_build)"
fuzz_runs() {
    set -euo pipefail
    renice -n 19 -p "$BASHPID" >/dev/null
    local src module name seeds found
    for src in $(git ls-files '*/fuzz/fuzz_*.cpp'); do
        module=${src%%/fuzz/*} name=$(basename "$src" .cpp)
        seeds=$(tr '\n' ' ' <"$module/CMakeLists.txt" | grep -o "NAME $name [^)]*" | grep -o 'CORPUS [^ )]*' | cut -d' ' -f2)
        seeds=${seeds//\$\{CMAKE_CURRENT_SOURCE_DIR\}/$module}
        found=$(mktemp -d)
        "$fuzz/$module/$name" -max_total_time="${DIVEZUZ_FUZZ_SECONDS:-20}" -seed="${DIVEZUZ_FUZZ_SEED:-1}" \
            -rss_limit_mb=2048 -artifact_prefix="$fuzz/$name-" "$found" "$seeds"
        rm -rf "$found"
    done
}
logs=$(mktemp -d)
touch "$logs/fuzz.log"
nice -n 19 python3 tools/thread_safety.py "$build" "$jobs" >"$logs/thread-safety.log" 2>&1 &
thread_check=$!
nice -n 19 python3 tools/own_includes.py "$build" "$jobs" >"$logs/own-includes.log" 2>&1 &
includes_check=$!
if [ "$fuzz_build" -eq 0 ]; then (fuzz_runs) >"$logs/fuzz.log" 2>&1 & else (exit "$fuzz_build") & fi
fuzz_pid=$!

# Tests that talk to real peers (PipeWire, nginx, Xvfb) on a busy machine can miss a deadline once: a failing
# test runs again, up to three times, and its failures stay in the log.
suite=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --repeat until-pass:3 ${CTEST_ARGS:-} ||
    suite=$?
stage "suite done"

status=0
wait "$thread_check" || status=$?
echo "== thread-safety check (exit $status)"
cat "$logs/thread-safety.log"
includes=0
wait "$includes_check" || includes=$?
echo "== own-includes check (exit $includes)"
cat "$logs/own-includes.log"
fuzzing=0
wait "$fuzz_pid" || fuzzing=$?
echo "== fuzz runs (exit $fuzzing)"
tail -n 200 "$logs/fuzz.log"
rm -rf "$logs"
stage "suite exit $suite, thread-safety exit $status, own-includes exit $includes, fuzz exit $fuzzing"
[ "$suite" -eq 0 ] && [ "$status" -eq 0 ] && [ "$includes" -eq 0 ] && [ "$fuzzing" -eq 0 ]
