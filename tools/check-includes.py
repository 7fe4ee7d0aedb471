#!/usr/bin/env python3
"""Checks the quoted includes of app/, durable/ and battery/ against the
include rules, the table "Which room may include which" of
docs/architecture.md.

A room is a folder: durable, battery/<folder>, app/<folder>.  The table's
rows stand bottom up; a room may include itself and the rooms its row
names, and each of those must stand in a row above its own, so nothing
includes a room above it.

An include with a folder ("core/qvVars.h", "durable/Durable.h") belongs to
that folder's room.  One without a folder is looked up beside the file
that includes it and then in the library's include folders (battery/include,
battery/src, battery/supply, battery/sim, the folders CMake gives).

Usage: check-includes.py [ROOT]      checks the tree at ROOT (default: the
                                     checkout this script is in)
       check-includes.py --arrows    prints each room's includes as they are
       check-includes.py --self-test checks the checker on a small tree
Prints each breach as "file:line: room A includes room B" and exits 1 when
there is any; 0 when every include keeps to the rules.
"""

import os
import re
import sys
import tempfile

TABLE_HEADING = "Which room may include which"
SOURCE_TOPS = ("app", "durable", "battery")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp", ".h.in", ".cpp.in")
# Where an include without a folder is looked for after the including
# file's own folder, in CMake's order.
LIBRARY_INCLUDE_DIRS = ("battery/include", "battery/src", "battery/supply", "battery/sim")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ROOM_CELL = re.compile(r"`([^`]+)`")


class RulesError(Exception):
    pass


def read_rules(root):
    """The table's rooms bottom up and what each may include."""
    path = os.path.join(root, "docs", "architecture.md")
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise RulesError(f"{path}: {e.strerror}")
    start = None
    for i, line in enumerate(lines):
        if line.startswith("#") and line.lstrip("#").strip() == TABLE_HEADING:
            start = i + 1
            break
    if start is None:
        raise RulesError(f'{path}: no heading "{TABLE_HEADING}"')
    order, allowed = [], {}
    in_table = False
    for n, line in enumerate(lines[start:], start + 1):
        if not line.startswith("|"):
            if in_table:
                break
            if line.startswith("#"):
                break
            continue
        in_table = True
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or set(cells[0]) <= set("-: ") or cells[0] == "room":
            continue
        room = ROOM_CELL.findall(cells[0])
        if len(room) != 1:
            raise RulesError(f"{path}:{n}: a row names one room in its first cell")
        room = room[0]
        if room in allowed:
            raise RulesError(f"{path}:{n}: room {room} has two rows")
        targets = ROOM_CELL.findall(cells[1])
        for t in targets:
            if t not in allowed:
                raise RulesError(f"{path}:{n}: room {room} may include {t}, which does not stand below it")
        order.append(room)
        allowed[room] = set(targets)
    if not order:
        raise RulesError(f'{path}: no table under "{TABLE_HEADING}"')
    return order, allowed


def room_of_path(rel):
    """The room a source file (path relative to the root) belongs to."""
    parts = rel.split("/")
    if parts[0] == "durable":
        return "durable"
    if len(parts) >= 3 and parts[0] in ("app", "battery"):
        return parts[0] + "/" + parts[1]
    return None


def sources(root):
    for top in SOURCE_TOPS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/")


def room_of_include(root, rel, target, app_rooms):
    """The room an include names, or None when it cannot be placed."""
    if "/" in target:
        first = target.split("/", 1)[0]
        if first == "durable":
            return "durable"
        if first in app_rooms:
            return "app/" + first
        return None
    own = os.path.dirname(rel)
    if os.path.isfile(os.path.join(root, own, target)):
        return room_of_path(rel)
    for d in LIBRARY_INCLUDE_DIRS:
        if os.path.isfile(os.path.join(root, d, target)):
            return d
    return None


def includes(root):
    """(file, line, room of file, room included or None, the include) of the tree."""
    app_dir = os.path.join(root, "app")
    app_rooms = {d for d in os.listdir(app_dir) if os.path.isdir(os.path.join(app_dir, d))}
    for rel in sources(root):
        room = room_of_path(rel)
        if room is None:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m:
                    yield rel, n, room, room_of_include(root, rel, m.group(1), app_rooms), m.group(1)


