// Fixture of the engine and policy-operation tests, and of the query
// operations' tests that run over a policy: the dictionary fixture
// (SCOTT logged on, ZYNSYS writing the dictionary) with every component
// class registered for real except two stand-ins, and the Base engine's
// parts as recording stand-ins.
//
//   - datastore, class 1 row 4: documents made by the test document source
//     (dreptdoc): key "i" holds "This is the text of document i\n"; the
//     number of documents is set per test;
//   - word list, class 5 rows 0 and 1: records its mode, populate, close
//     and destroy calls (the word list is another module's);
//   - filters, lexers, stop lists and engines: the real ones, each with its
//     destroy slot spied on, so the order of a release can be seen.
//
// Every call a stand-in or spy sees is appended to calls() as one text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "document/drga.h"
#include "document/drsx.h"
#include "index/dre.h"
#include "index/drea.h"
#include "index/dreb.h"
#include "index/drebd.h"
#include "index/drebi.h"
#include "index/drebs.h"
#include "index/drep.h"
#include "kernel/drdobj.h"
#include "kernel/drum.h"
#include "lexer/drla.h"
#include "lexer/drwsa.h"
#include "support/drd_fixture.h"

namespace enginetest {

// ---- what the stand-ins saw ----------------------------------------------

inline std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}
inline void record(const std::string& s) { calls().push_back(s); }

// The call (by its text) that should fail next, or empty.
inline std::string& fail_at() {
  static std::string f;
  return f;
}

// Records `what`; answers 1 with an error pushed when it is the call set to fail.
inline int step(KernelHandle* kh, const std::string& what) {
  record(what);
  if (what != fail_at()) return 0;
  return druepush(kh, 0, kDrgInternal, plat::kKindError, {plat::arg_text(what.c_str())});
}

// ---- the Base engine's parts as recording stand-ins -------------------------

// A recording part of type P (the doc id manager, the indexer or the stored
// query manager), zero-filled on `heap` after "<name>.create" was recorded;
// its slots are set by the caller.
template <typename P>
P* make_part(KernelHandle* kh, plat::Heap* heap, const char* name) {
  if (step(kh, std::string(name) + ".create") != 0) return nullptr;
  auto* p = static_cast<P*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(P), DRUM_HERE));
  p->kh = kh;
  p->heap = heap;
  return p;
}
template <typename P>
int free_part(P* p, const char* name) {
  KernelHandle* kh = p->kh;
  const int rc = step(kh, std::string(name) + ".free");
  drumfree(kh, kh->heaps, p->heap, &p);
  return rc;
}

// The loop stand-in: takes every document of the lexer, as the real loop
// would, and records the run's fields.
inline int fake_run(const DrebRun* run) {
  auto* lx = static_cast<DrlLexer*>(run->lexer);
  int docs = 0;
  for (;;) {
    std::int32_t op = 0;
    char* key = nullptr;
    const int rc = lx->ops.start(lx, &op, &key);
    if (rc == 2) break;
    if (rc != 0) return 1;
    ++docs;
    DrlToken* toks = nullptr;
    int n = 0;
    while (lx->ops.tokens(lx, 0, &toks, &n) == 0) {
    }
  }
  char text[160];
  std::snprintf(text, sizeof text, "loop.run(mode %d, memory %d, policy %d, run %d, server %d, %c, %d documents)",
                run->mode, run->memory, run->policy_id, run->run_seq, run->server, run->letter, docs);
  return step(run->kh, text) != 0 ? 1 : 2;
}

