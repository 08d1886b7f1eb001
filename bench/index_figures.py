#!/usr/bin/env python3
"""The figures of the indexing benchmarks from the measurements of their
rounds: for every figure its minimum, median and maximum over the rounds.
A ratio is taken in each round from that round's two measurements, then
summarised like any other figure.

usage: index_figures.py rows RESULTS      (bench/index)
       index_figures.py sizes RESULTS     (bench/index sizes)

RESULTS holds one measurement a line: GROUP ROUND NAME VALUE..., GROUP the
number of documents (rows) or the document size in bytes (sizes).  Times
are "REAL USER SYS PEAK" (a process measured by bench_measure: seconds, and
its peak resident memory in KiB) or "REAL CPU" (an FTS5 step, or a floor
replay) seconds.

  rows:  docs, mb (the text indexed); per round startup, index (drserver
         index of an empty table and of the documents), bytes (the policy's tables and indexes), fts, fts_bytes,
         fts_opt_bytes (after 'optimize'), sync_startup (drserver sync with
         nothing queued), sync (of 1% of the rows), fts_update (the same rows),
         optimize_startup, optimize (drserver optimize -mode 3 of the empty
         policy and of the index as built), fts_optimize, opt_bytes (after
         optimize), sync_opt (the same 1% synced into the optimized index);
         with the Xapian peer also xapian_startup, xapian (bench_xapian
         index of no rows and of the documents), xapian_bytes,
         xapian_compact_bytes (after its compaction), xapian_sync_startup,
         xapian_sync (the same 1% replaced, and none); floor_startup,
         floor_index, floor_sync_startup, floor_sync (the database work of
         those four drserver runs done again alone: bench_sql_replay),
         floor_noindex_sync_startup, floor_noindex_sync (the sync's on a
         copy without the unique index I1I<n>)
  sizes: docs, mb; per round startup, index, fts
"""
import collections
import statistics
import sys


def spread(values, fmt):
    v = sorted(values)
    return "%s / %s / %s" % (fmt % v[0], fmt % statistics.median(v), fmt % v[-1])


def load(path):
    fixed = collections.defaultdict(dict)
    rounds = collections.defaultdict(lambda: collections.defaultdict(dict))
    for line in open(path):
        f = line.split()
        if not f:
            continue
        group, rnd, name, values = int(f[0]), int(f[1]), f[2], [float(x) for x in f[3:]]
        if rnd == 0:
            fixed[group][name] = values[0]
        else:
            rounds[group][rnd][name] = values
    return fixed, rounds


def line(label, values, fmt, note=""):
    print("  %-44s %s%s" % (label, spread(values, fmt), note))


def cpu(t):
    """Processor time of a measurement: user + system of a process
    ("REAL USER SYS PEAK"), or the CPU figure of an FTS5 step ("REAL CPU")."""
    return t[1] + t[2] if len(t) >= 3 else t[1]


