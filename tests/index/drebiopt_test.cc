// The index optimizer on a real database, below the engine: an indexer of
// a policy of SCOTT over an index table the test fills row by row with
// lists of chosen documents and exact byte sizes, then drebiopt in one mode
// with the dead ids given, and the rows read back through a second session
// (which sees only what was committed).  What the fetches did is read from
// the session's SQL trace; the progress texts from the handle's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "index/drebc.h"
#include "index/drebi.h"
#include "index/drebiopt_internal.h"
#include "indexer_fixture.h"
#include "kernel/drd.h"
#include "kernel/dreull.h"
#include "kernel/drue.h"
#include "platform/db/call/fault.h"
#include "platform/nls/lang.h"
#include "support/drd_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/sql_trace.h"

namespace {

// A row as the test writes it: `docs` documents from `base` on, each with
// one occurrence at position 1, the last with a second one at position 2
// when `extra`.
struct Put {
  std::string word;
  std::uint32_t base;
  std::uint32_t docs;
  bool extra = false;
};

// A stored row, decoded: its documents.
struct Got {
  std::string word;
  std::uint32_t first;
  std::uint32_t size;
  std::vector<std::uint32_t> docs;
  bool operator==(const Got&) const = default;
};

class OptimizeTest : public indexertest::IndexerTest {
 protected:
  OptimizeTest() : IndexerTest(0) {}

  // A policy of SCOTT whose engine preference holds `attrs`; its indexer
  // bound and its index table made.
  void bind(const std::vector<indexertest::Attr>& attrs = {}) {
    ASSERT_NE(bindindexer(101, 100, attrs), nullptr);
    ASSERT_EQ(drebicrt(ix_), 0) << stack_text();
  }

  static std::string table(char number = '1') { return std::string("DR_00101_I1T") + number; }

  // Writes the rows, one insert each, and commits.
  void put(const std::vector<Put>& rows) {
    vci::CursorArea c;
    ASSERT_EQ(VOPEN(&c, kh_->connection), 0);
    ASSERT_EQ(VPARSE(&c, ("insert into " + table() + " values (:w, :f, :s, :i)").c_str()), 0);
    for (const Put& p : rows) {
      std::vector<std::uint8_t> bytes;
      ASSERT_NO_FATAL_FAILURE(list(p, &bytes));
      char word[65] = {};
      std::snprintf(word, sizeof word, "%s", p.word.c_str());
      std::uint32_t first = p.base;
      auto size = static_cast<std::uint32_t>(bytes.size());
      ASSERT_EQ(VBNDRV(&c, ":w", -1, word, sizeof word, vci::kExtString), 0);
      ASSERT_EQ(VBNDRV(&c, ":f", -1, &first, 4, vci::kExtUnsigned), 0);
      ASSERT_EQ(VBNDRV(&c, ":s", -1, &size, 4, vci::kExtUnsigned), 0);
      ASSERT_EQ(VBNDRV(&c, ":i", -1, bytes.data(), static_cast<std::int32_t>(size), vci::kExtLongRaw), 0);
      ASSERT_EQ(VEXN(&c, 1, 0), 0) << p.word;
    }
    VCLOSE(&c);
    ASSERT_EQ(vcicommit(kh_->connection), 0);
  }

  // The stored bytes of a row.
  void list(const Put& p, std::vector<std::uint8_t>* out) {
    DrebcWriter w;
    drebcsetup(&w);
    for (std::uint32_t i = 0; i < p.docs; ++i) {
      DrebcEntry e{p.base + i, 1, nullptr, nullptr};
      ASSERT_EQ(drebcput(kh_, lm_, &w, 0, &e, nullptr), 0);
    }
    if (p.extra) {
      DrebcEntry e{p.base + p.docs - 1, 2, nullptr, nullptr};
      ASSERT_EQ(drebcput(kh_, lm_, &w, 0, &e, nullptr), 0);
    }
    ASSERT_EQ(drebcend(kh_, lm_, &w), 0);
    out->resize(w.length);
    std::uint32_t length = 0;
    std::uint32_t first = 0;
    ASSERT_EQ(drebcflat(kh_, lm_, &w, 0, std::span<std::uint8_t>(out->data(), out->size()), &length, &first), 0);
    out->resize(length);
  }

  // A row of `word` from document `base` on, exactly `bytes` bytes long:
  // each document takes 2 bytes, the first one as many as its delta
  // needs, a second occurrence one more.
  static Put sized(const std::string& word, std::uint32_t base, std::uint32_t bytes) {
    std::uint32_t digits = 0;
    for (std::uint32_t v = base; v != 0; v >>= 4) ++digits;
    const std::uint32_t head = (digits + 1) / 2;  // the first document's delta beyond one nibble, rounded
    return Put{word, base, (bytes - head) / 2, (bytes - head) % 2 == 1};
  }

  // Every row of table `number`, in key order, decoded.
  std::vector<Got> rows(char number = '1') {
    std::vector<Got> out;
    vci::CursorArea c;
    char word[80];
    std::uint32_t first = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> info(300000);
    std::uint16_t infolen = 0;
    const std::string sql =
        "select word_text, first_doc, doclsize, word_info from " + table(number) + " order by word_text, first_doc";
    EXPECT_EQ(VOPEN(&c, &lda_), 0);
    EXPECT_EQ(VPARSE(&c, sql.c_str()), 0);
    VDEFIN(&c, 1, word, sizeof word, 5);
    VDEFIN(&c, 2, &first, 4, 68);
    VDEFIN(&c, 3, &size, 4, 68);
    VDEFIN(&c, 4, info.data(), static_cast<std::int32_t>(info.size()), 24, -1, nullptr, nullptr, -1, -1, &infolen);
    EXPECT_EQ(VEXN(&c, 1, 0), 0) << sql;
    while (VFETCH(&c) == 0) {
      std::vector<std::uint8_t> whole(size);
      std::uint32_t got = 0;
      if (size > 0) VFLNG(&c, 4, whole.data(), static_cast<std::int32_t>(size), 24, &got, 0);
      Got g{word, first, size, {}};
      DrebcReader rd;
      std::uint32_t doc = 0;
      if (drebcopen(kh_, &rd, whole.data(), got) == 0)
        while (drebcskip(&rd, 0, &doc, 0) == 0) g.docs.push_back(doc);
      out.push_back(g);
    }
    VCLOSE(&c);
    vcicommit(&lda_);
    return out;
  }

