# The steps of a script that a signal must stop at once, sourced by scripts/demo and train-demo:
# each runs in the background while the script waits for it, so that SIGINT or SIGTERM reaches the
# script's trap at once. A child run in the foreground would hold the trap back until it ends, and
# one that catches SIGINT itself (the mariadb client) would make the shell ignore it; a background
# child ignores SIGINT, so the trap must stop it (stop_steps) or wait for it.

# step COMMAND...: runs COMMAND and returns its status. Its standard input stays the caller's (a
# background command would read /dev/null).
step() {
  "$@" 0<&0 &
  wait $!
}

# stop_steps: ends the steps still running and waits for them.
stop_steps() {
  local running
  running=$(jobs -pr)
  [ -z "$running" ] || kill -TERM $running 2>/dev/null || true
  wait 2>/dev/null || true
}
