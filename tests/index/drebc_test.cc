// Tests of the posting-list codec: the stored bytes of known lists, the
// selector chosen for each value size, the limits of attached values, lists
// split over list-manager pieces of every size, random round trips through
// all four readers in both schemes, and lists cut short or corrupt.
//
// Expected bytes of random lists come from a small independent encoder in
// this file that lays the nibbles out one by one from the written tables.
#include "index/drebc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/dreul.h"
#include "kernel/drue.h"
#include "platform/core/heap.h"
#include "support/kernel_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One occurrence as the tests describe it.
struct Posting {
  std::uint32_t doc;
  std::uint32_t pos;
  std::vector<std::uint16_t> l1;
  std::vector<std::uint16_t> l2;
};

// ---------------------------------------------------------------------------
// The independent encoder.

// Data nibbles of each selector, [scheme][selector].
constexpr int kN[2][16] = {{0, 1, 2, 3, 4, 5, 6, 8, 1, 2, 3, 8, 1, 2, 1, 2},
                           {0, 1, 2, 3, 4, 8, 1, 2, 3, 8, 1, 2, 3, 1, 2, 3}};
// Selector by [scheme][class - 1][hex digits - 1]; 0 = no selector.
constexpr int kPick[2][4][8] = {{{1, 2, 3, 4, 5, 6, 7, 7}, {8, 9, 10, 11, 11, 11, 11, 11}, {12, 13}, {14, 15}},
                                {{1, 2, 3, 4, 5, 5, 5, 5}, {6, 7, 8, 9, 9, 9, 9, 9}, {10, 11, 12}, {13, 14, 15}}};

int hex_digits(std::uint32_t v) {
  int k = 1;
  while (v > 15) {
    v >>= 4;
    ++k;
  }
  return k;
}

