#!/bin/bash
# The load as the program runs it: --render-test under a signal, and a load
# file path that holds something the load did not create.
# Usage: program_load_test.sh QUORVEL CASE [ARG]
#   signal SIG STATUS   --render-test 20, SIG at about 3 s: exit STATUS soon after
#   signal-texture-box  a missing texture's message box is up: SIGTERM ends it
#   foreign KIND        KIND (regular, fifo, folder, link) at --load-file stays
#                       unchanged after start-up and a render test
set -uo pipefail
Q=$1
CASE=$2
. "$(dirname "$0")/../support/isolated-env.sh"
qv_isolate
pid=
qv_at_exit '[ -n "$pid" ] && kill -9 "$pid"'
cd "$T"   # a directory without Data/: the program finds its own
# On an X display of its own, beside the other tests that draw.
if ! qv_own_display && [ -z "${DISPLAY:-}" ]; then echo "no X display: skipped"; exit 0; fi

# Waits up to LIMIT seconds for $pid to end; its exit status in $rc.
wait_for_end() {
  local limit=$1 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    [ $((SECONDS - start)) -ge "$limit" ] && { kill -9 "$pid"; pid=; fail "still running ${limit} s after the signal"; }
    sleep 0.1
  done
  wait "$pid"; rc=$?
  pid=
}

# What a path holds: type, inode, size, time and contents (file), target
# (link) or entries (folder).
snapshot() {
  stat -c '%F %i %s %Y %a' "$1" 2>/dev/null || { echo absent; return; }
  if [ -L "$1" ]; then readlink "$1"
  elif [ -d "$1" ]; then ls -A "$1"
  elif [ -f "$1" ]; then md5sum < "$1"
  fi
}

case "$CASE" in
signal)
  sig=$3 want=$4
  "$Q" --simulate --render-test 20 --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  sleep 3
  kill -0 "$pid" 2>/dev/null || fail "ended before the signal: $(cat err.txt)"
  kill -s "$sig" "$pid"
  wait_for_end 15
  [ "$rc" -eq "$want" ] || fail "SIG$sig gave exit $rc, not $want"
  ;;
signal-texture-box)
  # A data folder without the textures: the scene's set-up shows a modal
  # message box and waits for a click.
  mkdir Data && cp "$(dirname "$Q")/../share/quorvel/Data/language.ini" Data/ || fail "no language.ini beside $Q"
  # A writable Data/ holds the configuration file: the isolated one's profile.
  cp "$XDG_CONFIG_HOME/quorvel/qv2003.ini" Data/ || fail "no isolated configuration"
  "$Q" --simulate --render-test 2 --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  sleep 6
  kill -0 "$pid" 2>/dev/null || fail "ended without waiting for the message box"
  kill -s TERM "$pid"
  wait_for_end 15
  [ "$rc" -eq 143 ] || fail "SIGTERM gave exit $rc, not 143"
  ;;
foreign)
  kind=$3 path="$T/user/delete.me"
  mkdir -p "$T/user"
  case "$kind" in
  regular) printf 'the user'"'"'s notes\n' > "$path" ;;
  fifo) mkfifo "$path" ;;
  folder) mkdir "$path" && echo kept > "$path/inside" ;;
  link) echo 'keep me' > "$T/user/precious" && ln -s "$T/user/precious" "$path" ;;
  *) fail "unknown kind $kind" ;;
  esac
  before=$(snapshot "$path"; snapshot "$T/user/precious")
  timeout 120 "$Q" --simulate --render-test 2 --load-file "$path" >out.txt 2>err.txt; rc=$?
  [ "$rc" -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  after=$(snapshot "$path"; snapshot "$T/user/precious")
  [ "$before" = "$after" ] || fail "$kind changed: before [$before] after [$after]"
  [ -e "$path.quorvel" ] && fail "a record was written beside the user's $kind"
  grep -q "left alone" err.txt || fail "no word on stderr: $(cat err.txt)"
  [ "$(grep -c 'left alone' err.txt)" -eq 1 ] || fail "said more than once: $(cat err.txt)"
  grep -q '^frames=[1-9][0-9]* memory=[0-9]* disk=1 cpu=' out.txt || fail "output: $(cat out.txt)"
  ;;
*) fail "unknown case $CASE" ;;
esac
echo "ok: $CASE ${3:-}"