def rows_report(fixed, rounds):
    for group in sorted(rounds):
        docs, mb = fixed[group]["docs"], fixed[group]["mb"]
        rs = list(rounds[group].values())
        print("%d documents, %.1f MB of text; %d rounds (min / median / max)" % (docs, mb, len(rs)))
        idx = [r["index"][0] for r in rs]
        less = [max(r["index"][0] - r["startup"][0], 1e-3) for r in rs]
        icpu = [cpu(r["index"]) for r in rs]
        icpu_less = [max(cpu(r["index"]) - cpu(r["startup"]), 1e-3) for r in rs]
        fts = [r["fts"][0] for r in rs]
        fcpu = [max(cpu(r["fts"]), 1e-3) for r in rs]
        line("drserver index, whole process: docs/s", [docs / t for t in idx], "%.0f")
        line("drserver index, less start-up: docs/s", [docs / t for t in less], "%.0f")
        line("drserver start-up (index of an empty table): s", [r["startup"][0] for r in rs], "%.3f")
        line("drserver start-up cpu: s", [cpu(r["startup"]) for r in rs], "%.3f")
        line("drserver index cpu, whole process: s", icpu, "%.2f")
        line("drserver index cpu, less start-up: s", icpu_less, "%.2f")
        line("FTS5 build: docs/s", [docs / t for t in fts], "%.0f")
        line("FTS5 build: s", fts, "%.2f")
        line("FTS5 build cpu: s", fcpu, "%.2f")
        line("ratio docs/s, whole process", [f / t for f, t in zip(fts, idx)], "%.2f", "  (target >= 1.1)")
        line("ratio docs/s, less start-up", [f / t for f, t in zip(fts, less)], "%.2f", "  (target >= 1.3)")
        line("ratio cpu, ours / FTS5, whole process", [o / f for o, f in zip(icpu, fcpu)], "%.2f",
             "  (target <= 1.0)")
        line("ratio cpu, ours / FTS5, less start-up", [o / f for o, f in zip(icpu_less, fcpu)], "%.2f")
        if "floor_index" in rs[0]:
            fl = [max(r["floor_index"][0] - r["floor_startup"][0], 1e-3) for r in rs]
            line("floor of the build, less start-up: docs/s", [docs / t for t in fl], "%.0f")
            line("floor of the build, less start-up: s", fl, "%.3f")
            line("ratio docs/s, floor / FTS5, less start-up", [f / t for f, t in zip(fts, fl)], "%.2f")
            line("ratio time, ours / floor, less start-up", [o / t for o, t in zip(less, fl)], "%.2f")
            line("ours beyond the floor, cpu less start-up: s",
                 [c - (r["floor_index"][1] - r["floor_startup"][1]) for c, r in zip(icpu_less, rs)], "%.2f")
        ours = rs[0]["bytes"][0]
        print("  %-44s %.1f MB ours, FTS5 %.1f MB, %.1f MB after 'optimize'" %
              ("index bytes", ours / 1e6, rs[0]["fts_bytes"][0] / 1e6, rs[0]["fts_opt_bytes"][0] / 1e6))
        print("  %-44s %.2f (target <= 2.0); %.2f against FTS5 before 'optimize'" %
              ("ratio bytes, ours / FTS5 optimized", ours / rs[0]["fts_opt_bytes"][0], ours / rs[0]["fts_bytes"][0]))
        line("drserver index, peak memory: MiB", [r["index"][3] / 1024 for r in rs], "%.1f")
        line("drserver start-up, peak memory: MiB", [r["startup"][3] / 1024 for r in rs], "%.1f")
        sync = [r["sync"][0] for r in rs]
        sless = [max(r["sync"][0] - r["sync_startup"][0], 1e-3) for r in rs]
        scpu = [cpu(r["sync"]) for r in rs]
        scpu_less = [max(cpu(r["sync"]) - cpu(r["sync_startup"]), 1e-3) for r in rs]
        upd = [r["fts_update"][0] for r in rs]
        ucpu = [max(cpu(r["fts_update"]), 1e-3) for r in rs]
        line("drserver sync of 1%, whole process: s", sync, "%.3f")
        line("drserver sync of 1%, less start-up: s", sless, "%.3f")
        line("drserver sync of 1% cpu, whole process: s", scpu, "%.3f")
        line("drserver sync of 1% cpu, less start-up: s", scpu_less, "%.3f")
        line("drserver start-up (sync with nothing queued): s", [r["sync_startup"][0] for r in rs], "%.3f")
        line("FTS5 update of the same rows: s", upd, "%.3f")
        line("FTS5 update of the same rows cpu: s", ucpu, "%.3f")
        line("ratio time, sync / FTS5 update, whole process", [s / u for s, u in zip(sync, upd)], "%.2f")
        line("ratio time, sync / FTS5 update, less start-up", [s / u for s, u in zip(sless, upd)], "%.2f",
             "  (target <= 3.0)")
        line("ratio cpu, sync / FTS5 update, less start-up", [s / u for s, u in zip(scpu_less, ucpu)], "%.2f")
        if "floor_sync" in rs[0]:
            fl = [max(r["floor_sync"][0] - r["floor_sync_startup"][0], 1e-3) for r in rs]
            line("floor of the sync, less start-up: s", fl, "%.3f")
            line("ratio time, floor / FTS5 update, less start-up", [f / u for f, u in zip(fl, upd)], "%.2f")
            line("ratio time, sync / floor, less start-up", [s / f for s, f in zip(sless, fl)], "%.2f")
            if "floor_noindex_sync" in rs[0]:
                nf = [max(r["floor_noindex_sync"][0] - r["floor_noindex_sync_startup"][0], 1e-3) for r in rs]
                line("floor of the sync without I1I, less start-up: s", nf, "%.3f")
                line("ratio time, that floor / FTS5 update", [f / u for f, u in zip(nf, upd)], "%.2f")
        if "optimize" not in rs[0]:
            continue
        opt = [r["optimize"][0] for r in rs]
        oless = [max(r["optimize"][0] - r["optimize_startup"][0], 1e-3) for r in rs]
        ocpu_less = [max(cpu(r["optimize"]) - cpu(r["optimize_startup"]), 1e-3) for r in rs]
        fopt = [r["fts_optimize"][0] for r in rs]
        focpu = [max(cpu(r["fts_optimize"]), 1e-3) for r in rs]
        line("drserver optimize -mode 3, whole process: s", opt, "%.3f")
        line("drserver optimize -mode 3, less start-up: s", oless, "%.3f")
        line("drserver optimize -mode 3 cpu, less start-up: s", ocpu_less, "%.3f")
        line("FTS5 'optimize': s", fopt, "%.3f")
        line("FTS5 'optimize' cpu: s", focpu, "%.3f")
        line("ratio time, optimize / FTS5's, less start-up", [o / f for o, f in zip(oless, fopt)], "%.2f")
        line("ratio cpu, optimize / FTS5's, less start-up", [o / f for o, f in zip(ocpu_less, focpu)], "%.2f")
        obytes = rs[0]["opt_bytes"][0]
        print("  %-44s %.1f MB ours, %.2f of FTS5 optimized" %
              ("index bytes after optimize -mode 3", obytes / 1e6, obytes / rs[0]["fts_opt_bytes"][0]))
        sopt = [max(r["sync_opt"][0] - r["sync_startup"][0], 1e-3) for r in rs]
        line("sync of 1% into the optimized index, less start-up: s", sopt, "%.3f")
        line("ratio time, sync optimized / FTS5 update, less start-up", [s / u for s, u in zip(sopt, upd)], "%.2f")
        line("ratio time, sync optimized / sync as built, less start-up", [o / s for o, s in zip(sopt, sless)],
             "%.2f")
        xapian_report(docs, rs)