  // Rows of `word`: (first_doc, documents) in key order.
  std::vector<Got> of(const std::vector<Got>& all, const std::string& word) {
    std::vector<Got> out;
    for (const Got& g : all)
      if (g.word == word) out.push_back(g);
    return out;
  }

  static std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t count) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = 0; i < count; ++i) v.push_back(from + i);
    return v;
  }

  // One optimization as the engine runs it: the alternate table made
  // before and its unique index after in the two-table modes.
  int optimize(int mode, std::vector<std::uint32_t> dead = {}, std::int32_t threshold = 50, std::int32_t servers = 1,
               std::int32_t server = 1) {
    const bool two = mode == 3 || mode == 4;
    if (two) {
      drebialt(ix_, true);
      EXPECT_EQ(drebicrt(ix_), 0) << stack_text();
    }
    const int rc = ix_->ops.optimize(ix_, lm_, servers, server, dead.empty() ? nullptr : dead.data(),
                                     static_cast<std::int32_t>(dead.size()), mode, threshold);
    if (two) {
      if (rc == 0) {
        EXPECT_EQ(drebicix(ix_), 0) << stack_text();
      }
      drebialt(ix_, false);
    }
    return rc;
  }

  // The table emptied, then four words (ASH, BIRCH, CEDAR, DOVE), each
  // with a row of documents 1 to 3 and one of 10 to 12.
  void puttrees() {
    ASSERT_EQ(exec(kh_->connection, "delete from " + table()), 0);
    std::vector<Put> words;
    for (const char* w : {"ASH", "BIRCH", "CEDAR", "DOVE"}) {
      words.push_back(Put{w, 1, 3});
      words.push_back(Put{w, 10, 3});
    }
    put(words);
  }

  void trace_on() { ASSERT_EQ(exec(kh_->connection, "alter session set sql_trace = true"), 0); }

  // For each cursor that parsed a statement whose text contains `needle`:
  // the rows of its first fetch, in order of the parses.
  std::vector<unsigned> first_fetches(const std::string& needle) {
    std::istringstream in(support::read_file(support::sql_trace_path(dir_, kh_->connection)));
    std::map<unsigned, std::string> text;
    std::map<unsigned, bool> fetched;
    std::vector<unsigned> out;
    std::string line;
    unsigned parsed = 0;
    bool intext = false;
    while (std::getline(in, line)) {
      if (intext && line.rfind("  ", 0) == 0) {
        text[parsed] += line.substr(2) + "\n";
        continue;
      }
      intext = false;
      std::istringstream ss(line);
      std::string date, time, call, cursor, rc, rows;
      if (!(ss >> date >> time >> call >> cursor >> rc >> rows) || cursor.size() < 2 || cursor[0] != '#') continue;
      const auto id = static_cast<unsigned>(std::stoul(cursor.substr(1)));
      if (call == "PARSE") {
        parsed = id;
        text[id].clear();
        fetched[id] = false;
        intext = true;
      } else if (call == "FETCH" && !fetched[id] && text[id].find(needle) != std::string::npos) {
        fetched[id] = true;
        out.push_back(static_cast<unsigned>(std::stoul(rows.substr(5))));
      }
    }
    return out;
  }

  int top() {
    std::vector<int> s = stack();
    return s.empty() ? 0 : s.back();
  }
};

TEST_F(OptimizeTest, SizedRowsHaveTheirExactLength) {
  bind();
  for (std::uint32_t bytes : {100u, 20000u, 20001u, 32768u, 31000u}) {
    std::vector<std::uint8_t> b;
    ASSERT_NO_FATAL_FAILURE(list(sized("W", 100000, bytes), &b));
    EXPECT_EQ(b.size(), bytes);
  }
}

// ---- the copy of a stored list ---------------------------------------------

