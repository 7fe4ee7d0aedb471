#!/bin/bash
# The load as the program runs it: --render-test under a signal, and a load
# file path that holds something the load did not create.
# Usage: program_load_test.sh QUORVEL CASE [ARG]
#   signal SIG STATUS   --render-test 20, SIG at about 3 s: exit STATUS soon after
#   signal-max          --render-test 60 --load max, SIGTERM at about 3 s: exit 143
#                       soon after, no thread left
#   profile P           --render-test 2 --load P prints the profile's fields (max:
#                       until its disk work is seen, then SIGTERM)
#   signal-texture-box  a missing texture's message box is up in a run the user
#                       watches: SIGTERM ends it; --render-test, unattended,
#                       prints the message on stderr and goes on
#   foreign KIND        KIND (regular, fifo, folder, link) at --load-file stays
#                       unchanged after start-up and a render test
#   full                --render-test 2 --load max with --load-file on a full
#                       file system (a tmpfs in a user and mount namespace of
#                       its own, filled but for the record's page and one
#                       more; skipped where there is none): said once, the
#                       partly written file removed, the rest goes on
set -uo pipefail
Q=$1
CASE=$2
. "$(dirname "$0")/../support/isolated-env.sh"
qv_isolate
qv_kill_at_exit pid
cd "$T"   # a directory without Data/: the program finds its own
# On an X display of its own, beside the other tests that draw.
if ! qv_own_display && [ -z "${DISPLAY:-}" ]; then echo "no X display: skipped"; exit 0; fi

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
  "$Q" --simulate --render-test 20 --load heavy --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  sleep 3
  kill -0 "$pid" 2>/dev/null || fail "ended before the signal: $(cat err.txt)"
  kill -s "$sig" "$pid"
  qv_wait_for_end 15
  [ "$rc" -eq "$want" ] || fail "SIG$sig gave exit $rc, not $want"
  ;;
signal-texture-box)
  # A data folder without the textures: the scene's set-up shows a modal
  # message box and waits for a click.
  mkdir Data && cp "$(dirname "$Q")/../share/quorvel/Data/language.ini" Data/ || fail "no language.ini beside $Q"
  # A writable Data/ holds the configuration file: the isolated one's profile.
  cp "$XDG_CONFIG_HOME/quorvel/qv2003.ini" Data/ || fail "no isolated configuration"
  # A run the user watches: the run starts 1 s after the main window is up
  # and its start waits in the box (no log is made while it is up).
  "$Q" --simulate --unplug-after 1 --begin-on-unplug --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  sleep 6
  kill -0 "$pid" 2>/dev/null || fail "ended without waiting for the message box"
  ls "$T"/*/Log.txt >/dev/null 2>&1 && fail "the run went on without waiting for the message box"
  grep -q 'Error opening' err.txt && fail "the message went to stderr: $(cat err.txt)"
  kill -s TERM "$pid"
  qv_wait_for_end 15
  [ "$rc" -eq 143 ] || fail "SIGTERM gave exit $rc, not 143"
  # --render-test runs unattended: each message one line on stderr, the
  # scene drawn without its textures, the check's figures and exit 0.
  "$Q" --simulate --render-test 2 --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 120
  [ "$rc" -eq 0 ] || fail "--render-test: exit $rc: $(cat err.txt)"
  grep -qx 'quorvel: BMP Unit: Error opening .*/surface\.bmp' err.txt || fail "--render-test: stderr: $(cat err.txt)"
  grep -qx 'quorvel: BMP Unit: Error opening .*/battery_texture\.bmp' err.txt || fail "--render-test: stderr: $(cat err.txt)"
  grep -Eq '^frames=[1-9][0-9]* ' out.txt || fail "--render-test: $(cat out.txt)"
  ;;
