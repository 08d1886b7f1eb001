#!/usr/bin/env python3
"""Builds benchmark documents from the GNU Collaborative International
Dictionary of English (Debian package dict-gcide): one document per
dictionary entry, its headword and its text.

Writes a load file for rirozav and a CSV file of the same rows for
sqlite3 .import.  Entries longer than the LONG buffer are left out, so
every document fits; entries are taken in dictionary order, and when
more documents are asked for than the dictionary holds (about 195,000 of
at most 4 KB), they are taken again from the start, pass after pass.

usage: gcide_docs.py COUNT MAXBYTES LOADFILE CSVFILE
"""
import csv
import gzip
import sys

DICT = "/usr/share/dictd/gcide.dict.dz"
INDEX = "/usr/share/dictd/gcide.index"
B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def b64num(s):
    n = 0
    for c in s:
        n = n * 64 + B64.index(c)
    return n


def entries():
    data = gzip.open(DICT, "rb").read()
    with open(INDEX, "rb") as f:
        for line in f:
            parts = line.rstrip(b"\n").split(b"\t")
            if len(parts) < 3 or parts[0].startswith(b"00-"):
                continue
            off, size = b64num(parts[1].decode()), b64num(parts[2].decode())
            yield parts[0].decode("utf-8", "replace"), data[off:off + size].decode("latin-1")


def one_pass(count, maxbytes, n, load, rows):
    """Writes documents n + 1 ... from one pass over the dictionary, until
    there are `count`; answers how many there are then."""
    seen = set()
    for word, text in entries():
        if n >= count:
            break
        # One row per headword; a line that looks like the closing tag
        # would end the value early, and the headword must fit 80 bytes.
        key = (word, text)
        if key in seen or len(text.encode("latin-1")) > maxbytes or len(word) > 80:
            continue
        if any(l.strip().upper().startswith("<TEXTEND") for l in text.split("\n")):
            continue
        word = word.encode("latin-1", "replace").decode("latin-1")
        seen.add(key)
        n += 1
        if not text.endswith("\n"):
            text += "\n"
        load.write("<TEXTSTART: ID=%d, WORD='%s'>\n%s<TEXTEND>\n" % (n, word.replace("'", "''"), text))
        rows.writerow([n, word, text])
    return n


def main():
    count, maxbytes = int(sys.argv[1]), int(sys.argv[2])
    n = 0
    with open(sys.argv[3], "w", encoding="latin-1", newline="\n") as load, \
            open(sys.argv[4], "w", encoding="latin-1", newline="") as out:
        rows = csv.writer(out, lineterminator="\n")
        while n < count:
            before = n
            n = one_pass(count, maxbytes, n, load, rows)
            if n == before:
                break
    if n < count:
        sys.exit("only %d documents found" % n)


if __name__ == "__main__":
    main()