// The optimizer copies the kept documents of a stored list as their stored
// nibbles, each run after a delta of its own: the list it makes equals, byte
// for byte, the list the writer makes of the kept occurrences, in both
// schemes, with attached values, after documents the writer already holds
// (either nibble alignment) and across the writer's pieces.
TEST_F(OptimizeTest, ACopiedListEqualsTheListWrittenAnew) {
  bind();
  struct Occ {
    std::uint32_t doc;
    std::uint32_t pos;
    std::vector<std::uint16_t> l1;
    std::vector<std::uint16_t> l2;
  };
  auto write = [&](int scheme, const std::vector<Occ>& occs, std::vector<std::uint8_t>* out) {
    DrebcWriter w;
    drebcsetup(&w);
    for (const Occ& o : occs) {
      DrebcAttached a1{};
      DrebcAttached a2{};
      a1.count = static_cast<std::int32_t>(o.l1.size());
      std::copy(o.l1.begin(), o.l1.end(), a1.values);
      a2.count = static_cast<std::int32_t>(o.l2.size());
      std::copy(o.l2.begin(), o.l2.end(), a2.values);
      DrebcEntry e{o.doc, o.pos, &a1, &a2};
      ASSERT_EQ(drebcput(kh_, lm_, &w, scheme, &e, nullptr), 0) << stack_text();
    }
    ASSERT_EQ(drebcend(kh_, lm_, &w), 0);
    out->assign(w.length, 0);
    std::uint32_t length = 0;
    std::uint32_t first = 0;
    ASSERT_EQ(drebcflat(kh_, lm_, &w, scheme, std::span<std::uint8_t>(out->data(), out->size()), &length, &first), 0);
    out->resize(length);
  };
  // Documents with deltas of 1 to 8 nibbles, 1 to 3 occurrences, positions
  // of 1 to 4 nibbles, and attached values on some.
  std::vector<Occ> source;
  const std::uint32_t docs[] = {5, 6, 7, 23, 300, 301, 70000, 70001, 70002, 1000000, 300000000};
  for (std::uint32_t i = 0; i < std::size(docs); ++i) {
    for (std::uint32_t k = 0; k <= i % 3; ++k) {
      Occ o{docs[i], 1 + k * (i * 37 % 500 + 1), {}, {}};
      if (i % 4 == 1) o.l1 = {3, 200};
      if (i % 4 == 2) o.l2 = {7};
      source.push_back(o);
    }
  }
  // A long list: many pieces.
  std::vector<Occ> longsource;
  for (std::uint32_t d = 4; d < 9000; d += 3) longsource.push_back(Occ{d, d % 40 + 1, {}, {}});
  struct Case {
    const char* name;
    const std::vector<Occ>* list;
    std::vector<std::uint32_t> dead;
    std::uint32_t from;
    std::vector<Occ> before;  // occurrences the writer holds first
  };
  std::vector<std::uint32_t> everyseventh;
  for (std::uint32_t d = 4; d < 9000; d += 21) everyseventh.push_back(d);
  const Case cases[] = {
      {"whole", &source, {}, 0, {}},
      {"first dead", &source, {5}, 0, {}},
      {"middle run dead", &source, {23, 300, 301}, 0, {}},
      {"last dead", &source, {300000000}, 0, {}},
      {"every other dead", &source, {5, 7, 300, 70000, 70002, 300000000}, 0, {}},
      {"dead ids between documents", &source, {1, 8, 22, 302, 69999, 999999}, 0, {}},
      {"all dead", &source, {5, 6, 7, 23, 300, 301, 70000, 70001, 70002, 1000000, 300000000}, 0, {}},
      {"from a document on", &source, {70001}, 301, {}},
      {"after one occurrence", &source, {6}, 0, {{2, 9, {}, {}}}},
      {"after two occurrences", &source, {}, 0, {{1, 1, {}, {}}, {2, 300, {}, {}}}},
      {"after attached values", &source, {7}, 0, {{3, 17, {1}, {}}}},
      {"long list", &longsource, everyseventh, 0, {}},
      {"long list after a document", &longsource, {}, 0, {{2, 1, {}, {}}}},
      {"long list after two documents", &longsource, everyseventh, 0, {{1, 1, {}, {}}, {3, 300, {}, {}}}},
  };
  for (int scheme : {0, 1}) {
    ix_->scheme = scheme;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", scheme " + std::to_string(scheme));
      const std::vector<Occ>& srclist = *c.list;
      std::vector<std::uint8_t> stored;
      ASSERT_NO_FATAL_FAILURE(write(scheme, srclist, &stored));
      std::vector<Occ> want = c.before;
      std::int32_t kept = 0;
      std::int32_t removed = 0;
      std::uint32_t last = 0;
      std::uint32_t prev = 0;
      for (const Occ& o : srclist) {
        if (o.doc < c.from) continue;
        const bool dead = std::binary_search(c.dead.begin(), c.dead.end(), o.doc);
        if (o.doc != prev) ++(dead ? removed : kept);
        prev = o.doc;
        last = o.doc;
        if (!dead) want.push_back(o);
      }
      std::vector<std::uint8_t> expected;
      if (!want.empty()) {
        ASSERT_NO_FATAL_FAILURE(write(scheme, want, &expected));
      }

      DrebcWriter w;
      drebcsetup(&w);
      for (const Occ& o : c.before) {
        DrebcAttached a1{static_cast<std::int32_t>(o.l1.size()), {}};
        std::copy(o.l1.begin(), o.l1.end(), a1.values);
        DrebcEntry e{o.doc, o.pos, &a1, nullptr};
        ASSERT_EQ(drebcput(kh_, lm_, &w, scheme, &e, nullptr), 0);
      }
      std::int32_t di = 0;
      std::uint32_t gotlast = 0;
      std::int32_t gotkept = 0;
      std::int32_t gotremoved = 0;
      ASSERT_EQ(drebicopy(ix_, lm_, &w, stored.data(), static_cast<std::uint32_t>(stored.size()), c.from, c.dead.data(),
                          static_cast<std::int32_t>(c.dead.size()), &di, &gotlast, &gotkept, &gotremoved),
                0)
          << stack_text();
      EXPECT_EQ(gotkept, kept);
      EXPECT_EQ(gotremoved, removed);
      EXPECT_EQ(gotlast, last);
      ASSERT_EQ(drebcend(kh_, lm_, &w), 0);
      if (want.empty()) {
        EXPECT_LT(2 * static_cast<std::int64_t>(w.length) - w.free, 2) << "an empty list";
        continue;
      }
      std::vector<std::uint8_t> got(w.length);
      std::uint32_t length = 0;
      std::uint32_t first = 0;
      ASSERT_EQ(drebcflat(kh_, lm_, &w, scheme, std::span<std::uint8_t>(got.data(), got.size()), &length, &first), 0);
      got.resize(length);
      EXPECT_EQ(got, expected);
    }
  }
}

