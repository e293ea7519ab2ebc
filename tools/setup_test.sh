#!/usr/bin/env bash
# tools/setup.sh against stand-ins for dpkg-query, apt-get and sudo: it asks dpkg once for the whole list,
# and hands apt exactly the packages that are not installed (unknown to dpkg, removed with their
# configuration left, half-installed), nothing when all are there.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tools" "$work/bin"
cp "$here/setup.sh" "$work/tools/setup.sh"

# dpkg-query answers from $work/status ("name<TAB>status" lines, a name may have one per architecture) and
# says on stderr which names it does not know, as the real one does.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$WORK/dpkg-calls"
shift 2
rc=0
for name in "$@"; do
    if grep -q "^$name	" "$WORK/status"; then grep "^$name	" "$WORK/status"; else
        echo "dpkg-query: no packages found matching $name" >&2
        rc=1
    fi
done
exit $rc
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$WORK/apt-calls"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
chmod +x "$work/bin/"*

failures=0
check() { # name, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: expected [$2], got [$3]"
        failures=$((failures + 1))
    fi
}

run_case() { # name, packages.txt text, status text, expected apt install arguments ("" for no apt call)
    printf '%s' "$2" >"$work/tools/packages.txt"
    printf '%s' "$3" >"$work/status"
    rm -f "$work/dpkg-calls" "$work/apt-calls"
    WORK=$work PATH="$work/bin:$PATH" bash "$work/tools/setup.sh" >"$work/out" 2>&1 || {
        echo "FAIL $1: setup.sh exited non-zero"
        cat "$work/out"
        failures=$((failures + 1))
    }
    check "$1: one package query" 1 "$(wc -l <"$work/dpkg-calls")"
    local installs=""
    [ -f "$work/apt-calls" ] && installs=$(grep '^install ' "$work/apt-calls" | sed 's/^install -y -q --no-install-recommends //')
    check "$1: apt install" "$4" "$installs"
}

list=$'# comment\ncmake\nlibfoo-dev  # trailing comment\n\nnginx\n'
run_case "all present" "$list" $'cmake\tinstalled\nlibfoo-dev\tinstalled\nlibfoo-dev\tconfig-files\nnginx\tinstalled\n' ""
run_case "some missing" "$list" $'cmake\tconfig-files\nlibfoo-dev\tinstalled\n' "cmake nginx"
run_case "half installed" "$list" $'cmake\tinstalled\nlibfoo-dev\thalf-installed\nnginx\tinstalled\n' "libfoo-dev"

[ "$failures" -eq 0 ] && echo "setup_test: all cases passed"
exit "$failures"
