#!/usr/bin/env bash
# The whole test suite from a fresh clone: install packages, configure, build, run every test.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/setup.sh

build=${DIVEZUZ_BUILD_DIR:-build}
jobs=$(nproc)
# Line tables are all a failing test's backtrace needs; full debug information costs a fifth of the build.
# (gcc 12 at -O1 reports a false mismatched-new-delete inside Asio's coroutine frames: keep -O2.)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIVEZUZ_WERROR=ON -DDIVEZUZ_BENCH=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build "$build" -j "$jobs"
# Two checks run beside the test suite at the lowest priority, so they take only the processor time the suite
# leaves while its tests wait on peers and timers (on a two-core machine that is most of their time):
# - thread ownership: clang's thread-safety analysis, without code generation, over every library and program
#   file that sees an annotated class (the build above recorded which);
# - every libFuzzer target (<module>/fuzz/fuzz_*.cpp, seeds from its CORPUS in <module>/CMakeLists.txt) runs for
#   a short while in its own clang build, from a fixed seed so a failing run can be repeated. That build compiles
#   file by file: its fuzz libraries take subsets of a folder, whose batches would differ from the main build's.
#   clang 16 handles libstdc++'s std::expected once told the concepts level it checks.
fuzz=${DIVEZUZ_FUZZ_BUILD_DIR:-build-fuzz}
fuzz_stage() {
    set -euo pipefail
    renice -n 19 -p "$BASHPID" >/dev/null
    cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
        -DCMAKE_CXX_COMPILER=clang++-16 "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -Wno-macro-redefined" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
        -DDIVEZUZ_FUZZ=ON -DDIVEZUZ_TESTS=OFF -DDIVEZUZ_BENCH=OFF -DDIVEZUZ_UNITY=OFF
    local targets=() src module name seeds found
    for src in $(git ls-files '*/fuzz/fuzz_*.cpp'); do targets+=("$(basename "$src" .cpp)"); done
    cmake --build "$fuzz" -j "$jobs" --target "${targets[@]}"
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
nice -n 19 python3 tools/thread_safety.py "$build" "$jobs" >"$logs/thread-safety.log" 2>&1 &
thread_check=$!
(fuzz_stage) >"$logs/fuzz.log" 2>&1 &
fuzz_pid=$!

# Tests that talk to real peers (PipeWire, nginx, Xvfb) on a busy machine can miss a deadline once: a failing
# test runs again, up to three times, and its failures stay in the log.
suite=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --repeat until-pass:3 ${CTEST_ARGS:-} ||
    suite=$?

status=0
wait "$thread_check" || status=$?
echo "== thread-safety check (exit $status)"
cat "$logs/thread-safety.log"
fuzzing=0
wait "$fuzz_pid" || fuzzing=$?
echo "== fuzz stage (exit $fuzzing)"
tail -n 200 "$logs/fuzz.log"
rm -rf "$logs"
echo "== suite exit $suite, thread-safety exit $status, fuzz exit $fuzzing"
[ "$suite" -eq 0 ] && [ "$status" -eq 0 ] && [ "$fuzzing" -eq 0 ]
