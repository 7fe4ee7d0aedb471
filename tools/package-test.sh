#!/bin/bash
# Builds the Debian package, installs it on this machine with apt-get, checks
# the installed files and programs (tools/check-installed.sh under a virtual
# X display, from a directory of its own), and removes the package again.
# lintian checks the package first and must report no error.
# Needs root or sudo, xvfb-run, and a machine where quorvel is not installed.
# Usage: tools/package-test.sh [BUILD_DIR]   (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
fail() { echo "package-test: FAIL: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q 'install ok installed'; then
  fail "quorvel is installed on this machine already; remove it first"
fi
DEB=$(tools/package.sh "$@" | tail -n 1)
[ -f "$DEB" ] || fail "no package built"
VERSION=$(dpkg-deb -f "$DEB" Version)
echo "package-test: $DEB"

# Debian's checks: errors fail, warnings are shown.
if command -v lintian >/dev/null; then
  report=$(lintian --allow-root "$DEB" 2>&1) || true
  [ -z "$report" ] || echo "$report"
  if grep -q '^E: ' <<<"$report"; then fail "lintian reports errors"; fi
else
  fail "lintian is missing (tools/install-deps.sh installs it)"
fi

# The package, its dependencies computed from the binaries (GStreamer's
# libraries among them) and fonts-liberation; Qt's Wayland platform plugin
# and the video playback's GStreamer plugins recommended.
deps=$(dpkg-deb -f "$DEB" Depends)
for d in fonts-liberation libqt6widgets6 libc6 libgstreamer1.0-0; do
  grep -q "$d" <<<"$deps" || fail "Depends lacks $d: $deps"
done
recommends=$(dpkg-deb -f "$DEB" Recommends)
for r in qt6-wayland gstreamer1.0-plugins-base gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-vaapi; do
  grep -q "$r" <<<"$recommends" || fail "Recommends lacks $r: $recommends"
done
listing=$(dpkg-deb -c "$DEB" | awk '{print $6}')
for f in ./usr/share/doc/quorvel/copyright ./usr/share/doc/quorvel/changelog.gz ./usr/share/man/man1/quorvel.1.gz \
         ./usr/share/quorvel/Data/video/quorvel-loop-1080p30.mkv ./usr/share/quorvel/Data/web/pages.txt \
         ./usr/share/quorvel/Data/web/index.html; do
  grep -qxF "$f" <<<"$listing" || fail "the package lacks $f"
done
if grep -E 'qv2003\.ini|CMakeFiles|\.o$|\.a$|_CPack|install_manifest' <<<"$listing"; then
  fail "the package holds files that are not shipped"
fi

cleanup() { $SUDO apt-get remove -y -q quorvel > /dev/null 2>&1 || true; $SUDO dpkg --purge quorvel > /dev/null 2>&1 || true; }
trap cleanup EXIT
$SUDO apt-get install -y -q "$DEB"

[ "$(command -v quorvel)" = /usr/bin/quorvel ] || fail "quorvel is not /usr/bin/quorvel"
xvfb-run -a -s "-screen 0 1280x1024x24" tools/check-installed.sh /usr/bin "$VERSION"

man -w quorvel qvbattery qvbattery-sim > /dev/null || fail "man cannot find the pages"
for page in quorvel qvbattery qvbattery-sim; do
  out=$(MANWIDTH=80 man --warnings -E UTF-8 "$page" 2>&1 >/dev/null) || fail "man $page: $out"
  [ -z "$out" ] || fail "man --warnings $page: $out"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/org.example.quorvel.desktop
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net /usr/share/metainfo/org.example.quorvel.metainfo.xml
fi
pkg-config --exists QVbattery || fail "pkg-config does not find QVbattery"

trap - EXIT
$SUDO apt-get remove -y -q quorvel
# remove keeps the package's maintainer scripts registered; forget them too.
$SUDO dpkg --purge quorvel > /dev/null
for f in /usr/bin/quorvel /usr/bin/qvbattery /usr/bin/qvbattery-sim /usr/share/quorvel \
         /usr/share/applications/org.example.quorvel.desktop /usr/lib/libQVbattery.so.1; do
  [ ! -e "$f" ] || fail "$f is still there after apt-get remove"
done
echo "package-test: passed"
