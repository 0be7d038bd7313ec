#!/usr/bin/env bash
# scripts/setup's arguments: --help prints its usage and does nothing else (once handed to cmake,
# which on a fresh clone failed and on a built tree built); an argument that is no cmake setting is
# refused with the usage, before anything is installed or built; -D, -U and -W settings reach cmake
# as they were given (a stand-in cmake on the PATH records them).
#   check_setup.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
. "$1/tests/scripts/expect.sh"
tool="$src/scripts/setup"
export BUILD_DIR="$PWD/fresh-build"
mkdir bin
cat > bin/cmake <<'STUB'
#!/bin/sh
echo "$*" >> "$CMAKE_CALLS"
STUB
chmod +x bin/cmake
export CMAKE_CALLS="$PWD/cmake-calls"
export PATH="$PWD/bin:$PATH"

expect help 0 out "Usage: scripts/setup" "$tool" --help
expect short-help 0 out "Usage: scripts/setup" "$tool" -h
expect unknown-option 2 err "Usage: scripts/setup" "$tool" --bogus
grep -qxF "setup: unknown argument --bogus" unknown-option.err || fail "unknown-option: the argument is not named"
expect stray-word 2 err "Usage: scripts/setup" "$tool" build
expect setting-without-value 2 err "Usage: scripts/setup" "$tool" -DSANITIZE=thread -D
grep -qxF "setup: -D needs a value" setting-without-value.err || fail "setting-without-value: no line naming -D"
[ ! -e "$CMAKE_CALLS" ] || { fail "cmake ran for --help or a refused argument:"; cat "$CMAKE_CALLS"; }
expect_absent nothing-built fresh-build

"$tool" -DSANITIZE=address -D CMAKE_BUILD_TYPE=Debug -UTOVAN_X -Wno-dev > settings.out 2>&1 < /dev/null ||
  { fail "settings: status $?"; cat settings.out; }
want="-S $src -B $BUILD_DIR -G Ninja -DSANITIZE=address -D CMAKE_BUILD_TYPE=Debug -UTOVAN_X -Wno-dev"
[ "$(head -n 1 "$CMAKE_CALLS")" = "$want" ] || { fail "settings: cmake was given:"; cat "$CMAKE_CALLS"; }
[ "$(sed -n 2p "$CMAKE_CALLS")" = "--build $BUILD_DIR -j $(nproc)" ] || fail "settings: no build step: $(cat "$CMAKE_CALLS")"
exit $failures