// A corrupt stored list stops the copy and the check for dead ids with
// 50600, never read past its stored bytes: no end selector, cut inside an
// item, or a position where a document must start.
TEST_F(OptimizeTest, ACorruptListStopsTheCopy) {
  bind();
  const std::vector<std::vector<std::uint8_t>> lists = {
      {0x51, 0x18},        // doc 5, pos 1, no end selector
      {0x53, 0x00},        // a document delta of 3 nibbles cut after 2
      {0x18, 0x00},        // a position first
      {0x51, 0x18, 0x0B},  // doc 5, pos 1, then a position item of 8 nibbles cut short
  };
  std::uint32_t dead[] = {5};
  for (const auto& bytes : lists) {
    for (std::int32_t ndead : {0, 1}) {
      DrebcWriter w;
      drebcsetup(&w);
      std::int32_t di = 0;
      std::uint32_t last = 0;
      std::int32_t kept = 0;
      std::int32_t removed = 0;
      drueclear(kh_);
      EXPECT_EQ(drebicopy(ix_, lm_, &w, bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0, dead, ndead, &di,
                          &last, &kept, &removed),
                1);
      EXPECT_TRUE(druefind(kh_, kDrgInternal));
      bool any = false;
      drueclear(kh_);
      EXPECT_EQ(drebianydead(ix_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), dead, 1, &any), 1);
      EXPECT_TRUE(druefind(kh_, kDrgInternal));
    }
  }
}

// The walk over the dead ids finds, from a position on, the first id at or
// past a document, whether it lies next or far on.
TEST_F(OptimizeTest, TheDeadIdWalkFindsTheFirstIdAtOrPastADocument) {
  std::vector<std::uint32_t> dead;
  for (std::uint32_t d = 3; d < 3000; d += 10) dead.push_back(d);
  const auto n = static_cast<std::int32_t>(dead.size());
  for (std::int32_t at : {0, 1, 7, 150, n - 2, n - 1, n}) {
    for (std::uint32_t doc : {0u, 3u, 4u, 13u, 74u, 75u, 1502u, 1503u, 2993u, 2994u, 5000u}) {
      const std::int32_t want =
          at >= n ? n : static_cast<std::int32_t>(std::lower_bound(dead.begin() + at, dead.end(), doc) - dead.begin());
      EXPECT_EQ(drebiseek(dead.data(), n, at, doc), want) << "at " << at << " doc " << doc;
    }
  }
  EXPECT_EQ(drebiseek(nullptr, 0, 0, 5), 0);
}

// ---- the dispatch ------------------------------------------------------------

// Garbage collection fetches 23 rows of up to 65535 bytes at the defaults,
// its variant 2 (no lists) 500; ZYN_O1_OPT chooses the variant by its first
// character.
TEST_F(OptimizeTest, TheVariantAndItsFetchCountFollowZynO1Opt) {
  bind();
  std::vector<Put> words;
  for (int i = 0; i < 520; ++i) words.push_back(Put{"W" + std::to_string(1000 + i), 1, 1});
  put(words);
  struct Case {
    const char* value;  // ZYN_O1_OPT; null: not set
    const char* marks;  // a text only the variant's statement holds
    unsigned fetch;     // rows of its first fetch
  };
  const Case cases[] = {
      {nullptr, "inner", 23},
      {"0", "inner", 23},
      {"1", ":max_first_doc\n ORDER BY 1, 2\n", 23},
      {"2x", "ORDER BY 1, 2 desc", 500},
      {"3", "inner", 23},
      {"", "inner", 23},
  };
  std::vector<std::uint32_t> dead{1};
  trace_on();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    support::ScopedEnv env{"ZYN_O1_OPT"};
    if (c.value != nullptr) env.set(c.value);
    // Each run finds every row again: the rows are written anew.
    ASSERT_EQ(exec(kh_->connection, "delete from " + table()), 0);
    put(words);
    const std::size_t before = first_fetches("SELECT word_text, first_doc").size();
    const std::size_t marked = first_fetches(c.marks).size();
    ASSERT_EQ(optimize(1, dead), 0) << stack_text();
    const std::vector<unsigned> scans = first_fetches("SELECT word_text, first_doc");
    ASSERT_EQ(scans.size(), before + 1);
    EXPECT_EQ(scans.back(), c.fetch);
    EXPECT_EQ(first_fetches(c.marks).size(), marked + 1);  // the variant's own statement ran
    EXPECT_TRUE(rows().empty());
  }
}

// Modes 3 and 4 write 25 words a batch, 2 and 5 one; ZYN_TERM_BATCH sets
// it from 1 to 100 and is read from its first three characters.
TEST_F(OptimizeTest, TheBatchOfWordsFollowsZynTermBatch) {
  bind();
  std::vector<Put> words;
  for (int i = 0; i < 120; ++i) words.push_back(Put{"W" + std::to_string(1000 + i), 1, 1});
  put(words);
  struct Case {
    const char* value;
    std::vector<unsigned> inserts;  // rows of each insert into the alternate table
  };
  const std::vector<unsigned> fives{25, 25, 25, 25, 20};
  const Case cases[] = {
      {nullptr, fives},   {"0", fives},        {"101", fives},       {"abc", fives},
      {"100", {100, 20}}, {"1000", {100, 20}}, {"50", {50, 50, 20}},
  };
  trace_on();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    support::ScopedEnv env{"ZYN_TERM_BATCH"};
    if (c.value != nullptr) env.set(c.value);
    const std::string path = support::sql_trace_path(dir_, kh_->connection);
    const std::size_t before = support::exec_rows(path, "I1T2").size();
    ASSERT_EQ(optimize(3), 0) << stack_text();
    std::vector<unsigned> got = support::exec_rows(path, "I1T2");
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
    // The statements naming the alternate table: its creation, the
    // inserts, its index.
    std::vector<unsigned> inserts;
    for (unsigned n : got)
      if (n > 0) inserts.push_back(n);
    EXPECT_EQ(inserts, c.inserts);
    EXPECT_EQ(rows('2').size(), 120u);
  }
}

