#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Compares the archive files a harvest saved with the simulator's own archives, record by record.
#   bench/archive_compare.py ARCHIVE_LOG FOLDER [DAY_FILE]
# ARCHIVE_LOG is what `kalvorctl simulate --archive-log` wrote (data folder, record number,
# archive line); FOLDER is the object's folder the harvest ran in; DAY_FILE the file name of the
# day (default: the one file each data folder holds). For every instrument prints "exact" or
# each record that differs: what the simulator holds, what the file holds, and whether the
# file's line is another record of the same archive (a record taken for the wrong one, with the
# distance) or none of them (garbled). Exit status 0 only when every file is exact.
import os
import re
import sys
from collections import defaultdict


def main():
    if len(sys.argv) < 3:
        print(__doc__ or "usage: archive_compare.py ARCHIVE_LOG FOLDER [DAY_FILE]", file=sys.stderr)
        return 2
    log, folder = sys.argv[1], sys.argv[2]
    day = sys.argv[3] if len(sys.argv) > 3 else None
    want = defaultdict(list)
    with open(log, encoding="cp1251") as f:
        for row in f:
            d, n, text = row.rstrip("\n").split("\t", 2)
            want[d].append(text)
    exact = 0
    for d, lines in want.items():
        # A folder in Windows form ("c:\\Kalvor\\data\\") is kept under the object's folder
        # without its drive, as the station maps it.
        rel = d.replace("\\", "/")
        if len(rel) >= 2 and rel[1] == ":" and rel[0].isalpha():
            rel = rel[2:].lstrip("/")
        path_dir = os.path.join(folder, rel)
        names = [day] if day else sorted(os.listdir(path_dir)) if os.path.isdir(path_dir) else []
        names = [n for n in names if os.path.isfile(os.path.join(path_dir, n))]
        if len(names) != 1:
            print(f"{d}: no single archive file ({len(names)} found)")
            continue
        with open(os.path.join(path_dir, names[0]), encoding="cp1251", newline="") as f:
            raw = f.read()
        got = raw.split("\r\n")
        if got and got[-1] == "":
            got.pop()
        # Every tenth line ends in its record number: another record's line is known without it.
        bare = lambda t: re.sub(r"   \d+$", "", t)
        where = {bare(t): i for i, t in enumerate(lines)}
        bad = []
        for i in range(max(len(lines), len(got))):
            w = lines[i] if i < len(lines) else None
            g = got[i] if i < len(got) else None
            if w == g:
                continue
            if g is None:
                kind = "missing"
            elif w is None:
                kind = "extra"
            elif bare(g) in where:
                kind = f"record {where[bare(g)] + 1} ({where[bare(g)] - i:+d})"
            else:
                kind = "garbled"
            bad.append((i + 1, kind, w, g))
        if not bad:
            exact += 1
            print(f"{d}: exact, {len(got)} records")
            continue
        print(f"{d}: {len(bad)} of {len(lines)} records differ ({len(got)} in the file)")
        for n, kind, w, g in bad[:12]:
            print(f"  record {n}: {kind}\n    sent: {w}\n    file: {g}")
        if len(bad) > 12:
            print(f"  ... {len(bad) - 12} more")
    print(f"{exact} of {len(want)} archive files exact against the simulator's archives")
    return 0 if exact == len(want) else 1


if __name__ == "__main__":
    sys.exit(main())
