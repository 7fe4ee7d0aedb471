#!/bin/sh
# Installs the Debian 12 packages needed to build, run and test Quorvel.
set -e
# build: compilers, CMake, Qt 6, OpenGL/GLU, libudev; run and test: a
# virtual X display, Qt's Wayland platform plugin and a headless Wayland
# compositor (weston), the message bus and its mock services, the fonts of
# the windows and textures, GoogleTest, clang's libFuzzer for the fuzz
# targets, setpriv for the tests that need an unprivileged user, the
# validators, man and dpkg tools and strace of the install checks, lintian
# for the package, umockdev (its test bed emulates /sys and the udev
# monitor's uevents) for the udev path's test, stress-ng for the load
# benchmark; for the video profile: x264, which encodes its default clip at
# build time (never run by the program), GStreamer's development files and
# the plugins that play the clip (demuxers and parsers, libav's software
# decoders, va's hardware ones, the GL sink), its command-line tools for
# the clip's test, and the VA drivers; for the web profile: Qt WebEngine.
PKGS="build-essential cmake pkg-config binutils
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libudev-dev
  xvfb xauth qt6-wayland weston dbus python3 python3-dbusmock fonts-liberation fonts-dejavu-core
  libgtest-dev clang libclang-rt-14-dev util-linux stress-ng
  desktop-file-utils appstream groff-base man-db dpkg-dev strace lintian
  umockdev libumockdev-dev
  x264 libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-gl gstreamer1.0-tools gstreamer1.0-plugins-base-apps
  gstreamer1.0-vaapi va-driver-all
  qt6-webengine-dev"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
if ! dpkg -s $PKGS >/dev/null 2>&1; then
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q $PKGS
fi