// The rows an optimization rewrites in place go to the table in batches,
// one array statement (and one commit) for many rows: without
// ZYN_TERM_BATCH a batch holds as many words as the write memory allows
// (all four here), with it that many words, in mode 1 as in modes 2 and 5.
// Each word has a row that keeps documents 1 and 3 and one whose
// documents all die.
TEST_F(OptimizeTest, RowsRewrittenInPlaceAreWrittenInBatchesOfWords) {
  bind();
  struct Case {
    int mode;
    const char* variant;            // ZYN_O1_OPT
    const char* batch;              // ZYN_TERM_BATCH
    std::vector<unsigned> deletes;  // rows of each delete
    std::vector<unsigned> updates;  // rows of each update
  };
  const std::vector<unsigned> one{1, 1, 1, 1};
  const Case cases[] = {
      {1, nullptr, nullptr, {4}, {4}}, {1, "1", nullptr, {4}, {4}},     {1, "2", nullptr, {4}, {4}},
      {1, nullptr, "1", one, one},     {1, "2", "3", {3, 1}, {3, 1}},   {2, nullptr, nullptr, {4}, {4}},
      {2, nullptr, "1", one, one},     {5, nullptr, nullptr, {4}, {4}}, {5, nullptr, "2", {2, 2}, {2, 2}},
  };
  const std::vector<std::uint32_t> dead{2, 10, 11, 12};
  trace_on();
  const std::string path = support::sql_trace_path(dir_, kh_->connection);
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " variant " + (c.variant ? c.variant : "unset") + " batch " +
                 (c.batch ? c.batch : "unset"));
    support::ScopedEnv variant{"ZYN_O1_OPT"};
    support::ScopedEnv batch{"ZYN_TERM_BATCH"};
    if (c.variant != nullptr) variant.set(c.variant);
    if (c.batch != nullptr) batch.set(c.batch);
    ASSERT_NO_FATAL_FAILURE(puttrees());
    const std::size_t deletes = support::exec_rows(path, "delete ").size();
    const std::size_t updates = support::exec_rows(path, "update ").size();
    ASSERT_EQ(optimize(c.mode, c.mode == 2 ? std::vector<std::uint32_t>{} : dead), 0) << stack_text();
    std::vector<unsigned> got = support::exec_rows(path, "delete ");
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(deletes));
    EXPECT_EQ(got, c.deletes);
    got = support::exec_rows(path, "update ");
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(updates));
    EXPECT_EQ(got, c.updates);
    const std::vector<std::uint32_t> docs =
        c.mode == 2 ? std::vector<std::uint32_t>{1, 2, 3, 10, 11, 12} : std::vector<std::uint32_t>{1, 3};
    const std::vector<Got> after = rows();
    ASSERT_EQ(after.size(), 4u);
    for (const Got& g : after) {
      EXPECT_EQ(g.first, 1u) << g.word;
      EXPECT_EQ(g.docs, docs) << g.word;
    }
  }
}

// Without ZYN_TERM_BATCH the batches an optimization writes commit
// together (here, with an entry array of 2, four batches in one commit at
// the end), with it each batch commits on its own; the rows come out the
// same either way.
TEST_F(OptimizeTest, BatchesCommitTogetherUnlessABatchSizeIsAsked) {
  bind({{"list_capacity", "2"}});
  struct Case {
    int mode;
    const char* batch;    // ZYN_TERM_BATCH
    std::size_t commits;  // commits during the optimization
  };
  const Case cases[] = {
      {1, nullptr, 1}, {1, "1", 4}, {2, nullptr, 1}, {2, "1", 4},
      {3, nullptr, 1}, {3, "1", 4}, {5, nullptr, 1}, {5, "1", 4},
  };
  const std::vector<std::uint32_t> dead{2, 10, 11, 12};
  trace_on();
  const std::string path = support::sql_trace_path(dir_, kh_->connection);
  auto commits = [&] {
    std::istringstream in(support::read_file(path));
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(" COMMIT #") != std::string::npos ? 1 : 0;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " batch " + (c.batch ? c.batch : "unset"));
    support::ScopedEnv batch{"ZYN_TERM_BATCH"};
    if (c.batch != nullptr) batch.set(c.batch);
    ASSERT_NO_FATAL_FAILURE(puttrees());
    const std::size_t before = commits();
    ASSERT_EQ(optimize(c.mode, c.mode == 2 || c.mode == 3 ? std::vector<std::uint32_t>{} : dead), 0) << stack_text();
    // The two-table modes' alternate table and its index are DDL, which
    // commits on its own: only the optimization's commits count.
    EXPECT_EQ(commits() - before, c.commits);
    const std::vector<Got> after = c.mode == 3 ? rows('2') : rows();
    ASSERT_EQ(after.size(), 4u);
    const std::vector<std::uint32_t> docs =
        c.mode == 2 || c.mode == 3 ? std::vector<std::uint32_t>{1, 2, 3, 10, 11, 12} : std::vector<std::uint32_t>{1, 3};
    for (const Got& g : after) EXPECT_EQ(g.docs, docs) << g.word;
  }
}

// A batch that fails takes back only itself: the batches written before
// it, not yet committed together, are kept as if each had committed; no
// word is left half rewritten.
TEST_F(OptimizeTest, AFailingBatchLeavesTheBatchesBeforeIt) {
  bind({{"list_capacity", "2"}});
  const std::vector<std::uint32_t> dead{2, 10, 11, 12};
  const std::vector<std::uint32_t> kept{1, 3};
  const std::vector<std::uint32_t> all{1, 2, 3};
  std::size_t partial = 0;  // failed runs that kept some words and not others
  for (int nth = 1; nth < 40; ++nth) {
    SCOPED_TRACE("8176 at execute " + std::to_string(nth));
    ASSERT_NO_FATAL_FAILURE(puttrees());
    vdb::fault_arm(vdb::FaultPoint::kExecute, nth, 8176);
    const int rc = optimize(1, dead);
    vdb::fault_clear();
    drueclear(kh_);
    const std::vector<Got> after = rows();
    std::size_t done = 0;  // words rewritten, from the first on
    bool untouched = false;
    for (const char* w : {"ASH", "BIRCH", "CEDAR", "DOVE"}) {
      std::vector<Got> mine;
      for (const Got& g : after)
        if (g.word == w) mine.push_back(g);
      if (mine.size() == 1 && mine[0].docs == kept) {
        EXPECT_FALSE(untouched) << w << " rewritten after a word left as it was";
        ++done;
        continue;
      }
      untouched = true;
      ASSERT_EQ(mine.size(), 2u) << w;  // both rows as put
      EXPECT_EQ(mine[0].docs, all) << w;
    }
    if (rc == 0) {
      EXPECT_EQ(done, 4u);
      break;
    }
    if (done > 0 && done < 4) ++partial;
  }
  EXPECT_GT(partial, 0u);
}