Bytes reference(const std::vector<Posting>& ps, int scheme) {
  std::vector<int> nib;
  auto item = [&](int cls, std::uint32_t v) {
    int s = kPick[scheme][cls - 1][hex_digits(v) - 1];
    nib.push_back(s);
    for (int i = 0; i < kN[scheme][s]; ++i) nib.push_back(static_cast<int>((v >> (4 * i)) & 0xF));
  };
  std::uint32_t doc = 0;
  std::uint32_t pos = 0;
  for (const Posting& p : ps) {
    if (p.doc != doc) {
      item(1, p.doc - doc);
      doc = p.doc;
      pos = 0;
    }
    item(2, p.pos - pos);
    pos = p.pos;
    for (auto v : p.l1) item(3, v);
    for (auto v : p.l2) item(4, v);
  }
  nib.push_back(0);
  Bytes out((nib.size() + 1) / 2, 0);
  for (std::size_t i = 0; i < nib.size(); ++i) {
    out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | (nib[i] << (4 * (i & 1))));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Fixture: a kernel handle and light-weight list managers.

DrebcAttached attached(const std::vector<std::uint16_t>& v) {
  DrebcAttached a{};
  a.count = static_cast<std::int32_t>(v.size());
  for (std::size_t i = 0; i < v.size() && i < kDrebcAttachedMax; ++i) a.values[i] = v[i];
  return a;
}

class DrebcTest : public support::KernelTest {
 protected:
  void TearDown() override {
    for (DreulManager* m : managers_) m->methods.free(m);
    support::KernelTest::TearDown();
  }

  // A light-weight list manager whose lists start with pieces of `first`
  // bytes (4 gives a first piece with no room, 5 one byte).
  DreulManager* manager(std::uint16_t first = 16) {
    DreulSettings s{kDreulLight, first};
    DreulManager* m = nullptr;
    EXPECT_EQ(dreulcreate(kh_, kh_->session_heap, &s, &m), 0);
    managers_.push_back(m);
    return m;
  }

  // Writes the postings with `lm` (through drebcputword, the indexing
  // loop's inline form, when `word`), ends the list and flattens it.
  Bytes encode(DreulManager* lm, const std::vector<Posting>& ps, int scheme, std::uint32_t* firstdoc = nullptr,
               bool word = false) {
    DrebcWriter w;
    drebcsetup(&w);
    for (const Posting& p : ps) {
      DrebcAttached a1 = attached(p.l1);
      DrebcAttached a2 = attached(p.l2);
      DrebcEntry e{p.doc, p.pos, p.l1.empty() ? nullptr : &a1, p.l2.empty() ? nullptr : &a2};
      if (word)
        EXPECT_EQ(drebcputword(kh_, lm, &w, scheme, &e, nullptr), 0);
      else
        EXPECT_EQ(drebcput(kh_, lm, &w, scheme, &e, nullptr), 0);
    }
    EXPECT_EQ(drebcend(kh_, lm, &w), 0);
    Bytes out(w.length);
    std::uint32_t length = 0;
    std::uint32_t first = 0;
    int rc = drebcflat(kh_, lm, &w, scheme, out, &length, &first);
    EXPECT_EQ(rc, ps.empty() ? 1 : 0);
    EXPECT_EQ(length, out.size());
    if (firstdoc != nullptr) *firstdoc = first;
    return out;
  }

  std::vector<DreulManager*> managers_;
};

// ---------------------------------------------------------------------------
// Known lists, byte for byte.

struct KnownCase {
  const char* what;
  int scheme;
  std::vector<Posting> postings;
  Bytes bytes;
};

TEST_F(DrebcTest, KnownListsGiveTheirBytesWithAnyPieceSize) {
  const std::vector<KnownCase> cases = {
      {"empty", 0, {}, {0x00}},
      {"doc 5 pos 1", 0, {{5, 1, {}, {}}}, {0x51, 0x18, 0x00}},
      {"doc 5 pos 1, list 1 = [7]", 0, {{5, 1, {7}, {}}}, {0x51, 0x18, 0x7C, 0x00}},
      {"doc 5 pos 17: end in a high half", 0, {{5, 17, {}, {}}}, {0x51, 0x19, 0x01}},
      {"doc 300 pos 1", 0, {{300, 1, {}, {}}}, {0xC3, 0x12, 0x18, 0x00}},
      // THE CAT SAT ON THE MAT, stop list THE = 1, ON = 2: one list per word.
      {"CAT", 0, {{1, 2, {1}, {}}}, {0x11, 0x28, 0x1C, 0x00}},
      {"SAT", 0, {{1, 3, {}, {2, 1}}}, {0x11, 0x38, 0x2E, 0x1E, 0x00}},
      {"MAT", 0, {{1, 6, {2, 1}, {}}}, {0x11, 0x68, 0x2C, 0x1C, 0x00}},
      {"two occurrences, one document item", 0, {{5, 1, {}, {}}, {5, 4, {}, {}}}, {0x51, 0x18, 0x38, 0x00}},
      {"scheme 1: doc 5 pos 1, list 1 = [7]", 1, {{5, 1, {7}, {}}}, {0x51, 0x16, 0x7A, 0x00}},
      {"scheme 1: list 2 = [300]", 1, {{1, 1, {}, {300}}}, {0x11, 0x16, 0xCF, 0x12, 0x00}},
      {"scheme 1: doc 2^28", 1, {{1u << 28, 0, {}, {}}}, {0x05, 0x00, 0x00, 0x00, 0x61, 0x00}},
  };
  for (std::uint16_t first : {16, 4, 5, 6, 1024}) {
    DreulManager* lm = manager(first);
    for (const KnownCase& c : cases) {
      EXPECT_EQ(encode(lm, c.postings, c.scheme), c.bytes) << c.what << ", pieces of " << first;
      EXPECT_EQ(encode(lm, c.postings, c.scheme, nullptr, true), c.bytes)
          << c.what << ", pieces of " << first << " (drebcputword)";
      EXPECT_EQ(reference(c.postings, c.scheme), c.bytes) << c.what << " (reference encoder)";
    }
  }
}

TEST_F(DrebcTest, WriterRecordAtStartAndAfterTheEnd) {
  DreulManager* lm = manager();
  DrebcWriter w;
  drebcsetup(&w);
  EXPECT_EQ(w.cur, w.first);
  EXPECT_EQ(w.free, 22);
  EXPECT_EQ(w.length, 11u);
  EXPECT_EQ(w.chain, nullptr);

  // An empty list ends as the single byte 0 with its high half free.
  ASSERT_EQ(drebcend(kh_, lm, &w), 0);
  EXPECT_EQ(w.length, 1u);
  EXPECT_EQ(w.free, 1);
  // Flattening it finds no first document: 1, and no error of its own.
  Bytes out(1);
  std::uint32_t length = 0;
  std::uint32_t first = 0;
  EXPECT_EQ(drebcflat(kh_, lm, &w, 0, out, &length, &first), 1);
  EXPECT_EQ(druecount(kh_), 0);

  // A list ending in a high half leaves free count 0.
  drebcsetup(&w);
  DrebcEntry e{5, 17, nullptr, nullptr};
  ASSERT_EQ(drebcput(kh_, lm, &w, 0, &e, nullptr), 0);
  ASSERT_EQ(drebcend(kh_, lm, &w), 0);
  EXPECT_EQ(w.length, 3u);
  EXPECT_EQ(w.free, 0);
}

TEST_F(DrebcTest, FlatteningGivesTheFirstDocumentAndRefusesASmallBuffer) {
  DreulManager* lm = manager();
  std::uint32_t first = 0;
  encode(lm, {{70000, 3, {}, {}}, {70002, 1, {}, {}}}, 0, &first);
  EXPECT_EQ(first, 70000u);
  // Every size of the first document's item, in both schemes and over
  // pieces of every size (the item split between pieces).
  for (std::uint16_t piece : {16, 4, 5, 6}) {
    DreulManager* m = manager(piece);
    for (int scheme = 0; scheme < 2; ++scheme) {
      for (std::uint32_t doc : {1u, 15u, 16u, 300u, 70000u, 0xFFFFFu, 1u << 28, 0xFFFFFFFFu}) {
        first = 0;
        encode(m, {{doc, 1, {}, {}}}, scheme, &first);
        EXPECT_EQ(first, doc) << "scheme " << scheme << ", pieces of " << piece;
        first = 0;
        encode(m, {{doc, 0x12345678, {3}, {4}}, {doc + 1, 2, {}, {}}}, scheme, &first);
        EXPECT_EQ(first, doc) << "scheme " << scheme << ", pieces of " << piece << ", long position";
      }
    }
  }

  DrebcWriter w;
  drebcsetup(&w);
  DrebcEntry e{300, 1, nullptr, nullptr};
  ASSERT_EQ(drebcput(kh_, lm, &w, 0, &e, nullptr), 0);
  ASSERT_EQ(drebcend(kh_, lm, &w), 0);
  Bytes small(3);
  std::uint32_t length = 0;
  EXPECT_EQ(drebcflat(kh_, lm, &w, 0, small, &length, &first), 1);
  EXPECT_TRUE(druefind(kh_, kDrgInternal));
}

// ---------------------------------------------------------------------------
// Selector choice and value limits.

// The selector nibble of the item under test: a document delta is the
// first item; a position follows document 1 (two nibbles); an attached
// value follows document 1 and position 0 (four nibbles).
int selector_of(const Bytes& b, int cls) {
  int at = cls == 1 ? 0 : cls == 2 ? 2 : 4;
  return (b[at / 2] >> (4 * (at & 1))) & 0xF;
}

TEST_F(DrebcTest, SelectorFollowsTheValueSize) {
  // [scheme][class - 1][digits - 1], as written; 0: the value cannot be coded.
  const int want[2][4][8] = {{{1, 2, 3, 4, 5, 6, 7, 7}, {8, 9, 10, 11, 11, 11, 11, 11}, {12, 13}, {14, 15}},
                             {{1, 2, 3, 4, 5, 5, 5, 5}, {6, 7, 8, 9, 9, 9, 9, 9}, {10, 11, 12}, {13, 14, 15}}};
  DreulManager* lm = manager();
  for (int scheme = 0; scheme < 2; ++scheme) {
    for (int cls = 1; cls <= 4; ++cls) {
      for (int k = 1; k <= 8; ++k) {
        if (want[scheme][cls - 1][k - 1] == 0) continue;
        // The smallest and the largest value of k digits.
        for (std::uint32_t v : {k == 1 ? 1u : 1u << (4 * (k - 1)), k == 8 ? 0xFFFFFFFFu : (1u << (4 * k)) - 1}) {
          Posting p{cls == 1 ? v : 1, cls == 2 ? v : 0, {}, {}};
          if (cls == 3) p.l1 = {static_cast<std::uint16_t>(v)};
          if (cls == 4) p.l2 = {static_cast<std::uint16_t>(v)};
          Bytes b = encode(lm, {p}, scheme);
          EXPECT_EQ(selector_of(b, cls), want[scheme][cls - 1][k - 1])
              << "scheme " << scheme << " class " << cls << " value " << v;
          EXPECT_EQ(b, reference({p}, scheme));
        }
      }
    }
  }
}

TEST_F(DrebcTest, AttachedValuesWithinTheSchemeLimitOnly) {
  struct Case {
    std::uint16_t value;
    bool scheme0;
    bool scheme1;
  };
  const Case cases[] = {{0, true, true},     {255, true, true},    {256, false, true},
                        {4095, false, true}, {4096, false, false}, {65535, false, false}};
  DreulManager* lm = manager();
  for (const Case& c : cases) {
    for (int scheme = 0; scheme < 2; ++scheme) {
      for (int list = 1; list <= 2; ++list) {
        DrebcWriter w;
        drebcsetup(&w);
        DrebcAttached a = attached({c.value});
        DrebcEntry e{9, 4, list == 1 ? &a : nullptr, list == 2 ? &a : nullptr};
        bool ok = scheme == 0 ? c.scheme0 : c.scheme1;
        drueclear(kh_);
        EXPECT_EQ(drebcput(kh_, lm, &w, scheme, &e, nullptr), ok ? 0 : 1)
            << c.value << " scheme " << scheme << " list " << list;
        if (ok) {
          // The value reads back.
          ASSERT_EQ(drebcend(kh_, lm, &w), 0);
          Bytes out(w.length);
          std::uint32_t length = 0, first = 0;
          ASSERT_EQ(drebcflat(kh_, lm, &w, scheme, out, &length, &first), 0);
          DrebcReader r;
          ASSERT_EQ(drebcopen(kh_, &r, out.data(), length), 0);
          ASSERT_EQ(drebcskip(&r, scheme, nullptr, 0), 0);
          DrebcAttached got1{}, got2{};
          DrebcEntry back{0, 0, &got1, &got2};
          ASSERT_EQ(drebcpos(&r, scheme, &back, 0), 0);
          EXPECT_EQ((list == 1 ? got1 : got2).values[0], c.value);
        } else {
          // Refused before anything was written.
          EXPECT_TRUE(druefind(kh_, kDrgInternal));
          EXPECT_EQ(w.free, 22);
          EXPECT_EQ(w.prevdoc, 0u);
        }
      }
    }
  }
  // More than 32 values and an unknown scheme are refused as well.
  DrebcWriter w;
  drebcsetup(&w);
  DrebcAttached many = attached({1});
  many.count = kDrebcAttachedMax + 1;
  DrebcEntry e{1, 1, &many, nullptr};
  EXPECT_EQ(drebcput(kh_, lm, &w, 0, &e, nullptr), 1);
  e.list1 = nullptr;
  EXPECT_EQ(drebcput(kh_, lm, &w, 2, &e, nullptr), 1);
  EXPECT_EQ(w.free, 22);
}

// ---------------------------------------------------------------------------
// Random lists: writer against the reference encoder, and every reader.

std::vector<Posting> random_postings(std::mt19937& rng, int scheme, int n) {
  std::uniform_int_distribution<std::uint32_t> any;
  std::uniform_int_distribution<int> pct(0, 99);
  const std::uint32_t limit = kDrebcAttachedLimit[scheme];
  auto value = [&]() -> std::uint16_t {
    int p = pct(rng);
    if (p < 10) return static_cast<std::uint16_t>(limit);
    if (p < 20) return 0;
    return static_cast<std::uint16_t>(any(rng) % (limit + 1));
  };
  auto list = [&]() {
    std::vector<std::uint16_t> l;
    int p = pct(rng);
    int count = p < 50 ? 0 : p < 55 ? kDrebcAttachedMax : static_cast<int>(any(rng) % 6);
    for (int i = 0; i < count; ++i) l.push_back(value());
    return l;
  };
  std::vector<Posting> ps;
  std::uint32_t doc = 1 + any(rng) % 1000;
  for (int i = 0; i < n;) {
    int occ = 1 + static_cast<int>(any(rng) % 4);
    std::uint32_t pos = 0;
    for (int j = 0; j < occ && i < n; ++j, ++i) {
      int p = pct(rng);
      // Mostly rising positions; now and then any 32-bit value (a delta
      // modulo 2^32 when it is smaller than the previous one).
      pos = p < 85 ? pos + any(rng) % 300 : any(rng);
      ps.push_back({doc, pos, list(), list()});
    }
    int p = pct(rng);
    // Mostly rising ids, some large jumps, some going back (never 0 first).
    std::uint32_t next = p < 70 ? doc + 1 + any(rng) % 50 : p < 85 ? doc + any(rng) % (1u << 29) : any(rng);
    doc = next == doc ? doc + 1 : next;
  }
  return ps;
}

// A list as its readers see it: documents in list order with their
// occurrences.
struct Doc {
  std::uint32_t id;
  std::vector<Posting> occ;
};

std::vector<Doc> documents(const std::vector<Posting>& ps) {
  std::vector<Doc> docs;
  std::uint32_t prev = 0;
  for (const Posting& p : ps) {
    if (docs.empty() || p.doc != prev) docs.push_back({p.doc, {}});
    docs.back().occ.push_back(p);
    prev = p.doc;
  }
  return docs;
}

std::vector<std::uint16_t> values_of(const DrebcAttached& a) {
  return std::vector<std::uint16_t>(a.values, a.values + a.count);
}

TEST_F(DrebcTest, RandomListsRoundTripInBothSchemes) {
  std::mt19937 rng(20240611);
  DreulManager* managers[] = {manager(16), manager(5), manager(4)};
  for (int scheme = 0; scheme < 2; ++scheme) {
    for (int round = 0; round < 60; ++round) {
      std::vector<Posting> ps = random_postings(rng, scheme, 1 + round * 7);
      Bytes want = reference(ps, scheme);
      DreulManager* lm = managers[round % 3];
      std::uint32_t first = 0;
      ASSERT_EQ(encode(lm, ps, scheme, &first), want) << "scheme " << scheme << " round " << round;
      EXPECT_EQ(first, ps[0].doc);
      first = 0;
      ASSERT_EQ(encode(lm, ps, scheme, &first, true), want) << "scheme " << scheme << " round " << round << " (word)";
      EXPECT_EQ(first, ps[0].doc);
      std::vector<Doc> docs = documents(ps);

      // Every occurrence back through drebcskip and drebcpos.
      DrebcReader r;
      ASSERT_EQ(drebcopen(kh_, &r, want.data(), static_cast<std::uint32_t>(want.size())), 0);
      for (const Doc& d : docs) {
        std::uint32_t id = 0;
        ASSERT_EQ(drebcskip(&r, scheme, &id, 0), 0);
        ASSERT_EQ(id, d.id);
        for (const Posting& p : d.occ) {
          DrebcAttached a1{}, a2{};
          DrebcEntry e{0, 0, &a1, &a2};
          ASSERT_EQ(drebcpos(&r, scheme, &e, 0), 0);
          EXPECT_EQ(e.pos, p.pos);
          EXPECT_EQ(e.doc, 0u);
          EXPECT_EQ(values_of(a1), p.l1);
          EXPECT_EQ(values_of(a2), p.l2);
        }
        DrebcEntry e{0, 0, nullptr, nullptr};
        EXPECT_EQ(drebcpos(&r, scheme, &e, 0), 2);
      }
      EXPECT_EQ(drebcskip(&r, scheme, nullptr, 0), 2);
      EXPECT_EQ(drebcskip(&r, scheme, nullptr, 0), 2);

      // Counts and list-2 sums per document.
      DrebcReader rf, rw;
      drebcopen(kh_, &rf, want.data(), static_cast<std::uint32_t>(want.size()));
      drebcopen(kh_, &rw, want.data(), static_cast<std::uint32_t>(want.size()));
      for (const Doc& d : docs) {
        std::uint32_t sum = 0;
        for (const Posting& p : d.occ) {
          for (auto v : p.l2) sum += v;
        }
        std::uint32_t f[2] = {0, 0}, g[2] = {0, 0};
        ASSERT_EQ(drebcfreq(&rf, scheme, f, 0), 0);
        EXPECT_EQ(f[0], d.id);
        EXPECT_EQ(f[1], d.occ.size());
        ASSERT_EQ(drebcwgt(&rw, scheme, g, 0), 0);
        EXPECT_EQ(g[0], d.id);
        EXPECT_EQ(g[1], sum);
        // The document's occurrences have been passed.
        DrebcEntry e{0, 0, nullptr, nullptr};
        EXPECT_EQ(drebcpos(&rf, scheme, &e, 0), 2);
      }
      std::uint32_t f[2];
      EXPECT_EQ(drebcfreq(&rf, scheme, f, 0), 2);
      EXPECT_EQ(drebcwgt(&rw, scheme, f, 0), 2);
      EXPECT_EQ(druecount(kh_), 0);
    }
  }
}

TEST_F(DrebcTest, ReadersWithTargetsMatchAWalkOfTheDocuments) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<std::uint32_t> any;
  DreulManager* lm = manager();
  for (int scheme = 0; scheme < 2; ++scheme) {
    for (int round = 0; round < 40; ++round) {
      std::vector<Posting> ps = random_postings(rng, scheme, 200);
      Bytes list = encode(lm, ps, scheme);
      std::vector<Doc> docs = documents(ps);
      DrebcReader r;
      ASSERT_EQ(drebcopen(kh_, &r, list.data(), static_cast<std::uint32_t>(list.size())), 0);

      // The expected walk: document index d (-1 before the first), next
      // occurrence index o within it.
      long d = -1;
      std::size_t o = 0;
      auto target_doc = [&] {
        switch (any(rng) % 4) {
          case 0: return 0u;
          case 1: return docs[any(rng) % docs.size()].id;
          case 2: return d >= 0 && d < static_cast<long>(docs.size()) ? docs[d].id + 1 : 1u;
          default: return any(rng);
        }
      };
      for (int step = 0; step < 120; ++step) {
        int op = static_cast<int>(any(rng) % 4);
        if (op == 3) {
          // drebcpos with a target among the document's positions or any.
          std::uint32_t target = 0;
          if (d >= 0 && d < static_cast<long>(docs.size()) && any(rng) % 2 == 0) {
            target = docs[d].occ[any(rng) % docs[d].occ.size()].pos;
          } else if (any(rng) % 2 == 0) {
            target = any(rng);
          }
          // On through the occurrences until one at or above the target;
          // 2 when the document runs out first.
          int want = 2;
          std::uint32_t pos = 0;
          if (d >= 0 && d < static_cast<long>(docs.size())) {
            while (o < docs[d].occ.size()) {
              pos = docs[d].occ[o++].pos;
              if (pos >= target) {
                want = 0;
                break;
              }
            }
          }
          DrebcEntry e{0, 0, nullptr, nullptr};
          ASSERT_EQ(drebcpos(&r, scheme, &e, target), want) << "step " << step;
          if (want == 0) {
            EXPECT_EQ(e.pos, pos) << "step " << step;
          }
          continue;
        }
        std::uint32_t target = target_doc();
        // One document at least, then on while below the target.
        do {
          if (d < static_cast<long>(docs.size())) ++d;
        } while (d < static_cast<long>(docs.size()) && docs[d].id < target);
        o = d < static_cast<long>(docs.size()) ? docs[d].occ.size() : 0;
        int want = d < static_cast<long>(docs.size()) ? 0 : 2;
        std::uint32_t res[2] = {0, 0};
        int rc = 0;
        if (op == 0) {
          o = 0;
          rc = drebcskip(&r, scheme, &res[0], target);
        } else if (op == 1) {
          rc = drebcfreq(&r, scheme, res, target);
          if (want == 0) {
            EXPECT_EQ(res[1], docs[d].occ.size());
          }
        } else {
          rc = drebcwgt(&r, scheme, res, target);
        }
        ASSERT_EQ(rc, want) << "step " << step << " op " << op;
        if (want == 0) {
          EXPECT_EQ(res[0], docs[d].id);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Lists cut short or corrupt: an error, never a read past the stored bytes.
// Each list is read from a buffer of exactly its length, so a read past it
// is caught by the address checker of the sanitizer build.

// Walks a whole list three times: with drebcskip and drebcpos, with
// drebcfreq, with drebcwgt; the final result of each walk (1 or 2).
std::vector<int> walk(KernelHandle* kh, const Bytes& list, int scheme) {
  std::vector<std::uint8_t> exact(list.begin(), list.end());
  std::vector<int> last;
  for (int how = 0; how < 3; ++how) {
    DrebcReader r;
    int rc = drebcopen(kh, &r, exact.data(), static_cast<std::uint32_t>(exact.size()));
    while (rc == 0) {
      std::uint32_t res[2];
      if (how == 0) {
        rc = drebcskip(&r, scheme, nullptr, 0);
        DrebcAttached a1{}, a2{};
        DrebcEntry e{0, 0, &a1, &a2};
        int prc = 0;
        while (rc == 0 && (prc = drebcpos(&r, scheme, &e, 0)) == 0) {
        }
        if (prc == 1) rc = 1;
      } else {
        rc = how == 1 ? drebcfreq(&r, scheme, res, 0) : drebcwgt(&r, scheme, res, 0);
      }
    }
    last.push_back(rc);
  }
  return last;
}

TEST_F(DrebcTest, EveryShortenedListFailsWithAnError) {
  std::mt19937 rng(5);
  DreulManager* lm = manager();
  for (int scheme = 0; scheme < 2; ++scheme) {
    std::vector<Posting> ps = random_postings(rng, scheme, 40);
    Bytes list = encode(lm, ps, scheme);
    ASSERT_EQ(walk(kh_, list, scheme), (std::vector<int>{2, 2, 2}));
    for (std::size_t n = 1; n < list.size(); ++n) {
      drueclear(kh_);
      EXPECT_EQ(walk(kh_, Bytes(list.begin(), list.begin() + n), scheme), (std::vector<int>{1, 1, 1})) << n;
      EXPECT_TRUE(druefind(kh_, kDrgInternal)) << n;
    }
  }
  // A list of no bytes cannot be opened.
  DrebcReader r;
  EXPECT_EQ(drebcopen(kh_, &r, nullptr, 0), 1);
  EXPECT_EQ(drebcskip(&r, 0, nullptr, 0), 1);
}

TEST_F(DrebcTest, CorruptListsGiveAnError) {
  Bytes too_many = reference({{1, 1, std::vector<std::uint16_t>(33, 7), {}}}, 0);
  // Document 1, then a list-1 value where a position must come.
  Bytes no_position = {0x11, 0x1C, 0x00};
  struct Case {
    const char* what;
    Bytes list;
    int scheme;
  };
  const Case cases[] = {
      {"33 values in one attached run", too_many, 0},
      {"attached value without a position", no_position, 0},
      {"unknown scheme", {0x51, 0x18, 0x00}, 2},
  };
  for (const Case& c : cases) {
    drueclear(kh_);
    std::vector<std::uint8_t> exact(c.list);
    DrebcReader r;
    ASSERT_EQ(drebcopen(kh_, &r, exact.data(), static_cast<std::uint32_t>(exact.size())), 0);
    int rc = drebcskip(&r, c.scheme, nullptr, 0);
    if (rc == 0) {
      DrebcAttached a1{}, a2{};
      DrebcEntry e{0, 0, &a1, &a2};
      rc = drebcpos(&r, c.scheme, &e, 0);
    }
    EXPECT_EQ(rc, 1) << c.what;
    EXPECT_TRUE(druefind(kh_, kDrgInternal)) << c.what;
    // The reader stays failed.
    EXPECT_EQ(drebcskip(&r, 0, nullptr, 0), 1) << c.what;
  }
  // Without a list to fill, a long attached run is only passed over.
  DrebcReader r;
  ASSERT_EQ(drebcopen(kh_, &r, too_many.data(), static_cast<std::uint32_t>(too_many.size())), 0);
  ASSERT_EQ(drebcskip(&r, 0, nullptr, 0), 0);
  DrebcEntry e{0, 0, nullptr, nullptr};
  EXPECT_EQ(drebcpos(&r, 0, &e, 0), 0);
  EXPECT_EQ(drebcpos(&r, 0, &e, 0), 2);
}

TEST_F(DrebcTest, RandomBytesNeverReadPastTheirLength) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    Bytes b(1 + round % 40);
    for (auto& x : b) x = static_cast<std::uint8_t>(byte(rng));
    // drebcpos alone checks the order of a document's items, so the walks
    // may end differently; each ends.
    for (int rc : walk(kh_, b, round % 2)) EXPECT_TRUE(rc == 1 || rc == 2) << round;
    drueclear(kh_);
  }
}

// ---------------------------------------------------------------------------
// Pieces: the large-list counter and a piece that cannot be had.

TEST_F(DrebcTest, LargeListCounterCountsPiecesPast32768Bytes) {
  DreulManager* lm = manager();
  DrebcWriter w;
  drebcsetup(&w);
  std::uint32_t large = 0;
  std::uint32_t pieces_past = 0;
  std::uint32_t length = w.length;
  for (std::uint32_t i = 0; w.length < 3 * kDrebcLargeList; ++i) {
    // Every entry a new document: about five bytes each, so no entry takes
    // more than one new piece.
    DrebcEntry e{1 + i * 70000, 3, nullptr, nullptr};
    ASSERT_EQ(drebcput(kh_, lm, &w, 0, &e, &large), 0);
    if (w.length != length && w.length > kDrebcLargeList) ++pieces_past;
    length = w.length;
    ASSERT_EQ(large, pieces_past);
  }
  EXPECT_GT(large, 60u);
}

TEST_F(DrebcTest, APieceThatCannotBeHadFailsTheWrite) {
  DreulManager* lm = manager();
  DrebcWriter w;
  drebcsetup(&w);
  plat::HeapManager::fail_after(0);
  int rc = 0;
  for (std::uint32_t i = 1; i < 100000 && rc == 0; ++i) {
    DrebcEntry e{i, i, nullptr, nullptr};
    rc = drebcput(kh_, lm, &w, 0, &e, nullptr);
  }
  plat::HeapManager::fail_never();
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(druefind(kh_, kDrgNoMemory));
}

}  // namespace