def xapian_report(docs, rs):
    """The Xapian peer's figures beside ours, from the same rounds."""
    if "xapian" not in rs[0]:
        print("  Xapian peer missing (libxapian-dev is not installed)")
        return
    print("  Xapian (positions on, FTS5's ascii tokens, no stemming):")
    idx = [r["index"][0] for r in rs]
    less = [max(r["index"][0] - r["startup"][0], 1e-3) for r in rs]
    xap = [r["xapian"][0] for r in rs]
    xless = [max(r["xapian"][0] - r["xapian_startup"][0], 1e-3) for r in rs]
    line("Xapian index, whole process: docs/s", [docs / t for t in xap], "%.0f")
    line("Xapian index, less start-up: docs/s", [docs / t for t in xless], "%.0f")
    line("Xapian start-up (index of no rows): s", [r["xapian_startup"][0] for r in rs], "%.3f")
    line("ratio docs/s ours / Xapian, whole process", [x / t for x, t in zip(xap, idx)], "%.2f")
    line("ratio docs/s ours / Xapian, less start-up", [x / t for x, t in zip(xless, less)], "%.2f")
    xcpu = [max(cpu(r["xapian"]) - cpu(r["xapian_startup"]), 1e-3) for r in rs]
    icpu = [max(cpu(r["index"]) - cpu(r["startup"]), 1e-3) for r in rs]
    line("Xapian index cpu, less start-up: s", xcpu, "%.2f")
    line("ratio cpu ours / Xapian, less start-up", [o / x for o, x in zip(icpu, xcpu)], "%.2f")
    ours, xbytes, xcompact = rs[0]["bytes"][0], rs[0]["xapian_bytes"][0], rs[0]["xapian_compact_bytes"][0]
    print("  %-44s %.1f MB, %.1f MB after its compaction" % ("Xapian index bytes", xbytes / 1e6, xcompact / 1e6))
    print("  %-44s %.2f; %.2f against Xapian compacted" % ("ratio bytes, ours / Xapian", ours / xbytes,
                                                          ours / xcompact))
    sync = [r["sync"][0] for r in rs]
    sless = [max(r["sync"][0] - r["sync_startup"][0], 1e-3) for r in rs]
    xsync = [r["xapian_sync"][0] for r in rs]
    xsless = [max(r["xapian_sync"][0] - r["xapian_sync_startup"][0], 1e-3) for r in rs]
    line("Xapian replace_document of the 1%, whole: s", xsync, "%.3f")
    line("Xapian replace_document of the 1%, less start-up: s", xsless, "%.3f")
    line("ratio time, sync / Xapian's, whole process", [s / x for s, x in zip(sync, xsync)], "%.2f")
    line("ratio time, sync / Xapian's, less start-up", [s / x for s, x in zip(sless, xsless)], "%.2f")
    scpu = [max(cpu(r["sync"]) - cpu(r["sync_startup"]), 1e-3) for r in rs]
    xscpu = [max(cpu(r["xapian_sync"]) - cpu(r["xapian_sync_startup"]), 1e-3) for r in rs]
    line("Xapian replace_document cpu, less start-up: s", xscpu, "%.3f")
    line("ratio cpu, sync / Xapian's, less start-up", [s / x for s, x in zip(scpu, xscpu)], "%.2f")


