# The checks of the scripts' tests, sourced by check_*.sh: a run's status and its one line, the
# files it must keep or must not leave, and the processes it must not leave running.
# Sourced with the check's arguments SOURCE_DIR BUILD_DIR SCRATCH_DIR, it sets src and scratch,
# exports BUILD_DIR and starts the check in an empty folder of the user's, SCRATCH_DIR/user.
set -u
src=$1
export BUILD_DIR=$2
scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch/user" && cd "$scratch/user" || exit 1
failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# expect NAME STATUS STREAM TEXT COMMAND...: COMMAND, run in the current folder, ends with STATUS
# and its STREAM (out or err) holds TEXT; a refusal (STATUS not 0, TEXT not a usage) writes that one
# line on the error stream and nothing on standard output, and a usage goes to STREAM alone. With
# STREAM "both" TEXT may be on either, among other lines (a step that fails after others ran).
expect() {
  local name=$1 status=$2 stream=$3 text=$4 got other=err
  shift 4
  "$@" > "$name.out" 2> "$name.err" < /dev/null
  got=$?
  [ "$stream" = out ] || other=out
  [ "$got" = "$status" ] || { fail "$name: status $got, not $status"; cat "$name.out" "$name.err"; return; }
  if [ "$stream" = both ]; then
    cat "$name.out" "$name.err" > "$name.both"
    other=none
  fi
  grep -qF -- "$text" "$name.$stream" || { fail "$name: no \"$text\" on standard $stream:"; cat "$name.$stream"; return; }
  case $text in
    *Usage:*) [ ! -s "$name.$other" ] || { fail "$name: standard $other is not empty:"; cat "$name.$other"; return; } ;;
    *) if [ "$other" != none ] && [ "$status" != 0 ] && { [ -s "$name.out" ] || [ "$(wc -l < "$name.err")" != 1 ]; }; then
         fail "$name: not one line on the error stream alone:"; cat "$name.out" "$name.err"; return
       fi ;;
  esac
  echo "ok   $name: $(grep -F -- "$text" "$name.$stream" | head -n 1)"
}

# expect_kept NAME FILE TEXT: FILE still holds TEXT.
expect_kept() {
  [ "$(cat "$2" 2> /dev/null)" = "$3" ] || fail "$1: $2 no longer holds \"$3\""
}

# expect_absent NAME PATH...: none of the paths exists.
expect_absent() {
  local name=$1 p
  shift
  for p in "$@"; do
    [ ! -e "$p" ] || fail "$name: left $p"
  done
}

# in_group COMMAND...: runs COMMAND in the background in a process group of its own, as a terminal
# runs its foreground job (job control, so that SIGINT is not ignored as it is for a background
# command); sets `group` to the group's id, which is its pid.
in_group() {
  set -m
  "$@" &
  group=$!
  set +m
}

# interrupt NAME FILE TEXT: waits (up to 10 minutes: a busy machine) until FILE holds TEXT, then
# sends SIGINT to the process group, as Ctrl-C on a terminal does, and waits for its end; sets
# `status` to its exit status.
interrupt() {
  local i
  for i in $(seq 6000); do
    grep -qF -- "$3" "$2" 2> /dev/null && break
    kill -0 "$group" 2> /dev/null || break
    sleep 0.1
  done
  grep -qF -- "$3" "$2" || fail "$1: \"$3\" did not appear in $2"
  kill -INT -- "-$group" 2> /dev/null
  wait "$group"
  status=$?
}

# expect_group_ended NAME: no process of the group is left (but for one that has ended and waits to
# be reaped by init).
expect_group_ended() {
  local left
  left=$(ps -eo pid=,pgid=,stat=,args= | awk -v g="$group" '$2 == g && $3 !~ /^Z/')
  [ -z "$left" ] || { fail "$1: left running: $left"; kill -9 -- "-$group" 2> /dev/null; }
}
