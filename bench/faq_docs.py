#!/usr/bin/env python3
"""Writes the English text of the Debian FAQ (Debian package debian-faq) as
a load file of documents of at most MAXBYTES bytes, cut between
paragraphs (blank lines), in the load-file form of gcide_docs.py.

usage: faq_docs.py MAXBYTES LOADFILE
"""
import gzip
import sys

FAQ = "/usr/share/doc/debian/FAQ/debian-faq.en.txt.gz"


def main():
    maxbytes, out = int(sys.argv[1]), sys.argv[2]
    with gzip.open(FAQ, "rt", encoding="utf-8", errors="replace") as f:
        paras = [p.strip("\n") + "\n" for p in f.read().split("\n\n") if p.strip()]
    docs, cur = [], ""
    for p in paras:
        p = p[:maxbytes - 2]
        if cur and len(cur.encode()) + len(p.encode()) + 1 > maxbytes:
            docs.append(cur)
            cur = ""
        cur += ("\n" if cur else "") + p
    if cur:
        docs.append(cur)
    with open(out, "w", encoding="utf-8") as load:
        for n, d in enumerate(docs, 1):
            if any(l.strip().upper().startswith("<TEXTEND") for l in d.split("\n")):
                continue
            load.write("<TEXTSTART: ID=%d, WORD='faq'>\n%s<TEXTEND>\n" % (n, d))


if __name__ == "__main__":
    main()