inline DrebParts recording_parts(bool with_queries = true, bool with_loop = true) {
  DrebParts p{};
  p.docids = [](KernelHandle* kh, plat::Heap* heap, std::int32_t, DrdIter*) {
    auto* d = make_part<DrebdManager>(kh, heap, "docids");
    if (d == nullptr) return d;
    d->free = [](DrebdManager* m) { return free_part(m, "docids"); };
    d->cls = [](DrebdManager* m) { return step(m->kh, "docids.close"); };
    d->ddl = [](DrebdManager* m, std::int32_t mode) {
      return step(m->kh, "docids.tables(" + std::to_string(mode) + ")");
    };
    return d;
  };
  p.indexer = [](KernelHandle* kh, plat::Heap* heap) {
    auto* x = make_part<DrebiIndexer>(kh, heap, "indexer");
    if (x == nullptr) return x;
    x->ops.bind = [](DrebiIndexer* ix, std::int32_t pol, std::int32_t pref, std::int32_t positions,
                     std::int32_t stopwords) {
      return step(ix->kh, "indexer.bind(" + std::to_string(pol) + ", " + std::to_string(pref) + ", " +
                              std::to_string(positions) + ", " + std::to_string(stopwords) + ")");
    };
    x->ops.create = [](DrebiIndexer* ix) { return step(ix->kh, "indexer.table"); };
    x->ops.index = [](DrebiIndexer* ix) { return step(ix->kh, "indexer.index"); };
    x->ops.drop = [](DrebiIndexer* ix) { return step(ix->kh, "indexer.drop"); };
    x->ops.truncate = [](DrebiIndexer* ix) { return step(ix->kh, "indexer.truncate"); };
    x->ops.release = [](DrebiIndexer* ix) { return step(ix->kh, "indexer.release"); };
    x->ops.destroy = [](DrebiIndexer* ix) { return free_part(ix, "indexer"); };
    return x;
  };
  if (with_queries) {
    p.queries = [](KernelHandle* kh, plat::Heap* heap) {
      auto* q = make_part<DrebsManager>(kh, heap, "queries");
      if (q == nullptr) return q;
      q->bnd = [](DrebsManager* m, std::int32_t, DrdIter*) { return step(m->kh, "queries.bind"); };
      q->crt = [](DrebsManager* m) { return step(m->kh, "queries.table"); };
      q->drt = [](DrebsManager* m) { return step(m->kh, "queries.drop"); };
      q->free = [](DrebsManager* m) { return free_part(m, "queries"); };
      return q;
    };
  }
  if (with_loop) p.run = fake_run;
  return p;
}

// The parts the Base engine of factory row 1 is made with: the recording
// ones, unless a test gives it others.
inline DrebParts& engine_parts() {
  static DrebParts p{};
  return p;
}

// ---- the test datastore ------------------------------------------------------

inline int& tdoc_count() {
  static int n = 3;
  return n;
}

struct TdocStore {
  DrdTemplate head;  // class 1, object 4
  DrsxOpen open;
  DrsxOpenDml opendml;
  DrsxOpenKeys openkeys;
  DrsxCount count;
  DrsxNext next;
  DrsxRead read;
  DrsxSeek seek;
  DrsxTell tell;
  DrsxClose close;
  DrsxFree free;
  KernelHandle* kh;
  plat::Heap* heap;
  std::vector<int>* selected;  // document numbers of the open selection
  std::size_t at;              // next of them
  int current;                 // the current document, -1 before the first
  std::string* text;           // its text
  std::size_t pos;             // read position in it
};

inline void tdoc_select(TdocStore* d, std::vector<int> docs) {
  *d->selected = std::move(docs);
  d->at = 0;
  d->current = -1;
}

