# Sourced by the entry points (test.sh, demo.sh): each stage announced, and no failure silent.
#   steps_init NAME     names the script in messages and traps every failing command: under set -e
#                       a failure prints what the script was doing, the command, where, and its
#                       exit code, also when it fails inside a function or a command substitution
#   step TEXT           announces a stage, with the time since the start
#   quietly CMD...      runs CMD with its output kept aside; on failure prints the command, its
#                       exit code and the last lines of that output, then fails with its code

steps_init() {
  STEPS_NAME=$1
  STEPS_STAGE="starting"
  STEPS_START=$SECONDS
  set -o errtrace
  trap 'steps_failed $? "$BASH_COMMAND" "${BASH_SOURCE[0]}" "$LINENO"' ERR
}

step() {
  STEPS_STAGE=$*
  printf '\n==== [%dm%02ds] %s\n' $(((SECONDS - STEPS_START) / 60)) $(((SECONDS - STEPS_START) % 60)) "$*"
}

steps_failed() {
  local rc=$1 command=$2 where="${3##*/}:$4"
  # Inside a function's pipeline or a command substitution the trap runs first in the subshell,
  # then again in the script for the command that held it: the inner lines say what really
  # failed (a pipeline names only its last command, so the line is shown as written).
  if [ "$BASHPID" != "$$" ]; then
    command=$(sed -n "$4{s/^ *//;p}" "$3" 2>/dev/null) || true
    printf '%s:   failed inside: %s (exit code %d, %s)\n' "$STEPS_NAME" "$command" "$rc" "$where" >&2
    return
  fi
  {
    printf '\n%s: FAILED while: %s\n' "$STEPS_NAME" "$STEPS_STAGE"
    printf '%s:   command: %s\n' "$STEPS_NAME" "$command"
    printf '%s:   at %s, exit code %d\n' "$STEPS_NAME" "$where" "$rc"
  } >&2
}

quietly() {
  local log rc=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    {
      printf '\n%s: FAILED while: %s\n' "$STEPS_NAME" "$STEPS_STAGE"
      printf '%s:   command: %s\n' "$STEPS_NAME" "$*"
      printf '%s:   exit code %d; its last lines:\n' "$STEPS_NAME" "$rc"
      tail -n 25 "$log" | sed 's/^/  | /'
    } >&2
    rm -f "$log"
    # Said already: the trap need not say it again.
    trap - ERR
    exit "$rc"
  fi
  rm -f "$log"
}