def sizes_report(fixed, rounds):
    rates = collections.defaultdict(list)
    for group in sorted(rounds):
        docs, mb = fixed[group]["docs"], fixed[group]["mb"]
        rs = list(rounds[group].values())
        name = "%d KB" % (group // 1024) if group < 1048576 else "%d MB" % (group // 1048576)
        less = [max(r["index"][0] - r["startup"][0], 1e-3) for r in rs]
        fts = [r["fts"][0] for r in rs]
        print("%s documents: %d, %.1f MB; %d rounds (min / median / max)" % (name, docs, mb, len(rs)))
        line("drserver index, less start-up: MB/s", [mb / t for t in less], "%.2f")
        line("drserver start-up (index of an empty table): s", [r["startup"][0] for r in rs], "%.3f")
        line("drserver index cpu, whole process: s", [r["index"][1] + r["index"][2] for r in rs], "%.2f")
        line("FTS5 build: MB/s", [mb / t for t in fts], "%.2f")
        line("FTS5 build cpu: s", [r["fts"][1] for r in rs], "%.2f")
        line("ratio MB/s drserver / FTS5", [f / t for f, t in zip(fts, less)], "%.2f", "  (target >= 0.8)")
        line("ratio cpu drserver / FTS5, less start-up",
             [max(cpu(r["index"]) - cpu(r["startup"]), 1e-3) / max(cpu(r["fts"]), 1e-3) for r in rs], "%.2f")
        for rnd, r in rounds[group].items():
            rates[rnd].append((group, mb / max(r["index"][0] - r["startup"][0], 1e-3)))
    per_round = []
    for rnd in rates:
        by_size = sorted(rates[rnd])
        per_round.append(by_size[-1][1] / by_size[0][1])
    print("drserver MB/s at the largest size / at the smallest: %s  (target >= 0.5)" % spread(per_round, "%.2f"))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("rows", "sizes"):
        sys.exit(__doc__)
    fixed, rounds = load(sys.argv[2])
    (rows_report if sys.argv[1] == "rows" else sizes_report)(fixed, rounds)


if __name__ == "__main__":
    main()
