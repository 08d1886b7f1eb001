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
  where its bytes are valid UTF-8 (a page's own characters pass through
  the session unconverted) and as Latin-1 otherwise (an entity's character
  in the session set); compared whole;
- in the session set (Latin-1), as the filter hands the pages to the lexer
  (the filter does not convert a page's own encoding: in this session a
  UTF-8 no-break space is the letter A-circumflex and a no-break space);
  a word of ours counts as held when the words the peer's tokenizer makes
  of it are all in the peer's vocabulary (a number such as 70.7 is one word
  of ours and two of the peer's).  This share is the renderer's: what it
  writes against what a reader's parser finds in the same bytes.

Prints "words OURS PEER", "shared N SHARE" (the first reading),
"session N SHARE" (the second), "missing ..." (up to 20 of our words the
peer lacks in the first reading) and "word WORD PEER": the pages holding
WORD on the peer's side (first reading).
"""
import collections
import html.parser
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


def as_utf8(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def peer(files, encoding):
    """The peer's database and vocabulary of the pages read in `encoding`."""
    db = sqlite3.connect(":memory:")
    db.execute("CREATE VIRTUAL TABLE pages USING fts5(text)")
    db.execute("CREATE VIRTUAL TABLE vocab USING fts5vocab(pages, 'row')")
    for name in files:
        with open(name, "rb") as f:
            parser = Text()
            parser.feed(f.read().decode(encoding, errors="replace"))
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

    utf8_db, theirs = peer(files, "utf-8")
    ours = {fold(as_utf8(w)) for w in raw}
    shared = ours & theirs
    (peer_docs,) = utf8_db.execute("SELECT doc FROM vocab WHERE term = ?", (probe,)).fetchone() or (0,)

    session_db, session_theirs = peer(files, "latin-1")
    session_ours = sorted({fold(w.decode("latin-1")) for w in raw})
    held = split_held(session_db, session_theirs, session_ours)

    print(f"words {len(ours)} {len(theirs)}")
    print(f"shared {len(shared)} {100.0 * len(shared) / max(1, len(ours)):.1f}")
    print(f"session {held} {100.0 * held / max(1, len(session_ours)):.1f}")
    missing = sorted(ours - theirs)
    random.seed(1)
    print("missing " + " ".join(random.sample(missing, min(20, len(missing)))))
    print(f"word {probe} {peer_docs}")


main()
