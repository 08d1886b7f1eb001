#!/usr/bin/env python3
"""Builds benchmark documents of one size from the GNU Collaborative
International Dictionary of English (Debian package dict-gcide): its
entries in dictionary order, run together and cut into documents of SIZE
bytes each (the last byte a line feed), TOTAL bytes in all.  Every size
made from the same TOTAL is the same text, cut differently.

Writes a load file for rirozav (columns ID and TEXT).

usage: gcide_sized_docs.py SIZE TOTAL LOADFILE
"""
import sys

from gcide_docs import entries


def text_stream():
    # A line that looks like the closing tag would end a value early.
    for _, text in entries():
        if any(l.strip().upper().startswith("<TEXTEND") for l in text.split("\n")):
            continue
        yield text if text.endswith("\n") else text + "\n"


def main():
    size, total = int(sys.argv[1]), int(sys.argv[2])
    if size < 2:
        sys.exit("a document needs at least 2 bytes")
    count = max(1, total // size)
    pending = ""
    stream = text_stream()
    with open(sys.argv[3], "w", encoding="latin-1", newline="\n") as load:
        for n in range(1, count + 1):
            while len(pending) < size - 1:
                try:
                    pending += next(stream)
                except StopIteration:
                    stream = text_stream()  # the dictionary again
            doc, pending = pending[:size - 1] + "\n", pending[size - 1:]
            load.write("<TEXTSTART: ID=%d>\n%s<TEXTEND>\n" % (n, doc))


if __name__ == "__main__":
    main()
