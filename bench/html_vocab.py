#!/usr/bin/env python3
"""The peer side of bench/html: how many of our index words a reader's
vocabulary of the same pages holds.

usage: html_vocab.py OURDB TABLE WORD FILE...

The peer reads each page with Python's html.parser (character references
resolved, script and style content left out, a line break at each
block-level tag, where a browser breaks lines) and indexes the text in an
FTS5 table with its default tokenizer (unicode61: lower case, diacritics
removed); fts5vocab lists its words.  Our words are the WORD_TEXT of the
word table TABLE in the database file OURDB: an index of the same pages by
drserver in a WE8ISO8859P1 session.  Both sides are folded as the peer
folds (lower case, no diacritics).

Two readings of the pages' bytes:
- as UTF-8, as a browser reads these pages: a word of ours is read as UTF-8
  where its bytes are valid UTF-8 (the characters of a page that names no
  set pass through the session unconverted) and as Latin-1 otherwise (a
  page converted from the set it names, an entity's character in the
  session set); compared whole;
- in the session set (Latin-1), as the filter hands the pages to the lexer:
  a page that names its character set (a byte-order mark, an XML
  declaration's encoding, a meta charset in its first 1024 bytes) read in
  it (ISO-8859-1 and ASCII as windows-1252) and every character Latin-1
  lacks a blank, a page that names none (or a set Python does not know)
  read as Latin-1 byte by byte; a word of ours counts as held when the
  words the peer's tokenizer makes of it are all in the peer's vocabulary
  (a number such as 70.7 is one word of ours and two of the peer's).  This
  share is the renderer's: what it writes against what a reader's parser
  finds in the same text.

Prints "words OURS PEER", "shared N SHARE" (the first reading), "numbers
N SHARE" (of ours the peer lacks in the first reading, the numbers, and
the share held with them counted),
"session N SHARE" (the second), "missing ..." (up to 20 of our words the
peer lacks in the first reading) and "word WORD PEER": the pages holding
WORD on the peer's side (first reading).
"""
import codecs
import collections
import html.parser
import re
import random
import sqlite3
import sys
import unicodedata

# Block-level elements of HTML 4 (and the table and list parts), where a
# reader sees a line break.
BLOCK = {
    "address", "blockquote", "body", "br", "caption", "center", "col", "colgroup", "dd", "dir", "div", "dl",
    "dt", "fieldset", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "html",
    "isindex", "legend", "li", "menu", "noframes", "noscript", "ol", "optgroup", "option", "p", "pre", "table",
    "tbody", "td", "tfoot", "th", "thead", "title", "tr", "ul",
}


class Text(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        if tag in BLOCK:
            self.parts.append("\n")

    def handle_startendtag(self, tag, attrs):
        if tag in BLOCK:
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.skip > 0:
            self.skip -= 1
        if tag in BLOCK:
            self.parts.append("\n")

    def handle_data(self, data):
        if self.skip == 0:
            self.parts.append(data)


def fold(word):
    word = unicodedata.normalize("NFKD", word.lower())
    return "".join(c for c in word if not unicodedata.combining(c))


BOMS = ((b"\xef\xbb\xbf", "utf-8"), (b"\xfe\xff", "utf-16-be"), (b"\xff\xfe", "utf-16-le"))
XML = re.compile(rb"\s*<\?xml\s[^>]*?encoding\s*=\s*[\"']([^\"']*)[\"']", re.I)
META = re.compile(
    rb"<meta\s[^>]*?charset\s*=\s*[\"']?\s*([^\"'\s;>/]+)|<meta\s[^>]*?content\s*=\s*[\"'][^\"']*?charset=([^\"'\s;]+)", re.I
)


def in_session(raw):
    """The page as the filter hands it to the lexer in a Latin-1 session."""
    for bom, codec in BOMS:
        if raw.startswith(bom):
            return only_latin1(raw[len(bom):].decode(codec, errors="replace"))
    found = XML.match(raw[:1024]) or META.search(re.sub(rb"<!--.*?-->", b"", raw[:1024], flags=re.S))
    if found:
        name = (found.group(1) or found.group(2)).decode("ascii", "replace").strip().lower()
        try:
            codec = codecs.lookup(name).name
        except LookupError:
            codec = None
        if codec in ("latin-1", "iso8859-1", "ascii"):
            codec = "cp1252"
        if codec and not codec.startswith("utf-16") and codec != "latin-1":
            return only_latin1(raw.decode(codec, errors="replace"))
    return raw.decode("latin-1")


def only_latin1(text):
    return "".join(c if ord(c) < 256 else " " for c in text)


def as_utf8(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def peer(files, read):
    """The peer's database and vocabulary of the pages, each read by `read` from its bytes."""
    db = sqlite3.connect(":memory:")
    db.execute("CREATE VIRTUAL TABLE pages USING fts5(text)")
    db.execute("CREATE VIRTUAL TABLE vocab USING fts5vocab(pages, 'row')")
    for name in files:
        with open(name, "rb") as f:
            parser = Text()
            parser.feed(read(f.read()))
            parser.close()
        db.execute("INSERT INTO pages(text) VALUES (?)", ("".join(parser.parts),))
    return db, {w for (w,) in db.execute("SELECT term FROM vocab")}


def split_held(db, theirs, words):
    """How many of `words` the peer's tokenizer splits into words all in `theirs`."""
    db.execute("CREATE VIRTUAL TABLE ours USING fts5(word)")
    db.execute("CREATE VIRTUAL TABLE ours_tokens USING fts5vocab(ours, 'instance')")
    db.executemany("INSERT INTO ours(rowid, word) VALUES (?, ?)", enumerate(words, 1))
    tokens = collections.defaultdict(set)
    for term, doc in db.execute("SELECT term, doc FROM ours_tokens"):
        tokens[doc].add(term)
    return sum(1 for i in range(1, len(words) + 1) if tokens[i] and tokens[i] <= theirs)


def main():
    ourdb, table, probe, files = sys.argv[1], sys.argv[2], sys.argv[3].lower(), sys.argv[4:]
    db = sqlite3.connect(ourdb)
    db.text_factory = bytes
    raw = {w for (w,) in db.execute('SELECT word_text FROM "%s"' % table)}

    utf8_db, theirs = peer(files, lambda raw: raw.decode("utf-8", errors="replace"))
    ours = {fold(as_utf8(w)) for w in raw}
    shared = ours & theirs
    (peer_docs,) = utf8_db.execute("SELECT doc FROM vocab WHERE term = ?", (probe,)).fetchone() or (0,)

    session_db, session_theirs = peer(files, in_session)
    session_ours = sorted({fold(w.decode("latin-1")) for w in raw})
    held = split_held(session_db, session_theirs, session_ours)

    print(f"words {len(ours)} {len(theirs)}")
    print(f"shared {len(shared)} {100.0 * len(shared) / max(1, len(ours)):.1f}")
    print(f"session {held} {100.0 * held / max(1, len(session_ours)):.1f}")
    missing = sorted(ours - theirs)
    # Numbers with a point or other inner punctuation (70.7, 10.0.0) are one
    # word of ours and several of the peer's: no fault of the renderer.
    numbers = sum(1 for w in missing if any(c.isdigit() for c in w) and not any(c.isalpha() for c in w))
    print(f"numbers {numbers} {100.0 * (len(shared) + numbers) / max(1, len(ours)):.1f}")
    random.seed(1)
    print("missing " + " ".join(random.sample(missing, min(20, len(missing)))))
    print(f"word {probe} {peer_docs}")


main()
