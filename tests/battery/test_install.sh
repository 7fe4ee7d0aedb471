#!/bin/sh
# Installs the library component into a temporary prefix and builds a small
# C program against it, once through pkg-config and once through the CMake
# package.
set -eu
BUILD=$1
SRC=$2
CMAKE=${3:-cmake}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix

"$CMAKE" --install "$BUILD" --prefix "$PREFIX" --component QVbattery > "$WORK/install.log"
test -f "$PREFIX/include/QVbattery.h"
PC=$(find "$PREFIX" -name QVbattery.pc)
test -n "$PC"
LIBDIR=$(PKG_CONFIG_PATH=$(dirname "$PC") pkg-config --variable=libdir QVbattery)
test -e "$LIBDIR/libQVbattery.so"
test -e "$LIBDIR/libQVbattery.so.1"

EMPTY=$WORK/empty
mkdir "$EMPTY"

# pkg-config
cc -std=c11 -Wall -Wextra -Werror -o "$WORK/pc-user" "$SRC/CHeaderTest.c" \
    $(PKG_CONFIG_PATH=$(dirname "$PC") pkg-config --cflags --libs QVbattery)
QVBATTERY_POWER_SUPPLY_DIR=$EMPTY LD_LIBRARY_PATH=$LIBDIR "$WORK/pc-user"

# CMake package
mkdir "$WORK/user"
cp "$SRC/CHeaderTest.c" "$WORK/user/main.c"
cat > "$WORK/user/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(QVbatteryUser C)
find_package(QVbattery 1 REQUIRED CONFIG)
add_executable(user main.c)
target_link_libraries(user PRIVATE QVbattery::QVbattery)
CM
"$CMAKE" -S "$WORK/user" -B "$WORK/user/build" -DCMAKE_PREFIX_PATH="$PREFIX" > "$WORK/user.log"
"$CMAKE" --build "$WORK/user/build" >> "$WORK/user.log"
QVBATTERY_POWER_SUPPLY_DIR=$EMPTY "$WORK/user/build/user"
echo "install test passed"