def check(root, out=sys.stdout):
    """Prints the breaches; returns their number (a broken table counts one)."""
    try:
        order, allowed = read_rules(root)
    except RulesError as e:
        print(e, file=out)
        return 1
    breaches = 0
    files, count = set(), 0
    unlisted = set()
    for rel, n, room, target_room, target in includes(root):
        files.add(rel)
        count += 1
        if room not in allowed:
            if room not in unlisted:
                print(f"{rel}:{n}: room {room} has no row in docs/architecture.md", file=out)
                unlisted.add(room)
                breaches += 1
            continue
        if target_room is None:
            print(f'{rel}:{n}: room {room} includes "{target}", which is in no room', file=out)
            breaches += 1
        elif target_room != room and target_room not in allowed[room]:
            print(f"{rel}:{n}: room {room} includes room {target_room}", file=out)
            breaches += 1
    if breaches == 0:
        print(f"{count} includes of {len(files)} files keep to the rules of {len(order)} rooms", file=out)
    return breaches


def arrows(root):
    found = {}
    for rel, n, room, target_room, target in includes(root):
        if target_room != room:
            found.setdefault(room, set()).add(target_room or f'"{target}"')
    for room in sorted(found):
        print(f"{room}: {', '.join(sorted(found[room]))}")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def self_test():
    """The checker on a tree of its own: one include kept, one breach of each kind."""
    table = ("# Architecture\n\n## " + TABLE_HEADING + "\n\nBottom up.\n\n"
             "| room | may include |\n|---|---|\n"
             "| `durable` | nothing |\n"
             "| `battery/include` | nothing |\n"
             "| `app/core` | `battery/include`, `durable` |\n"
             "| `app/ui` | `app/core` |\n\nAfter the table.\n")
    failures = []
    with tempfile.TemporaryDirectory() as root:
        write(os.path.join(root, "docs", "architecture.md"), table)
        write(os.path.join(root, "battery", "include", "Lib.h"), "")
        write(os.path.join(root, "durable", "Durable.h"), "")
        write(os.path.join(root, "app", "core", "Own.h"), "")
        write(os.path.join(root, "app", "core", "Ground.h"),
              '#include "Lib.h"\n#include "durable/Durable.h"\n#include "core/Own.h"\n#include <vector>\n')
        write(os.path.join(root, "app", "ui", "Window.h"), '#include "core/Ground.h"\n')

        class Lines:
            def __init__(self):
                self.text = ""

            def write(self, s):
                self.text += s

        def run(expect_breaches, expect_lines):
            out = Lines()
            got = check(root, out)
            for want in expect_lines:
                if want not in out.text.splitlines():
                    failures.append(f"missing line {want!r} in:\n{out.text}")
            if got != expect_breaches:
                failures.append(f"{got} breaches, expected {expect_breaches}:\n{out.text}")

        run(0, ["4 includes of 2 files keep to the rules of 4 rooms"])
        write(os.path.join(root, "app", "core", "Upward.cpp"),
              '// the ground reaching up\n#include "ui/Window.h"\n#include "Nowhere.h"\n')
        run(2, ["app/core/Upward.cpp:2: room app/core includes room app/ui",
                'app/core/Upward.cpp:3: room app/core includes "Nowhere.h", which is in no room'])
        os.remove(os.path.join(root, "app", "core", "Upward.cpp"))
        write(os.path.join(root, "app", "lang", "Texts.h"), '#include "core/Own.h"\n')
        run(1, ["app/lang/Texts.h:1: room app/lang has no row in docs/architecture.md"])
        os.remove(os.path.join(root, "app", "lang", "Texts.h"))
        write(os.path.join(root, "docs", "architecture.md"),
              table.replace("| `app/core` | `battery/include`, `durable` |",
                            "| `app/core` | `battery/include`, `durable`, `app/ui` |"))
        run(1, [f"{os.path.join(root, 'docs', 'architecture.md')}:11: room app/core may include app/ui, "
                "which does not stand below it"])
    for f in failures:
        print(f)
    if not failures:
        print("self-test passed")
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    if len(argv) > 1 and argv[1] == "--arrows":
        arrows(argv[2] if len(argv) > 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        return 0
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return 1 if check(root) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