inline void* tdoc_create(KernelHandle* kh, plat::Heap* heap, std::int32_t, std::int32_t) {
  auto* d = static_cast<TdocStore*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(TdocStore), DRUM_HERE));
  d->head = DrdTemplate{kDrdClassDatastore, 4, nullptr};
  d->kh = kh;
  d->heap = heap;
  d->selected = new std::vector<int>();
  d->text = new std::string();
  d->current = -1;
  d->open = [](void* ds, std::int32_t p, std::int32_t q, char letter, std::int32_t seq) {
    auto* t = static_cast<TdocStore*>(ds);
    char text[96];
    std::snprintf(text, sizeof text, "datastore.open(%d, %d, %c, %d)", p, q, letter, seq);
    std::vector<int> all;
    for (int i = 0; i < tdoc_count(); ++i) all.push_back(i);
    tdoc_select(t, all);
    return step(t->kh, text);
  };
  d->opendml = [](void* ds) {
    auto* t = static_cast<TdocStore*>(ds);
    tdoc_select(t, {});
    return step(t->kh, "datastore.opendml");
  };
  d->openkeys = [](void* ds, const char(*keys)[kDrsxKeySize], std::int32_t n) {
    auto* t = static_cast<TdocStore*>(ds);
    std::vector<int> sel;
    for (int i = 0; i < n; ++i) {
      char* end = nullptr;
      const long k = std::strtol(keys[i], &end, 10);
      if (end != keys[i] && *end == '\0' && k >= 0 && k < tdoc_count()) sel.push_back(static_cast<int>(k));
    }
    tdoc_select(t, sel);
    return step(t->kh, std::string("datastore.openkeys(") + (n > 0 ? keys[0] : "") + ")");
  };
  d->count = [](void* ds, std::int32_t* n) {
    *n = static_cast<std::int32_t>(static_cast<TdocStore*>(ds)->selected->size());
    return 0;
  };
  d->next = [](void* ds, std::int32_t* op, char* key) {
    auto* t = static_cast<TdocStore*>(ds);
    if (t->at >= t->selected->size()) {
      *op = kDrsxOpEnd;
      return 2;
    }
    t->current = (*t->selected)[t->at++];
    std::snprintf(key, kDrsxKeySize, "%d", t->current);
    std::vector<std::int32_t> lengths(static_cast<std::size_t>(t->current) + 1);
    std::vector<char> all(64 * lengths.size());
    dreptdoc(t->kh, t->current + 1, lengths.data(), all.data(), all.size());
    std::size_t off = 0;
    for (int i = 0; i < t->current; ++i) off += static_cast<std::size_t>(lengths[static_cast<std::size_t>(i)]);
    *t->text = std::string(all.data() + off, static_cast<std::size_t>(lengths.back()));
    t->pos = 0;
    *op = 1;
    return 0;
  };
  d->read = [](void* ds, char* buf, std::int32_t size, std::int32_t* n) {
    auto* t = static_cast<TdocStore*>(ds);
    if (t->pos >= t->text->size()) {
      *n = 0;
      return 2;
    }
    const std::size_t k = std::min(static_cast<std::size_t>(size), t->text->size() - t->pos);
    std::memcpy(buf, t->text->data() + t->pos, k);
    t->pos += k;
    *n = static_cast<std::int32_t>(k);
    return 0;
  };
  d->seek = [](void* ds, std::int32_t off, std::int32_t) {
    static_cast<TdocStore*>(ds)->pos = static_cast<std::size_t>(off);
    return 0;
  };
  d->tell = [](void* ds, std::int32_t* pos) {
    *pos = static_cast<std::int32_t>(static_cast<TdocStore*>(ds)->pos);
    return 0;
  };
  d->close = [](void* ds, std::int32_t code) {
    return step(static_cast<TdocStore*>(ds)->kh, "datastore.close(" + std::to_string(code) + ")");
  };
  d->free = [](void* ds) {
    auto* t = static_cast<TdocStore*>(ds);
    record("datastore.destroy");
    delete t->selected;
    delete t->text;
    drumfree(t->kh, t->kh->heaps, t->heap, &t);
    return 0;
  };
  return d;
}

// ---- the word list stand-in ---------------------------------------------------

struct FakeWordList {
  DrdWordListTemplate head;  // class 5, object 1
  int (*mode)(void* wl, std::int32_t arg, std::int32_t mode);
  void (*prefs)();
  void (*add)();
  int (*populate)(void* wl);
  void (*expand)();
  void (*neighbours)();
  int (*close)(void* wl, std::int32_t code);
  DrdDestroy destroy;
  KernelHandle* kh;
  plat::Heap* heap;
};

inline void* wordlist_create(KernelHandle* kh, plat::Heap* heap, std::int32_t, DrdPolicy*) {
  auto* w = static_cast<FakeWordList*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(FakeWordList), DRUM_HERE));
  w->head.tmpl = DrdTemplate{kDrdClassWordList, 1, nullptr};
  w->kh = kh;
  w->heap = heap;
  w->mode = [](void* wl, std::int32_t, std::int32_t mode) {
    auto* f = static_cast<FakeWordList*>(wl);
    f->head.mode = mode;
    return step(f->kh, "wordlist.mode(" + std::to_string(mode) + ")");
  };
  w->populate = [](void* wl) { return step(static_cast<FakeWordList*>(wl)->kh, "wordlist.populate"); };
  w->close = [](void* wl, std::int32_t code) {
    return step(static_cast<FakeWordList*>(wl)->kh, "wordlist.close(" + std::to_string(code) + ")");
  };
  w->destroy = [](void* wl) {
    auto* f = static_cast<FakeWordList*>(wl);
    record("wordlist.destroy");
    drumfree(f->kh, f->kh->heaps, f->heap, &f);
    return 0;
  };
  return w;
}

// ---- spies on the destroy slots of the real components -----------------------

inline std::map<void*, DrdDestroy>& originals() {
  static std::map<void*, DrdDestroy> m;
  return m;
}

// Replaces the destroy slot `slot` of `obj` (class `cls`) by one that
// records `name` and then calls the original.
template <int Tag>
void* spy(void* obj, std::uint32_t cls, int slot, const char* name) {
  if (obj == nullptr) return nullptr;
  static const char* label = nullptr;
  label = name;
  originals()[obj] = drdslot<DrdDestroy>(obj, cls, slot);
  DrdDestroy fn = [](void* o) {
    record(std::string(label) + ".destroy");
    const DrdDestroy orig = originals()[o];
    originals().erase(o);
    return orig(o);
  };
  const std::size_t base = sizeof(DrdTemplate);
  std::memcpy(static_cast<char*>(obj) + base + static_cast<std::size_t>(slot) * sizeof fn, &fn, sizeof fn);
  return obj;
}

