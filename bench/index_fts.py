#!/usr/bin/env python3
"""The FTS5 side of the indexing benchmarks (bench/index, bench/index
sizes): an FTS5 table over the rows of TABLE (id, text) in the SQLite file
DB, with external content (the rows stay in TABLE) and tokenizer ascii, in
WAL mode with synchronous FULL, as the database layer runs its files.
A timed step ends with the connection's close, whose checkpoint copies the
WAL into the database file: a drserver process pays that at its end too,
and its figures (whole process, and less the start-up of a process with
nothing to do) include it.

usage: index_fts.py build DB TABLE        prints "REAL CPU": the build, one transaction
       index_fts.py bytes DB TABLE        prints the bytes of the FTS5 table's shadow tables
       index_fts.py optimize DB TABLE     prints "REAL CPU": the FTS5 table merged into one segment
                                          ('optimize'), one transaction
       index_fts.py update DB TABLE N     prints "REAL CPU": every row whose id % 100 is N
                                          deleted from the FTS5 table and inserted again,
                                          one transaction (what a sync of those rows does);
                                          the rows are read by id (the ids from the
                                          table's least to its greatest), not by a scan
"""
import sqlite3
import sys
import time


def connect(path):
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=FULL")
    return db


def timed(db, work):
    """Runs work in one transaction and closes the connection: the close
    copies what the WAL holds into the database file and syncs it, as the
    end of every drserver process does, so both sides are charged it."""
    t0, c0 = time.perf_counter(), time.process_time()
    db.execute("BEGIN")
    work()
    db.execute("COMMIT")
    db.close()
    print("%.6f %.6f" % (time.perf_counter() - t0, time.process_time() - c0))


def main():
    what, path, table = sys.argv[1], sys.argv[2], sys.argv[3]
    fts = table + "_fts"
    db = connect(path)
    if what == "build":
        timed(db, lambda: (
            db.execute("CREATE VIRTUAL TABLE %s USING fts5(text, content='%s', content_rowid='id', "
                       "tokenize='ascii')" % (fts, table)),
            db.execute("INSERT INTO %s(rowid, text) SELECT id, text FROM %s" % (fts, table))))
    elif what == "bytes":
        print(db.execute("SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN (SELECT name FROM "
                         "sqlite_schema WHERE tbl_name LIKE ? ESCAPE '\\')",
                         (fts.replace("_", "\\_") + "\\_%",)).fetchone()[0])
        db.close()
    elif what == "optimize":
        timed(db, lambda: db.execute("INSERT INTO %s(%s) VALUES('optimize')" % (fts, fts)))
    elif what == "update":
        n = int(sys.argv[4])

        def update():
            # The rows found by id, as the sync finds its queued keys: every
            # id from the first to the last whose remainder is n, each read
            # through the rowid (a scan of the table would read every row's
            # text).
            first, last = db.execute("SELECT min(id), max(id) FROM %s" % table).fetchone()
            read = "SELECT text FROM %s WHERE id = ?" % table
            for rowid in range(first + (n - first) % 100, last + 1, 100):
                row = db.execute(read, (rowid,)).fetchone()
                if row is None:
                    continue
                db.execute("INSERT INTO %s(%s, rowid, text) VALUES('delete', ?, ?)" % (fts, fts), (rowid, row[0]))
                db.execute("INSERT INTO %s(rowid, text) VALUES(?, ?)" % fts, (rowid, row[0]))
        timed(db, update)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
