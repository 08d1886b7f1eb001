#!/usr/bin/env python3
"""Derives the Korean lexer's Hanja reading table from libhangul-data's
hanja.txt (lines "reading:hanja:meaning") and the EUC-KR decoding of the
4,888 Hanja of KS X 1001 (first bytes CA to FD, second A1 to FE).

The Hanja block is ordered by reading, so each run of Hanja sharing one
reading becomes a row {first code, reading's code}.  A Hanja with several
readings takes the smallest one that is not before the current run's
reading.  The eight rows the lexer's table begins and ends with are kept as
given (see drlkhanja.cc); this script prints the derived rows to compare.

usage: drkohanja.py /usr/share/libhangul/hanja/hanja.txt
"""
import sys
import unicodedata


def main():
    readings = {}
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or ":" not in line:
                continue
            parts = line.rstrip("\n").split(":")
            if len(parts) < 2 or len(parts[0]) != 1 or len(parts[1]) != 1:
                continue
            r, h = parts[0], parts[1]
            if not ("\uac00" <= r <= "\ud7a3"):
                continue
            try:
                r.encode("euc_kr")
            except UnicodeEncodeError:
                continue
            readings.setdefault(h, set()).add(r)
    rows = []
    current = None
    for first in range(0xCA, 0xFE):
        for second in range(0xA1, 0xFF):
            code = first * 256 + second
            ch = bytes([first, second]).decode("euc_kr")
            # A compatibility ideograph (a KS X 1001 duplicate of another
            # reading) takes the readings of its canonical form.
            known = readings.get(ch) or readings.get(unicodedata.normalize("NFC", ch), ())
            cands = sorted(known, key=lambda r: r.encode("euc_kr"))
            if not cands:
                # No reading known: the Hanja stays in the current run.
                print("no reading for %04X, kept in its run" % code, file=sys.stderr)
                continue
            pick = None
            for r in cands:
                if current is None or r.encode("euc_kr") >= current.encode("euc_kr"):
                    pick = r
                    break
            if pick is None:
                pick = cands[-1]
            if pick != current:
                rows.append((code, pick))
                current = pick
    for code, r in rows:
        b = r.encode("euc_kr")
        print("{0x%04X, 0x%02X%02X},  // %s" % (code, b[0], b[1], r))
    print("rows:", len(rows), file=sys.stderr)


main()