signal-max)
  "$Q" --simulate --render-test 60 --load max --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  # Under way: a companion thread runs and the load file is written.
  start=$SECONDS
  until grep -qx CompanionDraw /proc/"$pid"/task/*/comm 2>/dev/null && [ -e "$T/load/delete.me" ]; do
    kill -0 "$pid" 2>/dev/null || fail "ended before the signal: $(cat err.txt)"
    [ $((SECONDS - start)) -ge 60 ] && fail "the load did not start"
    sleep 0.2
  done
  sleep 1
  kill -s TERM "$pid"
  qv_wait_for_end 30
  [ "$rc" -eq 143 ] || fail "SIGTERM gave exit $rc, not 143: $(cat err.txt)"
  grep -q '^frames=[0-9]* .* profile=max ' out.txt || fail "output: $(cat out.txt)"
  ;;
profile)
  p=$3
  if [ "$p" = max ]; then
    # Max's disk work comes in steps (the small write, the read file, its
    # reads) at idle priority: the run lasts until they are seen, then
    # SIGTERM ends it with its line printed.
    "$Q" --simulate --render-test 600 --load max --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
    wait_until() { # LIMIT COMMAND...: until COMMAND succeeds
      local limit=$1 start=$SECONDS; shift
      until "$@"; do
        kill -0 "$pid" 2>/dev/null || fail "ended before its disk work was seen: $(cat err.txt)"
        [ $((SECONDS - start)) -ge "$limit" ] && fail "no disk work in $limit s: $(cat err.txt)"
        sleep 0.2
      done
    }
    read_bytes() { awk '$1 == "read_bytes:" { print $2 }' /proc/"$pid"/io 2>/dev/null || echo 0; }
    # Written, the read file is read through its descriptor alone.
    read_done() { ls -l /proc/"$pid"/fd 2>/dev/null | grep -qF "$T/load/delete.me.read (deleted)"; }
    fell_back() { grep -q 'the read file' err.txt; }
    wait_until 180 eval 'read_done || fell_back'
    if ! fell_back; then
      base=$(read_bytes)
      wait_until 180 eval '[ $(( $(read_bytes) - base )) -ge $((1 << 20)) ]'
    fi
    kill -s TERM "$pid"
    qv_wait_for_end 30
    [ "$rc" -eq 143 ] || fail "SIGTERM gave exit $rc, not 143: $(cat err.txt)"
  else
    timeout 120 "$Q" --simulate --render-test 2 --load "$p" --load-file "$T/load/delete.me" >out.txt 2>err.txt; rc=$?
    [ "$rc" -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  fi
  re='^frames=([0-9]+) memory=([0-9]+) disk=([0-9]+) cpu=[0-9]+\.[0-9][0-9] profile=([a-z]+) threads=([0-9]+) vector=([0-9]+) memory_bytes=([0-9]+) disk_bytes_synced=([0-9]+) disk_bytes_read=([0-9]+) disk_bytes_written=([0-9]+)$'
  [[ $(cat out.txt) =~ $re ]] || fail "output: $(cat out.txt)"
  frames=${BASH_REMATCH[1]} disk=${BASH_REMATCH[3]} shown=${BASH_REMATCH[4]} threads=${BASH_REMATCH[5]}
  vector=${BASH_REMATCH[6]} bytes=${BASH_REMATCH[7]} synced=${BASH_REMATCH[8]}
  read=${BASH_REMATCH[9]} written=${BASH_REMATCH[10]}
  [ "$shown" = "$p" ] || fail "profile=$shown for --load $p"
  [ "$frames" -gt 0 ] || fail "no frames: $(cat out.txt)"
  cpus=$(nproc)
  case "$p" in
  max)
    companions=$(( cpus > 0 ? cpus : 1 ))
    [ "$threads" -eq $((2 + companions)) ] || fail "threads=$threads on $cpus CPUs"
    [ "$vector" -gt 0 ] && [ "$bytes" -gt 0 ] || fail "no companion work: $(cat out.txt)"
    [ "$synced" -gt 0 ] && [ "$disk" -gt 0 ] || fail "nothing synced: $(cat out.txt)"
    [ $((synced % 8)) -eq 0 ] || fail "synced bytes not whole doubles: $synced"
    [ "$(tr -d '\0' < "$T/load/delete.me" | wc -c)" -eq 0 ] || fail "the load file holds more than zeros"
    [ $(( $(stat -c %s "$T/load/delete.me") % 8 )) -eq 0 ] || fail "the load file is not n x 8 bytes"
    [ "$written" -ge "$synced" ] || fail "written below synced: $(cat out.txt)"
    if grep -q 'the read file' err.txt; then
      [ "$read" -eq 0 ] || fail "read with no read file: $(cat out.txt)"
    else
      [ "$read" -gt 0 ] && [ "$written" -gt "$synced" ] || fail "no direct reads: $(cat out.txt)"
    fi
    [ -e "$T/load/delete.me.read" ] || [ -e "$T/load/delete.me.read.quorvel" ] && fail "the read file stayed: $(ls -la "$T/load"; cat err.txt out.txt)"
    ;;
  heavy)
    [ "$threads" -eq 2 ] && [ "$vector" -eq 0 ] && [ "$bytes" -eq 0 ] && [ "$synced" -eq 0 ] && [ "$disk" -gt 0 ] \
      && [ "$read" -eq 0 ] && [ "$written" -eq 0 ] || fail "heavy: $(cat out.txt)"
    ;;
  light)
    [ "$threads" -eq 1 ] && [ "$disk" -eq 0 ] && [ "$vector" -eq 0 ] && [ "$bytes" -eq 0 ] && [ "$synced" -eq 0 ] \
      || fail "light: $(cat out.txt)"
    [ -e "$T/load/delete.me" ] && fail "light wrote a load file"
    ;;
  esac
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
  timeout 120 "$Q" --simulate --render-test 2 --load heavy --load-file "$path" >out.txt 2>err.txt; rc=$?
  [ "$rc" -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  after=$(snapshot "$path"; snapshot "$T/user/precious")
  [ "$before" = "$after" ] || fail "$kind changed: before [$before] after [$after]"
  [ -e "$path.quorvel" ] && fail "a record was written beside the user's $kind"
  grep -q "left alone" err.txt || fail "no word on stderr: $(cat err.txt)"
  [ "$(grep -c 'left alone' err.txt)" -eq 1 ] || fail "said more than once: $(cat err.txt)"
  grep -q '^frames=[1-9][0-9]* memory=[0-9]* disk=1 cpu=' out.txt || fail "output: $(cat out.txt)"
  ;;
full)
  mkdir -p "$T/full"
  unshare -rm true 2>/dev/null || { echo "no user and mount namespace here: skipped"; exit 0; }
  # The tmpfs lives as long as the namespace: what is left on it is listed
  # there, after the program has ended.
  # A load file of up to 512 doubles fits in the page left to it; a pass
  # of more (every pass but one in 500) fills the file system.
  page=$(getconf PAGESIZE)
  timeout 120 unshare -rm sh -c 'mount -t tmpfs -o size=$(($3 * 16)) tmpfs "$1/full" || exit 99
    head -c $(($3 * 14)) /dev/zero > "$1/full/filler" || exit 98
    "$2" --simulate --render-test 2 --load max --load-file "$1/full/delete.me" >out.txt 2>err.txt
    rc=$?; ls -A "$1/full" > left.txt; exit $rc' sh "$T" "$Q" "$page"; rc=$?
  [ "$rc" -ne 99 ] || { echo "no tmpfs in the namespace: skipped"; exit 0; }
  [ "$rc" -ne 98 ] || fail "the tmpfs could not be filled"
  [ "$rc" -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  said="the load file $T/full/delete.me cannot be written (No space left on device): removed; the run goes on without disk load"
  [ "$(grep -cxF "quorvel: $said" err.txt)" -eq 1 ] || fail "not said once: $(cat err.txt)"
  [ "$(cat left.txt)" = filler ] || fail "left on the full file system: $(cat left.txt)"
  re='^frames=([0-9]+) memory=[0-9]+ disk=([0-9]+) cpu=[0-9.]+ profile=max threads=[0-9]+ vector=([0-9]+) memory_bytes=([0-9]+) '
  [[ $(cat out.txt) =~ $re ]] || fail "output: $(cat out.txt)"
  [ "${BASH_REMATCH[1]}" -gt 0 ] && [ "${BASH_REMATCH[2]}" -gt 0 ] || fail "no frames or disk pass: $(cat out.txt)"
  [ "${BASH_REMATCH[3]}" -gt 0 ] && [ "${BASH_REMATCH[4]}" -gt 0 ] || fail "no companion work: $(cat out.txt)"
  ;;
*) fail "unknown case $CASE" ;;
esac
echo "ok: $CASE ${3:-}"
