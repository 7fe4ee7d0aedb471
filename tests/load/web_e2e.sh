#!/bin/bash
# The web profile as the program runs it, through Qt WebEngine.
# Usage: web_e2e.sh QUORVEL CASE
#   render-test  --render-test 25 --load web on the built-in page set, served
#                by the program on the loopback: the line says a page loaded
#                on the schedule, none failed, the engine's version
#   refused      a URL list that is missing, or has a line that is no URL:
#                refused before any window, one line naming it, exit 1
#   run          a run of the simulated battery on a URL list whose first URL
#                is dead and whose second is served here: the dead one is
#                logged and the schedule goes on; the log's start line, the
#                summary, Result.json's load.web and work.web_* and Samples.csv's
#                pages column say what was browsed; the engine's files stay in
#                the cache folder
# Skipped (0 with a line) without a display, or in a build without Qt
# WebEngine.
set -uo pipefail
Q=$(readlink -f "$1")
CASE=$2
. "$(dirname "$0")/../support/isolated-env.sh"
qv_isolate
qv_kill_at_exit pid server
cd "$T"
qv_display_or_skip
# The engine starts no session bus of its own.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvel-test-bus
"$Q" --help >help.txt; grep -q -- "--web-pages" help.txt || fail "no --web-pages in the help"
"$Q" --load web --render-test 1 >probe.txt 2>&1
if grep -q "the web profile needs what this build lacks" probe.txt; then
  echo "built without Qt WebEngine: skipped"; exit 0
fi

case "$CASE" in
render-test)
  "$Q" --render-test 25 --load web >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 180 "--render-test 25 still running after 180 s"
  [ $rc -eq 0 ] || fail "exit $rc: $(grep quorvel: err.txt)"
  line=$(cat out.txt)
  [[ $line =~ ^profile=web\ pages=([0-9]+)\ failed=([0-9]+)\ engine=Chromium/[0-9.]+,QtWebEngine/[0-9.]+\ crashes=0\ scrolls=([0-9]+)\ cpu=[0-9.]+$ ]] ||
    fail "not the web line: $line"
  # 20 s a page: the first page's load and its scroll steps at least.
  [ "${BASH_REMATCH[1]}" -ge 1 ] || fail "no page loaded in 25 s: $line"
  [ "${BASH_REMATCH[2]}" -eq 0 ] || fail "pages of the built-in set failed: $line"
  [ "${BASH_REMATCH[3]}" -ge 3 ] || fail "too few scroll steps: $line"
  ;;
refused)
  printf 'https://example.invalid/a\nnot a url\n' >"$T/bad.txt"
  for f in "$T/missing.txt" "$T/bad.txt"; do
    "$Q" --simulate --unplug-after 1 --begin-on-unplug --exit-after-run --load web --web-pages "$f" >out.txt 2>err.txt & pid=$!
    qv_wait_for_end 60 "a URL list that cannot be used kept the program up"
    [ $rc -eq 1 ] || fail "$f: exit $rc, not 1"
    grep "^quorvel: --load web: " err.txt | grep -q -- "$f" || fail "$f: the line does not name it: $(cat err.txt)"
    [ ! -s out.txt ] || fail "$f: stdout: $(cat out.txt)"
    [ -z "$(ls -d "$T"/*/Log.txt 2>/dev/null)" ] || fail "$f: a run folder was made"
  done
  grep -q "line 2" err.txt || fail "the bad line is not named: $(cat err.txt)"
  ;;
run)
  mkdir -p "$T/site"
  printf '<!doctype html><html><body><h1>A page</h1>%s</body></html>\n' "$(printf '<p>text</p>%.0s' $(seq 200))" >"$T/site/a.html"
  port=$($PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  (cd "$T/site" && exec $PY -m http.server --bind 127.0.0.1 "$port" >/dev/null 2>&1) & server=$!
  for _ in $(seq 100); do $PY -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/a.html')" 2>/dev/null && break; sleep 0.1; done
  printf '# the dead one first\nhttp://127.0.0.1:1/gone.html\n\nhttp://127.0.0.1:%s/a.html\n' "$port" >"$T/urls.txt"
  # 4 minutes of the program's time, 48 s of the machine's: both pages'
  # 20 s, and the dead one again.
  "$Q" --simulate --time-scale 5 --drain-minutes 4 --unplug-after 2 --begin-on-unplug --exit-after-run \
       --load web --web-pages "$T/urls.txt" --windowed >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 240 "the run was still going after 240 s"
  [ $rc -eq 0 ] || fail "exit $rc: $(grep quorvel: err.txt)"
  F=$(dirname "$(ls -d "$T"/*/Log.txt 2>/dev/null | head -1)")
  [ -f "$F/Result.json" ] || fail "no run folder"
  head -1 "$F/Log.txt" | grep -q "(load web: urls.txt (2 pages), 20 s a page, Chromium [0-9.]*, Qt WebEngine [0-9.]*)" ||
    fail "log start line: $(head -1 "$F/Log.txt")"
  grep -q "127.0.0.1:1/gone.html" "$F/Log.txt" || fail "the dead URL is not in the log: $(cat "$F/Log.txt")"
  grep -q "^  Web:      pages loaded [1-9][0-9]*, failed [1-9][0-9]*, crashes 0, scroll steps [1-9]" out.txt ||
    fail "summary: $(cat out.txt)"
  $PY - "$F" <<'PY' || fail "Result.json or Samples.csv"
import csv, json, sys
folder = sys.argv[1]
r = json.load(open(folder + "/Result.json"))
load, work = r["load"], r["work"]
assert load["profile"] == "web" and load["threads"] == 0, load
w = load["web"]
assert w["page_set"] == "urls.txt" and w["urls"] == 2 and w["page_seconds"] == 20, w
assert w["engine"].startswith("Chromium ") and w["file"].endswith("/urls.txt"), w
assert work["web_pages_loaded"] >= 1 and work["web_pages_failed"] >= 1 and work["web_crashes"] == 0, work
assert work["web_scroll_steps"] >= 1 and work["web_load_median_ms"] >= 0 and work["web_load_p90_ms"] >= work["web_load_median_ms"], work
rows = list(csv.DictReader(open(folder + "/Samples.csv")))
assert rows and all(row["pages"] != "" for row in rows), rows[:2]
assert sum(int(row["pages"]) for row in rows) == work["web_pages_loaded"], (rows, work)
PY
  # The engine's profile and cache in the cache folder, nothing of it elsewhere.
  [ -d "$XDG_CACHE_HOME/quorvel/web/cache" ] && [ -d "$XDG_CACHE_HOME/quorvel/web/storage" ] ||
    fail "no engine folders in $XDG_CACHE_HOME/quorvel/web: $(ls -R "$XDG_CACHE_HOME" | head)"
  [ -z "$(find "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" -iname '*webengine*' 2>/dev/null)" ] ||
    fail "engine files outside the cache folder: $(find "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" -iname '*webengine*')"
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo ok
