#!/usr/bin/env python3
"""List the resource keys the sources use that a UI language file lacks.

Usage:
    scripts/i18n-keys.py [--i18n DIR] [--args] [--all] [SRC_ROOT ...]

SRC_ROOT defaults to ./src; several roots (other work trees' src folders) may
be given, their keys are merged. The language files are read from --i18n
(default ./i18n). Prints one missing key a line as "key<TAB>lang,lang<TAB>file:line".
--args also prints, for each key passed to Loc::Format / FormText /
Texts.format, the argument counts seen at its call sites and the highest
placeholder index its texts use, and flags disagreements.
--all lists every key found, missing or not.
Exit status: 1 when a key is missing (or, with --args, when a count disagrees).
"""

import argparse
import json
import pathlib
import re
import sys

KEY = r"[A-Z][a-z][A-Za-z0-9]*_[A-Za-z0-9_]*[A-Za-z0-9]"
# A key-shaped C++ literal: QStringLiteral("Xxx_Yyy"), u"Xxx_Yyy"_s, or a plain
# "Xxx_Yyy" handed to GetString/Format/FormText.
CPP_LITERAL = re.compile(r'(?:QStringLiteral\(\s*|\bu|\b(?:GetString|Format)\(\s*|FormText\{\s*)"(' + KEY + r')"')
QML_LITERAL = re.compile(r'"(' + KEY + r')"')
L_ACCESSOR = re.compile(r'\bL::(' + KEY + r')\(')
# Literals of this shape that are not resource keys.
NOT_KEYS = {"Pelagon_Autostart"}

FORMAT_CALL = re.compile(
    r'(?:\bFormat\(\s*QStringLiteral\(\s*"(' + KEY + r')"\s*\)\s*,\s*\{'
    r'|FormText\{\s*QStringLiteral\(\s*"(' + KEY + r')"\s*\)\s*,\s*\{'
    r'|Texts\.format\(\s*"(' + KEY + r')"\s*,\s*\[)')
PLACEHOLDER = re.compile(r'\{\{|\}\}|\{\s*(\d+)[^}]*\}')


def count_args(text, start):
    """Counts the top-level items of the braced/bracketed list opening before start."""
    depth, items, seen = 0, 0, False
    i = start
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            i, seen = j + 1, True
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return items + (1 if seen else 0)
            depth -= 1
        elif c == "," and depth == 0:
            items, seen = items + 1, False
            i += 1
            continue
        if not c.isspace():
            seen = True
        i += 1
    return None


def scan(roots):
    uses, args = {}, {}
    for root in roots:
        for path in sorted(pathlib.Path(root).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".qml") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            pattern = QML_LITERAL if path.suffix == ".qml" else CPP_LITERAL
            for rx in (pattern, L_ACCESSOR):
                for m in rx.finditer(text):
                    key = m.group(1)
                    if key in NOT_KEYS:
                        continue
                    line = text.count("\n", 0, m.start()) + 1
                    uses.setdefault(key, []).append(f"{path}:{line}")
            for m in FORMAT_CALL.finditer(text):
                key = next(g for g in m.groups() if g)
                n = count_args(text, m.end())
                line = text.count("\n", 0, m.start()) + 1
                args.setdefault(key, []).append((n, f"{path}:{line}"))
    return uses, args


def max_index(text):
    indexes = [int(g) for g in PLACEHOLDER.findall(text) if g]
    return max(indexes) if indexes else -1


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("roots", nargs="*", default=["src"])
    ap.add_argument("--i18n", default="i18n")
    ap.add_argument("--args", action="store_true")
    ap.add_argument("--all", action="store_true")
    opts = ap.parse_args()

    langs = {}
    for f in sorted(pathlib.Path(opts.i18n).glob("*.json")):
        langs[f.stem] = json.loads(f.read_text(encoding="utf-8"))
    uses, args = scan(opts.roots)
    bad = False
    for key in sorted(uses):
        lacking = [lang for lang, texts in langs.items() if key not in texts]
        if lacking or opts.all:
            print(f"{key}\t{','.join(lacking) or '-'}\t{uses[key][0]}")
            bad = bad or bool(lacking)
    if opts.args:
        for key in sorted(args):
            counts = {n for n, _ in args[key]}
            highest = {lang: max_index(texts[key]) for lang, texts in langs.items() if key in texts}
            odd = len(counts) > 1 or any(None not in counts and h >= min(counts) for h in highest.values())
            mark = "ODD " if odd else ""
            sites = ", ".join(f"{n}@{where}" for n, where in args[key])
            print(f"{mark}{key}\targs {sorted(c for c in counts if c is not None)}\tmax index {highest}\t{sites}",
                  file=sys.stderr)
            bad = bad or odd
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
