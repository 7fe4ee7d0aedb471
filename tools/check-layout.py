#!/usr/bin/env python3
"""Checks that the Layout of docs/architecture.md lists every unit of the
code and no unit that is gone.

A unit is a header and its source (named by the path without the suffix,
"app/records/ResultFile"), or a file alone ("app/core/Expected.h",
"app/main/main.cpp"); the units are the C and C++ files under app/,
durable/ and battery/.  The Layout names each at the start of a list item:
"- `app/records/ResultFile`: ...".

Usage: check-layout.py [ROOT]   (default: the checkout this script is in)
Prints each unit missing from the Layout and each Layout entry without a
file, and exits 1 when there is any.
"""

import os
import re
import sys

TOPS = ("app", "durable", "battery")
SUFFIXES = (".h", ".cpp", ".c", ".h.in")
ENTRY = re.compile(r"^- `([^`]+)`")


def units(root):
    """Each unit: the name the Layout uses, and the files it stands for."""
    found = {}
    for top in TOPS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                suffix = next((s for s in SUFFIXES if name.endswith(s)), None)
                if suffix is None:
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)
                stem = rel[: -len(suffix)]
                found.setdefault(stem, []).append(rel)
    named = {}
    for stem, files in found.items():
        if len(files) > 1:
            named[stem] = files  # a header and its source
        else:
            named[files[0]] = files  # a file alone, by its whole name
    return named


def layout_entries(root):
    path = os.path.join(root, "docs", "architecture.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("\n## Layout")
    end = text.find("\n## ", start + 1)
    if start < 0:
        sys.exit(f"{path}: no heading \"Layout\"")
    return {m.group(1) for m in map(ENTRY.match, text[start:end].splitlines()) if m}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    code = units(root)
    listed = layout_entries(root)
    # An entry may name a unit by its stem or by one of its files.
    known = set(code) | {f for files in code.values() for f in files}
    missing = sorted(u for u, files in code.items() if u not in listed and not listed & set(files))
    gone = sorted(e for e in listed if e not in known and "/" in e and e.split("/")[0] in TOPS)
    for u in missing:
        print(f"docs/architecture.md: the Layout does not list {u}")
    for e in gone:
        print(f"docs/architecture.md: the Layout lists {e}, which is not in the code")
    if missing or gone:
        return 1
    print(f"the Layout lists every one of the {len(code)} units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