// Garbage collection with an entry array of 2 writes its batches between
// two rows of one word (and at a word's first row); fetches of 2 rows (4
// in variant 2) let 1555 come between them.  The scan then restarts after
// the batches written, and every variant ends with the index of the run
// without the fault: no row skipped, none rewritten twice.
TEST_F(OptimizeTest, GarbageCollectionRestartsAfterBatchesSplitWithinAWord) {
  bind({{"list_capacity", "2"}, {"fetch_memory", "400"}, {"gc_word_info", "100"}});
  std::vector<Put> words;
  for (const char* w : {"ASH", "BIRCH"})
    for (std::uint32_t base : {1u, 10u, 20u, 30u}) words.push_back(Put{w, base, 3});
  const std::vector<std::uint32_t> dead{2, 11, 20, 21, 22, 31};
  for (const char* variant : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("variant ") + variant);
    support::ScopedEnv env{"ZYN_O1_OPT"};
    env.set(variant);
    ASSERT_EQ(exec(kh_->connection, "delete from " + table()), 0);
    put(words);
    ASSERT_EQ(optimize(1, dead), 0) << stack_text();
    const std::vector<Got> clean = rows();
    ASSERT_EQ(clean.size(), 6u);
    bool fired = true;
    for (int nth = 1; nth < 60 && fired; ++nth) {
      SCOPED_TRACE("1555 at fetch " + std::to_string(nth));
      ASSERT_EQ(exec(kh_->connection, "delete from " + table()), 0);
      put(words);
      vdb::fault_arm(vdb::FaultPoint::kFetch, nth, 1555);
      const int rc = optimize(1, dead);
      for (int i = 0; i < nth && fired; ++i) fired = vdb::fault_take(vdb::FaultPoint::kFetch) == 0;
      vdb::fault_clear();
      ASSERT_EQ(rc, 0) << stack_text();
      EXPECT_EQ(rows(), clean);
    }
    EXPECT_FALSE(fired) << "the fault kept firing";
  }
}

// A server number above the server count is refused before any work; the
// dead ids must agree with their count.
TEST_F(OptimizeTest, ArgumentsThatDisagreeAreRefusedBeforeAnyWork) {
  bind();
  put({Put{"LAMP", 1, 3}, Put{"LAMP", 10, 3}});
  const std::vector<Got> before = rows();
  std::uint32_t one = 2;
  struct Case {
    const char* what;
    std::int32_t servers, server;
    const std::uint32_t* dead;
    std::int32_t ndead;
  };
  const Case cases[] = {
      {"server 3 of 2", 2, 3, nullptr, 0},
      {"ids without a count", 1, 1, &one, 0},
      {"a count without ids", 1, 1, nullptr, 1},
  };
  for (const Case& c : cases) {
    for (int mode : {1, 2, 5}) {
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
      drueclear(kh_);
      EXPECT_EQ(ix_->ops.optimize(ix_, lm_, c.servers, c.server, c.dead, c.ndead, mode, 50), 1);
      EXPECT_EQ(top(), kDrgInternal) << stack_text();
      EXPECT_EQ(rows().size(), before.size());
    }
  }
  drueclear(kh_);
}