inline void* spy_filter(KernelHandle* kh, plat::Heap* heap) {
  return spy<3>(drgacreate(kh, heap), kDrdClassFilter, 10, "filter");
}
inline void* spy_lexer(KernelHandle* kh, plat::Heap* heap) {
  return spy<4>(drlacreate(kh, heap), kDrdClassLexer, 7, "lexer");
}
inline void* spy_stoplist(KernelHandle* kh, plat::Heap* heap, std::int32_t pref, void* lexer) {
  return spy<6>(drwsacreate(kh, heap, pref, lexer), kDrdClassStopList, 0, "stoplist");
}
inline void* spy_noop(KernelHandle* kh, plat::Heap* heap) {
  return spy<7>(dreacreate(kh, heap), kDrdClassEngine, 19, "engine");
}
inline void* spy_base(KernelHandle* kh, plat::Heap* heap) {
  return spy<8>(drebmake(kh, heap, &engine_parts()), kDrdClassEngine, 19, "engine");
}

// ---- the fixture ---------------------------------------------------------------

class EngineTest : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    calls().clear();
    fail_at().clear();
    tdoc_count() = 3;
    engine_parts() = recording_parts();
    ASSERT_EQ(drcregister(), 0);
    drdobjreg(kDrdClassDatastore, 4, tdoc_create);
    drdobjreg(kDrdClassFilter, 0, spy_filter);
    drdobjreg(kDrdClassFilter, 1, spy_filter);
    drdobjreg(kDrdClassLexer, 0, spy_lexer);
    drdobjreg(kDrdClassLexer, 1, spy_lexer);
    drdobjreg(kDrdClassStopList, 1, spy_stoplist);
    drdobjreg(kDrdClassEngine, 0, spy_noop);
    drdobjreg(kDrdClassEngine, 1, spy_base);
    drdobjreg(kDrdClassWordList, 0, wordlist_create);
    drdobjreg(kDrdClassWordList, 1, wordlist_create);
  }
  void TearDown() override {
    DrdTest::TearDown();
    drdobjclear();
  }

  // Policy `id` "P<id>" of SCOTT over SCOTT.DOCS.BODY with the test
  // datastore and the engine of object `engine` (0 NOOP, 1 Base) with the
  // engine attributes `attrs` (name, value); the other classes take their
  // default preferences.
  void policy(int id, int engine, const std::vector<std::pair<std::string, std::string>>& attrs = {},
              const std::string& owner = "SCOTT") {
    const std::string i = std::to_string(id);
    const int ds = 200 + id;
    const int en = 300 + id;
    std::vector<std::string> rows = {
        "insert into dr$preference values (" + std::to_string(ds) + ", 'TDS" + i + "', '" + owner + "', 4, 1)",
        "insert into dr$preference values (" + std::to_string(en) + ", 'ENG" + i + "', '" + owner + "', " +
            std::to_string(engine) + ", 7)",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_text_type, "
        "pol_key_name, pol_key_type) values (" +
            i + ", 'P" + i + "', '" + owner + "', 'DOCS', 'BODY', '8', 'ID', '2')",
        "insert into dr$policy_preference values (" + i + ", 0, " + std::to_string(ds) + ")",
        "insert into dr$policy_preference values (" + i + ", 6, " + std::to_string(en) + ")",
    };
    int seq = 1;
    for (const auto& [name, value] : attrs)
      rows.push_back("insert into dr$preference_attribute values (" + std::to_string(en) + ", '" + name + "', '" +
                     value + "', " + std::to_string(seq++) + ")");
    dictionary(rows);
  }

  // The calls seen since the last look, and forgets them.
  std::vector<std::string> seen() {
    std::vector<std::string> out = calls();
    calls().clear();
    return out;
  }

  // The rows of the index log of policy `id`: "operation stage seq end?" each.
  std::string logrows(int id) {
    int code = 0;
    // Read by an administrator: the log of any owner's policy.
    const std::string out =
        column(&zyn_,
               "select txil_operation || txil_oper_stage || txil_run_seq || decode(txil_end_time, null, '-', 'E') from "
               "DR$TEXT_INDEX_LOG where txil_pol_id = " +
                   std::to_string(id) + " order by rowid",
               &code);
    EXPECT_EQ(code, 0);
    return out;
  }
};

}  // namespace enginetest
