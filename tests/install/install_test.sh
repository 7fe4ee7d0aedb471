#!/bin/bash
# Checks of the installed tree.
# Usage: install_test.sh CASE PREFIX BUILD CMAKE EXPECTED LIBDIR CONFIG TOOLS VERSION
#   prefix     install BUILD into PREFIX (the fixture of the other cases)
#   tree       the installed files and links are exactly those of EXPECTED
#   desktop    desktop-file-validate; Exec and Icon name installed files
#   metainfo   appstreamcli validate --no-net; id, launchable, release, binaries
#   icons      the PNGs have their sizes, the SVG is an SVG document
#   runs       the installed programs from another directory (check-installed.sh)
#   man:PAGE   groff -ww and man --warnings render PAGE.1 silently; its NAME
#              line parses; every option of the program's --help is in it
# A check whose tool is missing exits 77 (skipped) once the rest passed.
set -uo pipefail
CASE=$1 PREFIX=$2 BUILD=$3 CMAKE=$4 EXPECTED=$5 LIBDIR=$6 CONFIG=$7 TOOLS=$8 VERSION=$9
APP_ID=org.example.quorvel
fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "skipped: $*"; exit 77; }
have() { command -v "$1" >/dev/null 2>&1; }

case "$CASE" in
prefix)
  # The fixture's own folder in the build tree, made anew.
  case "$PREFIX" in */tests/install/prefix) ;; *) fail "unexpected prefix $PREFIX" ;; esac
  rm -rf "$PREFIX"
  "$CMAKE" --install "$BUILD" --prefix "$PREFIX" > "$PREFIX.log" 2>&1 || fail "install: $(tail -n 20 "$PREFIX.log")"
  ;;

tree)
  want=$(grep -v '^#' "$EXPECTED" | sed "s|@LIBDIR@|$LIBDIR|g; s|@CONFIG@|$CONFIG|g" | LC_ALL=C sort)
  # The video profile's default clip is made and installed only where x264
  # was there when the build was configured.
  if [ ! -f "$BUILD/share/quorvel/Data/video/quorvel-loop-1080p30.mkv" ]; then
    want=$(grep -vx 'share/quorvel/Data/video/quorvel-loop-1080p30\.mkv' <<<"$want")
  fi
  # The web profile's page set is installed as the build made it (what it
  # holds is checked by load.webpages).
  if [ -d "$BUILD/share/quorvel/Data/web" ]; then
    want=$( (echo "$want"; cd "$BUILD/share/quorvel" && find Data/web ! -type d -printf 'share/quorvel/%p\n') |
           LC_ALL=C sort -u)
  fi
  got=$(cd "$PREFIX" && find . -mindepth 1 ! -type d -printf '%P\n' | LC_ALL=C sort |
        while IFS= read -r p; do
          if [ -L "$p" ]; then echo "$p -> $(readlink "$p")"; else echo "$p"; fi
        done)
  diff -u <(echo "$want") <(echo "$got") || fail "the installed tree differs from $EXPECTED (- expected, + installed)"
  empty=$(cd "$PREFIX" && find . -mindepth 1 -type d -empty -printf '%P\n')
  [ -z "$empty" ] || fail "empty folders installed: $empty"
  writable=$(cd "$PREFIX" && find . -mindepth 1 ! -type l -perm /022 -printf '%P\n')
  [ -z "$writable" ] || fail "group- or world-writable: $writable"
  executable=$(cd "$PREFIX" && find include share "$LIBDIR" -type f -perm /111 ! -name 'libQVbattery.so.*' -printf '%P\n')
  [ -z "$executable" ] || fail "data installed executable: $executable"
  ;;

desktop)
  f=$PREFIX/share/applications/$APP_ID.desktop
  [ -f "$f" ] || fail "no $f"
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$f")
  if [ -z "$exec" ] || [ ! -x "$PREFIX/bin/$exec" ]; then fail "Exec=$exec is not an installed program"; fi
  icon=$(sed -n 's/^Icon=//p' "$f")
  [ "$icon" = "$APP_ID" ] || fail "Icon=$icon, not $APP_ID"
  for i in 48x48/apps/$icon.png 128x128/apps/$icon.png 256x256/apps/$icon.png scalable/apps/$icon.svg; do
    [ -f "$PREFIX/share/icons/hicolor/$i" ] || fail "Icon=$icon has no $i"
  done
  have desktop-file-validate || skip "no desktop-file-validate"
  out=$(desktop-file-validate "$f" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  ;;

metainfo)
  f=$PREFIX/share/metainfo/$APP_ID.metainfo.xml
  [ -f "$f" ] || fail "no $f"
  python3 - "$f" "$PREFIX" "$APP_ID" "$VERSION" <<'EOF' || fail "the AppStream data do not match the installed files"