// The progress texts of each mode, on the handle's output stream.
TEST_F(OptimizeTest, EachModePrintsItsProgress) {
  bind();
  struct Case {
    int mode;
    std::vector<std::uint32_t> dead;
    std::vector<std::string> says;  // in order
  };
  const Case cases[] = {
      {1,
       {11},
       {"(SID=1): Starting index optimization for Lazy Deletes...\n", "Garbage-collecting for one dead document 11.\n",
        "Rows read 1, deleted 0, updated 1.\n", "(SID=1): Ending index optimization...\n"}},
      {1,
       {2, 11, 12},
       {"Garbage-collecting 3 dead documents between 2 and 12.\n", "Rows read 2, deleted 0, updated 2.\n"}},
      {2,
       {},
       {"(SID=1): Starting index optimization for In-place Compaction...\n",
        "Terms compacted 1, rows used before = 2, rows used after = 1.\n", "(SID=1): Ending index optimization...\n"}},
      {3,
       {},
       {"(SID=1): Starting index optimization for 2-Table Compaction...\n",
        "(SID=1): Terms compacted 2, rows used before = 3, rows used after = 2.\n",
        "(SID=1): Ending index optimization...\n"}},
      {4,
       {},
       {"for 2-Table Lazy Deletes Compaction...\n",
        "(SID=1): Terms processed 2, rows used before = 3, rows used after = 2.\n"}},
      {5,
       {},
       {"for In-place Lazy Deletes Compaction...\n",
        "(SID=1): Terms processed 2, rows used before = 3, rows used after = 2.\n"}},
      {6, {}, {"(SID=1): Starting index optimization for Unnknown!...\n", "(SID=1): Ending index optimization...\n"}},
      {0, {}, {"(SID=1): Starting index optimization for Unnknown!...\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    ASSERT_EQ(exec(kh_->connection, "delete from " + table()), 0);
    put({Put{"LAMP", 1, 3}, Put{"LAMP", 10, 3}, Put{"TOWER", 20, 2}});
    const std::size_t from = log().size();
    ASSERT_EQ(optimize(c.mode, c.dead), 0) << stack_text();
    const std::string said = log().substr(from);
    std::size_t at = 0;
    for (const std::string& s : c.says) {
      const std::size_t found = said.find(s, at);
      EXPECT_NE(found, std::string::npos) << s << "in\n" << said;
      if (found != std::string::npos) at = found + s.size();
    }
    if (c.mode < 1 || c.mode > 5) {
      EXPECT_EQ(rows().size(), 3u);  // nothing done
    }
  }
}

// ---- garbage collection ------------------------------------------------------

// A row whose documents all died is deleted; one that lost some is updated
// with its first remaining document as first_doc; the others are not
// written.  Every variant alike.
TEST_F(OptimizeTest, CollectionDeletesUpdatesOrLeavesEachRow) {
  bind();
  for (const char* variant : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("variant ") + variant);
    support::ScopedEnv env{"ZYN_O1_OPT"};
    env.set(variant);
    ASSERT_EQ(exec(kh_->connection, "delete from " + table()), 0);
    // LAMP: 1-3 (its first document dead), 10-12 (all dead), 20-22 (none
    // dead); TOWER 5-7 loses 6; ZEBRA loses nothing.
    put({Put{"LAMP", 1, 3}, Put{"LAMP", 10, 3}, Put{"LAMP", 20, 3}, Put{"TOWER", 5, 3}, Put{"ZEBRA", 30, 2}});
    const std::size_t from = log().size();
    ASSERT_EQ(optimize(1, {1, 6, 10, 11, 12}), 0) << stack_text();
    const std::vector<Got> got = rows();
    const std::vector<Got> lamp = of(got, "LAMP");
    ASSERT_EQ(lamp.size(), 2u);
    EXPECT_EQ(lamp[0].first, 2u);
    EXPECT_EQ(lamp[0].docs, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(lamp[1].first, 20u);
    EXPECT_EQ(lamp[1].docs, range(20, 3));
    const std::vector<Got> tower = of(got, "TOWER");
    ASSERT_EQ(tower.size(), 1u);
    EXPECT_EQ(tower[0].first, 5u);
    EXPECT_EQ(tower[0].docs, (std::vector<std::uint32_t>{5, 7}));
    EXPECT_EQ(of(got, "ZEBRA").size(), 1u);
    EXPECT_NE(log().find("deleted 1, updated 2.\n", from), std::string::npos) << log().substr(from);
  }
}

// ---- compaction ----------------------------------------------------------------

// Mode 2 picks a word when it has several rows, its smallest and largest
// together are below 60000 bytes and its total / 60000 is at most
// floor(threshold% x rows); a threshold outside 1 to 99 is 50.
TEST_F(OptimizeTest, InPlaceCompactionPicksTheWordsWorthIt) {
  bind();
  struct Word {
    const char* word;
    std::vector<std::uint32_t> sizes;
    bool merged;  // at threshold 50
  };
  const Word words[] = {
      {"THREE20000", {20000, 20000, 20000}, true},   // 40000 < 60000, 60000 / 60000 = 1 <= floor(1.5)
      {"THREE20001", {20001, 20001, 20001}, false},  // 60003 / 60000 is above 1
      {"THREE25000", {25000, 25000, 25000}, false},  // 1.25 > floor(1.5); picked at 120
      {"TWO31000", {31000, 30000}, false},           // 61000 is not below 60000
      {"SINGLE", {100}, false},                      // never
      {"SMALL", {10, 10}, true},
  };
  for (std::int32_t threshold : {50, 0, 120, -5}) {
    SCOPED_TRACE("threshold " + std::to_string(threshold));
    ASSERT_EQ(exec(kh_->connection, "delete from " + table()), 0);
    std::vector<Put> all;
    for (const Word& w : words)
      for (std::size_t i = 0; i < w.sizes.size(); ++i)
        all.push_back(sized(w.word, static_cast<std::uint32_t>(100000 * (i + 1)), w.sizes[i]));
    put(all);
    ASSERT_EQ(optimize(2, {}, threshold), 0) << stack_text();
    const std::vector<Got> got = rows();
    for (const Word& w : words) {
      SCOPED_TRACE(w.word);
      const std::vector<Got> rs = of(got, w.word);
      std::vector<std::uint32_t> docs;
      for (const Got& g : rs) docs.insert(docs.end(), g.docs.begin(), g.docs.end());
      std::vector<std::uint32_t> want;
      for (std::size_t i = 0; i < w.sizes.size(); ++i) {
        const Put p = sized(w.word, static_cast<std::uint32_t>(100000 * (i + 1)), w.sizes[i]);
        const std::vector<std::uint32_t> r = range(p.base, p.docs);
        want.insert(want.end(), r.begin(), r.end());
      }
      EXPECT_EQ(rs.size(), w.merged ? 1u : w.sizes.size());
      EXPECT_EQ(docs, want);
      if (w.merged && !rs.empty()) {
        EXPECT_EQ(rs[0].first, 100000u);
      }
    }
  }
}

// In-place compaction with the dead ids dropped (mode 5) writes only the
// words it changes: a word whose every row stays a group of its own and
// loses no document keeps its rows unwritten, whether one row or two too
// long to merge.
TEST_F(OptimizeTest, InPlaceCompactionWritesOnlyTheWordsItChanges) {
  bind();
  const Put dove1 = sized("DOVE", 100000, 40000);
  const Put dove2 = sized("DOVE", 200000, 40000);
  put({Put{"ASH", 20, 3}, Put{"BIRCH", 1, 3}, Put{"CEDAR", 30, 3}, Put{"CEDAR", 40, 3}, dove1, dove2});
  trace_on();
  const std::string path = support::sql_trace_path(dir_, kh_->connection);
  ASSERT_EQ(optimize(5, {2}), 0) << stack_text();
  auto total = [](const std::vector<unsigned>& v) {
    unsigned n = 0;
    for (unsigned x : v) n += x;
    return n;
  };
  EXPECT_EQ(total(support::exec_rows(path, "update ")), 2u) << "BIRCH lost a document, CEDAR merged";
  EXPECT_EQ(total(support::exec_rows(path, "delete ")), 1u) << "CEDAR's second row";
  const std::vector<Got> after = rows();
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> got;
  for (const Got& g : after) got.emplace_back(g.word, g.docs);
  const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> want = {
      {"ASH", {20, 21, 22}},
      {"BIRCH", {1, 3}},
      {"CEDAR", {30, 31, 32, 40, 41, 42}},
      {"DOVE", range(dove1.base, dove1.docs)},
      {"DOVE", range(dove2.base, dove2.docs)},
  };
  EXPECT_EQ(got, want);
}

// With A6 = 65535 two rows of 32768 bytes make one group (32768 + 32767);
// a further row starts the next.  Mode 5 puts group 1 in the first row,
// group 2 in the second and deletes the third; modes 3 and 4 write one row
// per group, and mode 4 none for a group whose documents all died, whose
// row mode 5 deletes: "rows used after" counts the rows left in each mode.
TEST_F(OptimizeTest, GroupsOfUpTo65535BytesBecomeOneRowEach) {
  bind();
  const Put a = sized("BIG", 100000, 32768);
  const Put b = sized("BIG", 200000, 32768);
  const Put c{"BIG", 300000, 40};
  std::vector<std::uint32_t> group1 = range(a.base, a.docs);
  const std::vector<std::uint32_t> second = range(b.base, b.docs);
  group1.insert(group1.end(), second.begin(), second.end());
  const std::vector<std::uint32_t> group2 = range(c.base, c.docs);
  struct Case {
    int mode;
    std::vector<std::uint32_t> dead;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> want;  // (first_doc, documents)
    const char* says;
  };
  const Case cases[] = {
      {5, {}, {{100000, group1}, {300000, group2}}, "Terms processed 2, rows used before = 4, rows used after = 3."},
      {3, {}, {{100000, group1}, {300000, group2}}, "Terms compacted 2, rows used before = 4, rows used after = 3."},
      {4, {}, {{100000, group1}, {300000, group2}}, "Terms processed 2, rows used before = 4, rows used after = 3."},
      {4, range(300000, 40), {{100000, group1}}, "Terms processed 2, rows used before = 4, rows used after = 2."},
      {5, range(300000, 40), {{100000, group1}}, "Terms processed 2, rows used before = 4, rows used after = 2."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + " dead " + std::to_string(k.dead.size()));
    ASSERT_EQ(exec(kh_->connection, "delete from " + table()), 0);
    put({a, b, c, Put{"LAMP", 5, 2}});
    const std::size_t from = log().size();
    ASSERT_EQ(optimize(k.mode, k.dead), 0) << stack_text();
    EXPECT_NE(log().find(k.says, from), std::string::npos) << log().substr(from);
    const std::vector<Got> big = of(rows(k.mode == 3 || k.mode == 4 ? '2' : '1'), "BIG");
    ASSERT_EQ(big.size(), k.want.size());
    for (std::size_t i = 0; i < big.size(); ++i) {
      EXPECT_EQ(big[i].first, k.want[i].first);
      EXPECT_EQ(big[i].docs, k.want[i].second);
    }
  }
}

// Mode 5 puts group k into the word's k-th row, so a row may take the
// first_doc of the next row: rows A and B (32768 bytes each) make group 1,
// C (40000) group 2 alone, D (40000) and E group 3.  Row B takes C's
// first_doc and C takes D's: C must move before B does (updates by
// descending first_doc), or B's update would find two rows of that key.
// Garbage collection's variant 2 hands the rows over in descending order
// instead; each row keeps its own first_doc or its first remaining one.
TEST_F(OptimizeTest, RowsThatTakeTheNextRowsFirstDocMoveInOrder) {
  bind();
  const Put a = sized("BIG", 100000, 32768);
  const Put b = sized("BIG", 200000, 32768);
  const Put c = sized("BIG", 300000, 40000);
  const Put d = sized("BIG", 400000, 40000);
  const Put e{"BIG", 500000, 40};
  auto docs = [](std::initializer_list<Put> ps) {
    std::vector<std::uint32_t> v;
    for (const Put& p : ps) {
      const std::vector<std::uint32_t> r = range(p.base, p.docs);
      v.insert(v.end(), r.begin(), r.end());
    }
    return v;
  };
  auto without = [](std::vector<std::uint32_t> v, std::uint32_t doc) {
    v.erase(std::remove(v.begin(), v.end(), doc), v.end());
    return v;
  };
  struct Case {
    int mode;
    const char* variant;  // ZYN_O1_OPT
    std::vector<std::uint32_t> dead;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> want;  // (first_doc, documents)
  };
  const Case cases[] = {
      {5, "0", {}, {{100000, docs({a, b})}, {300000, docs({c})}, {400000, docs({d, e})}}},
      {5, "0", {300000}, {{100000, docs({a, b})}, {300001, without(docs({c}), 300000)}, {400000, docs({d, e})}}},
      {1,
       "2",
       {200000, 400000},
       {{100000, docs({a})},
        {200001, without(docs({b}), 200000)},
        {300000, docs({c})},
        {400001, without(docs({d}), 400000)},
        {500000, docs({e})}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + " variant " + k.variant + " dead " + std::to_string(k.dead.size()));
    support::ScopedEnv variant{"ZYN_O1_OPT"};
    variant.set(k.variant);
    ASSERT_EQ(exec(kh_->connection, "delete from " + table()), 0);
    put({a, b, c, d, e, Put{"LAMP", 5, 2}});
    ASSERT_EQ(optimize(k.mode, k.dead), 0) << stack_text();
    const std::vector<Got> big = of(rows(), "BIG");
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> got;
    for (const Got& g : big) got.emplace_back(g.first, g.docs);
    EXPECT_EQ(got, k.want);
  }
}

}  // namespace
