#!/usr/bin/env bash
# Starts the studio: installs whatever Debian packages are missing, builds the program when it is
# missing or out of date, then runs it with the arguments given (none: the studio's own defaults,
# the test-signal collection on a first start).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run: Divezuz needs a desktop session (no DISPLAY or WAYLAND_DISPLAY is set)." >&2
    exit 1
fi

bash tools/setup.sh

build=${DIVEZUZ_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# Ninja does nothing when the program is up to date.
cmake --build "$build" --target divezuz -j "$(nproc)"
exec "$build/app/divezuz" "$@"