import os, sys
import xml.etree.ElementTree as ET
path, prefix, app_id, version = sys.argv[1:]
root = ET.parse(path).getroot()
bad = []
def check(ok, what):
    if not ok:
        bad.append(what)
check(root.tag == "component" and root.get("type") == "desktop-application", "component type")
check(root.findtext("id") == app_id, "id %r" % root.findtext("id"))
launch = root.findtext("launchable[@type='desktop-id']") or ""
check(os.path.isfile(os.path.join(prefix, "share/applications", launch)), "launchable %r not installed" % launch)
releases = [r.get("version") for r in root.findall("releases/release")]
check(releases[:1] == [version], "newest release %r, not %r" % (releases[:1], version))
for b in root.findall("provides/binary"):
    check(os.access(os.path.join(prefix, "bin", b.text), os.X_OK), "provided binary %r not installed" % b.text)
check(root.find("content_rating") is not None, "content rating")
check(bool(root.findtext("url[@type='homepage']")), "home page")
for b in bad:
    print(b)
sys.exit(1 if bad else 0)
EOF
  have appstreamcli || skip "no appstreamcli"
  appstreamcli validate --no-net "$f" || fail "appstreamcli validate --no-net $f"
  ;;

icons)
  python3 - "$PREFIX/share/icons/hicolor" "$APP_ID" <<'EOF' || fail "icons"
import struct, sys
import xml.etree.ElementTree as ET
base, app_id = sys.argv[1:]
bad = []
for size in (48, 128, 256):
    path = "%s/%dx%d/apps/%s.png" % (base, size, size, app_id)
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        bad.append("%s is not a PNG" % path)
        continue
    w, h, depth, colour = struct.unpack(">IIBB", head[16:26])
    if (w, h) != (size, size):
        bad.append("%s is %dx%d" % (path, w, h))
    if colour != 6:  # RGBA: the tile's rounded corners are transparent
        bad.append("%s has no alpha channel (colour type %d)" % (path, colour))
svg = "%s/scalable/apps/%s.svg" % (base, app_id)
root = ET.parse(svg).getroot()
if root.tag != "{http://www.w3.org/2000/svg}svg" or not root.get("viewBox"):
    bad.append("%s is not an SVG document with a viewBox" % svg)
for b in bad:
    print(b)
sys.exit(1 if bad else 0)
EOF
  ;;

runs)
  # The installed programs use the installed library (qvbattery-sim does
  # not link it).
  for p in quorvel qvbattery; do
    lib=$(ldd "$PREFIX/bin/$p" | sed -n 's/.*libQVbattery\.so\.1 => \([^ ]*\).*/\1/p')
    [ "$(readlink -f "$lib")" = "$(readlink -f "$PREFIX/$LIBDIR/libQVbattery.so.1")" ] ||
      fail "$p loads libQVbattery.so.1 from '$lib', not from the prefix"
  done
  "$TOOLS/check-installed.sh" "$PREFIX/bin" "$VERSION" || fail "check-installed.sh"
  ;;

man:*)
  page=${CASE#man:}
  f=$PREFIX/share/man/man1/$page.1.gz
  [ -f "$f" ] || fail "no $f"
  # Compressed as Debian's policy asks: gzip -9n (no name, no time stamp).
  gzip -t "$f" || fail "$f is no gzip file"
  [ "$(od -An -tu1 -j4 -N4 "$f" | tr -s ' ')" = " 0 0 0 0" ] || fail "$f carries a time stamp"
  [ "$(od -An -tu1 -j8 -N1 "$f" | tr -d ' ')" = 2 ] || fail "$f is not compressed with -9"
  # Every option the program lists in --help is in its page.
  text=$(zcat "$f" | sed 's/\\-/-/g')
  missing=""
  for o in $("$PREFIX/bin/$page" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qE -- "$o([^a-z-]|\$)" <<<"$text" || missing="$missing $o"
  done
  [ -z "$missing" ] || fail "$page.1 does not mention:$missing"
  have groff || skip "no groff"
  out=$(zcat "$f" | groff -ww -z -t -man 2>&1) || fail "groff: $out"
  [ -z "$out" ] || fail "groff -ww: $out"
  if have man; then
    out=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$f" 2>&1 >/dev/null) || fail "man -l: $out"
    [ -z "$out" ] || fail "man --warnings -l: $out"
  fi
  if have lexgrog; then
    out=$(lexgrog "$f") || fail "lexgrog cannot parse the NAME section: $out"
    grep -q "\"$page - " <<<"$out" || fail "NAME line: $out"
  fi
  ;;

*) fail "unknown case $CASE" ;;
esac
echo "ok: $CASE"
