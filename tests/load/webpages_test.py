#!/usr/bin/env python3
"""The web profile's built-in page set (tools/webpages).

Usage: webpages_test.py QVWEBGEN BUILT_SET [qvwebgen's font arguments...]

Makes the set twice into a temporary folder and checks that both runs and
the build's own set are the same bytes; then, on one of them: every page of
pages.txt exists, every href, src and data-src of every page and every
url() of the stylesheets names a file of the set by a relative path (no
scheme, no host, no leading slash, nothing above the set's folder), no text
of the set names a web address (the SVG namespace aside), the three
languages are there in their own scripts, and the heavy pages weigh several
times the light ones.
"""

import filecmp
import os
import re
import subprocess
import sys
import tempfile
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit

SVG_NAMESPACE = 'xmlns="http://www.w3.org/2000/svg"'
CSS_URL = re.compile(r"url\(\s*['\"]?([^'\")]+)['\"]?\s*\)")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


class References(HTMLParser):
    def __init__(self):
        super().__init__()
        self.refs = []
        self.langs = set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src", "data-src", "poster", "srcset", "action", "formaction") and value is not None:
                self.refs.append((tag, name, value))
            if name == "lang" and value:
                self.langs.add(value)


def tree(folder):
    files = {}
    for top, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(top, n)
            files[os.path.relpath(path, folder)] = path
    return files


def same_trees(a, b, what):
    ta, tb = tree(a), tree(b)
    if sorted(ta) != sorted(tb):
        fail(f"{what}: different files: {sorted(set(ta) ^ set(tb))[:10]}")
        return
    for rel in sorted(ta):
        if not filecmp.cmp(ta[rel], tb[rel], shallow=False):
            fail(f"{what}: {rel} differs")


def resolve(root, page_rel, ref):
    """The set file a reference names, or the reason it names none."""
    parts = urlsplit(ref)
    if parts.scheme or parts.netloc or ref.startswith("/") or ref.startswith("\\"):
        return None, "not a relative reference"
    if not parts.path:
        return None, "no path"  # a bare fragment would stay on the page; the set has none
    target = os.path.normpath(os.path.join(os.path.dirname(page_rel), unquote(parts.path)))
    if target.startswith(".."):
        return None, "leaves the set"
    path = os.path.join(root, target)
    if os.path.islink(path) or not os.path.isfile(path):
        return None, "no such file in the set"
    return target, None


def check_set(root):
    index = os.path.join(root, "pages.txt")
    with open(index, encoding="utf-8") as f:
        pages = [line.strip() for line in f if line.strip()]
    if not 25 <= len(pages) <= 40:
        fail(f"pages.txt lists {len(pages)} pages")
    if len(set(pages)) != len(pages):
        fail("pages.txt lists a page twice")
    files = tree(root)
    weights = {}
    langs_seen = set()
    scripts = {"en": re.compile(r"battery", re.I), "de": re.compile(r"[äöüß]"), "ru": re.compile(r"[а-яё]{4,}", re.I)}
    for page in pages:
        path = os.path.join(root, page)
        if not page.endswith(".html") or not os.path.isfile(path):
            fail(f"pages.txt: {page} is not a page of the set")
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        parser = References()
        parser.feed(text)
        langs_seen |= parser.langs
        m = re.search(r'<html lang="(\w+)"', text)
        if not m or m.group(1) not in scripts or not scripts[m.group(1)].search(text):
            fail(f"{page}: its language is not shown in its own script")
        weight = len(text.encode("utf-8"))
        counted = set()
        for tag, name, ref in parser.refs:
            for one in ([r.split()[0] for r in ref.split(",")] if name == "srcset" else [ref]):
                target, why = resolve(root, page, one)
                if why:
                    fail(f"{page}: <{tag} {name}=\"{one}\">: {why}")
                elif tag != "a" and target not in counted:
                    counted.add(target)
                    weight += os.path.getsize(os.path.join(root, target))
        weights[page] = weight
    for rel in files:
        if rel.endswith(".css"):
            with open(files[rel], encoding="utf-8") as f:
                for ref in CSS_URL.findall(f.read()):
                    if urlsplit(ref).scheme == "data":
                        continue
                    _, why = resolve(root, rel, ref)
                    if why:
                        fail(f"{rel}: url({ref}): {why}")
    # No web address anywhere in what the engine loads (the font's licence
    # is a text for people, not a page).
    for rel, path in files.items():
        if rel.startswith("fonts/") or not rel.endswith((".html", ".css", ".js", ".svg", ".json", ".txt")):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if rel.endswith(".svg"):
            text = text.replace(SVG_NAMESPACE, "")
        for m in re.finditer(r"(https?:|wss?:|ftp:|//[a-z0-9.-]+\.[a-z]{2,})", text, re.I):
            fail(f"{rel}: names a web address: {text[max(0, m.start() - 20):m.end() + 20]!r}")
            break
    for lang in ("en", "de", "ru"):
        if lang not in langs_seen:
            fail(f"no page in language {lang}")
    if weights:
        light, heavy = min(weights.values()), max(weights.values())
        print(f"{len(pages)} pages, the lightest {light} bytes with what it loads, the heaviest {heavy}")
        if heavy < 4 * light:
            fail(f"the heaviest page ({heavy} bytes) is not four times the lightest ({light})")
    total = sum(os.path.getsize(p) for p in files.values())
    print(f"the set: {len(files)} files, {total} bytes")
    if not 5 << 20 <= total <= 40 << 20:
        fail(f"the set is {total} bytes")
    for must in ("css/site.css", "js/site.js"):
        if must not in files:
            fail(f"no {must}")
    js = open(os.path.join(root, "js/site.js"), encoding="utf-8").read()
    if "IntersectionObserver" not in js or "setInterval" not in js:
        fail("the script has no lazy list or no carousel")


def main():
    gen, built, font_args = sys.argv[1], sys.argv[2], sys.argv[3:]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory() as tmp:
        runs = [os.path.join(tmp, "a"), os.path.join(tmp, "b")]
        for out in runs:
            r = subprocess.run([gen, out] + font_args, env=env, capture_output=True, text=True, timeout=300)
            if r.returncode != 0:
                print(r.stdout + r.stderr, file=sys.stderr)
                sys.exit(f"FAIL: qvwebgen exited with {r.returncode}")
        same_trees(runs[0], runs[1], "a second generation")
        if os.path.isdir(built):
            same_trees(runs[0], built, "the build's set")
        else:
            fail(f"the build made no set in {built}")
        check_set(runs[0])
        if "--font" in font_args:
            for f in ("fonts/DejaVuSans.ttf", "fonts/LICENSE-DejaVu.txt"):
                if not os.path.isfile(os.path.join(runs[0], f)):
                    fail(f"the font was given, but the set has no {f}")
            with open(os.path.join(runs[0], "css/site.css"), encoding="utf-8") as f:
                if "@font-face" not in f.read():
                    fail("the font was given, but the stylesheet does not use it")
    if failures:
        sys.exit(f"{len(failures)} failures")
    print("the page set is whole, in the set, and the same bytes twice")


if __name__ == "__main__":
    main()
