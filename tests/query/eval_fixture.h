// Shared fixture of the evaluation tests: a real database file with an
// index table of the engine's shape (word_text, first_doc, doclsize,
// word_info) whose rows are written here through the posting-list codec
// from a handful of small documents, a stop list and a document word index
// standing in for the components that the lexer and engine bring, and
// runners that turn a query into its hits, its occurrences or its dump as
// text.
// The row writers, the document word index and the runners are free
// functions, so the fixture that goes through the real lexer and stop list
// (pipeline_fixture.h) uses them too.
//
// Documents are lists of blank-separated words.  Positions count every word
// from 1, stop words included; a stop word is not indexed but its number
// goes into list 1 of the next word and list 2 of the previous one, as the
// indexing loop keeps them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "index/drebc.h"
#include "kernel/dracn.h"
#include "kernel/dreul.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "platform/core/errors.h"
#include "platform/db/catalogue/admin.h"
#include "query/dreby.h"
#include "query/drpz.h"
#include "query/dry.h"
#include "support/cursor.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace evaltest {

// ---- the stop list stand-in (class 6: six slots, lookup in slot 5) ----

struct StopList;
struct StopOps {
  int (*destroy)(StopList*);
  int (*reset)(StopList*, int);
  int (*count)(StopList*);
  int (*insert)(StopList*, char**, int);
  int (*words)(StopList*, char**);
  int (*lookup)(StopList*, const char* word, std::int32_t* number);
};
struct StopList {
  DrdTemplate head;
  StopOps ops;
  std::vector<std::string> words;  // number = place + 1
};
inline int stop_none(StopList*) { return 0; }
inline int stop_none2(StopList*, int) { return 0; }
inline int stop_none3(StopList*, char**, int) { return 0; }
inline int stop_none4(StopList*, char**) { return 0; }
inline int stop_lookup(StopList* s, const char* word, std::int32_t* number) {
  *number = 0;
  for (std::size_t i = 0; i < s->words.size(); ++i)
    if (s->words[i] == word) *number = static_cast<std::int32_t>(i + 1);
  return 0;
}

// ---- the document word index stand-in (class 17) ----

struct Lookup {
  std::vector<DryOccur*> chains;  // current occurrence of each chain
};
struct DocIndex {
  DryDocIndex head;
  std::vector<std::string> words;  // the document's words
  std::vector<DryOccur> occurs;    // one per word, chained per text
  int lookups = 0;                 // results handed out and not released
};
inline DocIndex* doc_of(DryDocIndex* d) { return reinterpret_cast<DocIndex*>(d); }
inline DryOccur* chain_of(DocIndex* d, const std::string& w, bool prefix) {
  DryOccur* first = nullptr;
  DryOccur** link = &first;
  for (std::size_t i = 0; i < d->words.size(); ++i) {
    const std::string& t = d->words[i];
    if (prefix ? t.compare(0, w.size(), w) == 0 : t == w) {
      *link = &d->occurs[i];
      link = &d->occurs[i].next;
    }
  }
  *link = nullptr;
  return first;
}
inline int doc_result(DocIndex* d, std::vector<DryOccur*> chains, DryDocLookup** out) {
  auto* l = new Lookup{};
  for (DryOccur* c : chains)
    if (c != nullptr) l->chains.push_back(c);
  if (l->chains.empty()) {
    delete l;
    *out = nullptr;
    return 0;
  }
  ++d->lookups;
  *out = reinterpret_cast<DryDocLookup*>(l);
  return 0;
}
inline int doc_look(DryDocIndex* d, const char* word, DryDocLookup** out) {
  return doc_result(doc_of(d), {chain_of(doc_of(d), word, false)}, out);
}
inline int doc_lookn(DryDocIndex* d, char** words, int count, DryDocLookup** out) {
  std::vector<DryOccur*> chains;
  for (int i = 0; i < count; ++i) chains.push_back(chain_of(doc_of(d), words[i], false));
  return doc_result(doc_of(d), chains, out);
}
inline int doc_prefix(DryDocIndex* d, const char* prefix, DryDocLookup** out) {
  return doc_result(doc_of(d), {chain_of(doc_of(d), prefix, true)}, out);
}
inline int doc_next(DryDocIndex*, DryDocLookup* result, DryOccur** occ) {
  auto* l = reinterpret_cast<Lookup*>(result);
  int best = -1;
  for (std::size_t i = 0; i < l->chains.size(); ++i)
    if (l->chains[i] != nullptr && (best < 0 || l->chains[i]->token < l->chains[best]->token))
      best = static_cast<int>(i);
  *occ = best < 0 ? nullptr : l->chains[best];
  if (best >= 0) l->chains[best] = l->chains[best]->next;
  return 0;
}
inline int doc_release(DryDocIndex* d, DryDocLookup** result) {
  delete reinterpret_cast<Lookup*>(*result);
  *result = nullptr;
  --doc_of(d)->lookups;
  return 0;
}

// One indexed token of a document: its text as the lexer gave it, its
// offset and its span.
struct DocWord {
  std::string text;
  std::int32_t offset;
  std::uint16_t span;
};

// A document word index over `words` (token numbers from 0, scores 100).
inline void fill_doc_index(DocIndex& d, const std::vector<DocWord>& words) {
  d.head = DryDocIndex{17, 1, nullptr, {nullptr, doc_look, doc_lookn, doc_prefix, doc_next, doc_release}};
  d.words.clear();
  d.occurs.clear();
  for (std::size_t i = 0; i < words.size(); ++i) {
    d.words.push_back(words[i].text);
    d.occurs.push_back(DryOccur{words[i].offset, static_cast<std::int32_t>(i), words[i].span, 100, nullptr});
  }
}

// ---- index rows written through the posting codec ----

// One posting entry: document, position and the two stop-word lists.
struct Entry {
  std::uint32_t doc, pos;
  std::vector<std::uint16_t> l1, l2;
};

// The entries encoded as one posting list of coding scheme `scheme`.
inline std::vector<std::uint8_t> encode_postings(KernelHandle* kh, const std::vector<Entry>& entries, int scheme) {
  DreulSettings s{kDreulLight, 16};
  DreulManager* lm = nullptr;
  EXPECT_EQ(dreulcreate(kh, kh->session_heap, &s, &lm), 0);
  DrebcWriter w;
  drebcsetup(&w);
  for (const Entry& e : entries) {
    DrebcAttached a1{}, a2{};
    a1.count = static_cast<std::int32_t>(e.l1.size());
    a2.count = static_cast<std::int32_t>(e.l2.size());
    for (std::size_t i = 0; i < e.l1.size(); ++i) a1.values[i] = e.l1[i];
    for (std::size_t i = 0; i < e.l2.size(); ++i) a2.values[i] = e.l2[i];
    DrebcEntry de{e.doc, e.pos, a1.count ? &a1 : nullptr, a2.count ? &a2 : nullptr};
    EXPECT_EQ(drebcput(kh, lm, &w, scheme, &de, nullptr), 0);
  }
  EXPECT_EQ(drebcend(kh, lm, &w), 0);
  std::vector<std::uint8_t> out(w.length);
  std::uint32_t length = 0, first = 0;
  EXPECT_EQ(drebcflat(kh, lm, &w, scheme, out, &length, &first), 0);
  lm->methods.free(lm);
  return out;
}

// Makes the index table DR_00001_I1T1 (word_text, first_doc, doclsize,
// word_info) with the engine's unique index on (word_text, first_doc), and
// the stored-query results table DR_00001_SQR afresh.  Asserts: call under
// ASSERT_NO_FATAL_FAILURE.
inline void create_index_tables(vci::LogonArea* lda) {
  support::exec(lda, "drop table DR_00001_I1T1");
  support::exec(lda, "drop table DR_00001_SQR");
  ASSERT_EQ(support::exec(lda,
                          "create table DR_00001_I1T1 (word_text varchar2(64) not null, first_doc number(38) "
                          "not null, doclsize smallint, word_info long raw)"),
            0);
  ASSERT_EQ(support::exec(lda, "create unique index DR_00001_I1I1 on DR_00001_I1T1 (word_text, first_doc)"), 0);
  ASSERT_EQ(support::exec(lda,
                          "create table DR_00001_SQR (query_name varchar2(32), session_id varchar2(32), "
                          "first_doc number(38), query_result long raw)"),
            0);
}

// Inserts one row of the index table.  Asserts: call under
// ASSERT_NO_FATAL_FAILURE.
inline void insert_index_row(vci::LogonArea* lda, const std::string& word, std::uint32_t first_doc,
                             const std::vector<std::uint8_t>& list) {
  support::Cursor cur(lda);
  ASSERT_EQ(cur.code(), 0);
  vci::CursorArea& cda = *cur.get();
  ASSERT_EQ(VPARSE(&cda, "insert into DR_00001_I1T1 values (:w, :f, :s, :i)"), 0);
  std::vector<char> slot(4 + list.size());
  const auto n = static_cast<std::uint32_t>(list.size());
  std::memcpy(slot.data(), &n, 4);
  std::memcpy(slot.data() + 4, list.data(), list.size());
  std::uint32_t f = first_doc, size = n > 65535 ? 65535 : n;
  ASSERT_EQ(VBNDRV(&cda, ":w", -1, const_cast<char*>(word.c_str()), static_cast<std::int32_t>(word.size() + 1),
                   vci::kExtString),
            0);
  ASSERT_EQ(VBNDRV(&cda, ":f", -1, &f, 4, vci::kExtUnsigned), 0);
  ASSERT_EQ(VBNDRV(&cda, ":s", -1, &size, 4, vci::kExtUnsigned), 0);
  ASSERT_EQ(
      VBNDRA(&cda, ":i", -1, slot.data(), -1, vci::kExtLongVarraw, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1), 0);
  ASSERT_EQ(VEXN(&cda, 1, 0), 0);
}

// Writes the rows of every word of `postings` (entries in ascending
// document order), at most `per_row` documents a row.
inline void write_postings(KernelHandle* kh, const std::map<std::string, std::vector<Entry>>& postings,
                           std::size_t per_row, int scheme) {
  for (const auto& [word, entries] : postings) {
    std::vector<Entry> run;
    std::size_t docs_in_run = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      run.push_back(entries[i]);
      const bool doc_ends = i + 1 == entries.size() || entries[i + 1].doc != entries[i].doc;
      if (doc_ends && ++docs_in_run == per_row) {
        insert_index_row(&kh->lda, word, run.front().doc, encode_postings(kh, run, scheme));
        run.clear();
        docs_in_run = 0;
      }
    }
    if (!run.empty()) insert_index_row(&kh->lda, word, run.front().doc, encode_postings(kh, run, scheme));
  }
  ASSERT_EQ(vcicommit(&kh->lda), 0);
}

// ---- runs of an evaluation tree ----

// The tree of the query that `parser` holds, in `mode`; null on failure.
inline DryTree* build_tree(KernelHandle* kh, plat::Heap* heap, DrpzParser* parser, DrebyIndex* ix, int mode,
                           DryDocIndex* dwi = nullptr) {
  DryTree* tree = nullptr;
  if (drymcreate(kh, heap, parser, &tree, drebytnew, drebypnew, drebyenew, drebysnew, ix, mode, 0, dwi) != 0)
    return nullptr;
  return tree;
}

// The hits of a built tree from `target` on as "doc:score ..." (the tree
// is freed); "ERR <stack>" on failure.
inline std::string run_hits(KernelHandle* kh, DryTree* tree, std::uint32_t target) {
  if (tree == nullptr) return "ERR " + support::error_numbers_text(kh);
  std::string out;
  const int rc = drymhits(
      tree, target,
      [](void* u, std::uint32_t doc, std::uint8_t score) {
        auto* s = static_cast<std::string*>(u);
        if (doc == 0) return 0;
        *s += (s->empty() ? "" : " ") + std::to_string(doc) + ":" + std::to_string(score);
        return 0;
      },
      &out);
  EXPECT_EQ(drymfree(tree), 0);
  return rc == 0 ? out : "ERR " + support::error_numbers_text(kh);
}

// The occurrences of a built tree as "(offset,token,length,score) ..."
// (the tree is freed); "ERR <stack>" on failure.
inline std::string run_occurs(KernelHandle* kh, DryTree* tree) {
  if (tree == nullptr) return "ERR " + support::error_numbers_text(kh);
  std::string out;
  const int rc = drymoccurs(
      tree,
      [](void* u, const DryOccur* o) {
        auto* s = static_cast<std::string*>(u);
        if (o == nullptr) return 0;
        *s += (s->empty() ? "(" : " (") + std::to_string(o->offset) + "," + std::to_string(o->token) + "," +
              std::to_string(o->length) + "," + std::to_string(o->score) + ")";
        return 0;
      },
      &out);
  EXPECT_EQ(drymfree(tree), 0);
  return rc == 0 ? out : "ERR " + support::error_numbers_text(kh);
}

// Writes the dump line of every node, depth first, into a string.
inline std::string dump_tree(DryNode* n, int depth) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  n->head.ops.dump(f, n, depth);
  std::fclose(f);
  std::string out(text, size);
  std::free(text);
  for (int i = 0; i < n->nchild; ++i) out += dump_tree(n->children[i], depth + 1);
  return out;
}

// ---- the fixture ----

struct Doc {
  std::uint32_t id;  // document id
  std::string text;  // blank-separated words
};

inline std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class EvalTest : public ::testing::Test {
 protected:
  static inline std::unique_ptr<support::ScopedEnv> cost_;  // cheap password hashes, for the suite
  static inline std::unique_ptr<support::ScopedEnv> busy_;  // how long a session waits for a lock
  static inline std::unique_ptr<support::TempDir> dir_;     // temporary directory of the suite
  static inline std::string path_;                          // the database file

  static void SetUpTestSuite() {
    cost_ = std::make_unique<support::ScopedEnv>("VLM_PWHASH_COST");
    busy_ = std::make_unique<support::ScopedEnv>("VLM_BUSY_TIMEOUT");
    cost_->set(support::kTestHashCost);
    busy_->set("5000");
    dir_ = std::make_unique<support::TempDir>();
    path_ = dir_->file("eval.db");
    std::string detail;
    ASSERT_EQ(vdb::admin_create_database(path_, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "scott", "tiger-Pw1", 9, false, &detail), 0) << detail;
  }
  static void TearDownTestSuite() {
    dir_.reset();
    busy_.reset();
    cost_.reset();
  }

  support::ScopedKernelHandle kernel_;  // owner of the handle
  KernelHandle* kh = nullptr;
  plat::Heap* heap = nullptr;  // the tree's heap
  StopList stops{{6, 1, nullptr}, {stop_none, stop_none2, stop_none, stop_none3, stop_none4, stop_lookup}, {}};
  DrebyIndex ix{"DR_00001_I1T1", "word_text",  "first_doc",  "word_info", vci::kExtUnsigned, 0,
                "DR_00001_SQR",  "query_name", "session_id", "first_doc", "query_result",    nullptr};
  DrpzParser* parser = nullptr;
  DrdTemplate theme_lexer{4, kDrpzThemeLexer, nullptr};  // set up with it, a query is a theme query
  bool theme = false;

  void SetUp() override {
    ASSERT_EQ(kernel_.create(), 0);
    kh = kernel_.get();
    ASSERT_EQ(kernel_.connect("scott/tiger-Pw1@" + path_), 0);
    ASSERT_NO_FATAL_FAILURE(create_index_tables(&kh->lda));
    ASSERT_EQ(drumheap(kh, kh->heaps, &heap, nullptr, DRUM_HERE), 0);
    std::strcpy(kh->session_id, "17");
  }

  void TearDown() override {
    if (parser != nullptr) drpzdestroy(parser);
    kernel_.destroy();
    kh = nullptr;
  }

  int exec(const std::string& sql) { return support::exec(&kh->lda, sql); }

  // The error stack as "N N ...", oldest first.
  std::string errors() const { return support::error_numbers_text(kh); }

  std::vector<std::uint8_t> encode(const std::vector<Entry>& entries, int scheme) {
    return encode_postings(kh, entries, scheme);
  }
  void insert_row(const std::string& word, std::uint32_t first_doc, const std::vector<std::uint8_t>& list) {
    insert_index_row(&kh->lda, word, first_doc, list);
  }

  // Indexes the documents: every word that is not a stop word gets rows of
  // at most `per_row` documents each.
  void index(const std::vector<Doc>& docs, std::size_t per_row = 1000, int scheme = 0) {
    std::map<std::string, std::vector<Entry>> postings;
    for (const Doc& d : docs) {
      const std::vector<std::string> words = split(d.text);
      auto number = [&](const std::string& w) {
        std::int32_t n = 0;
        stop_lookup(&stops, w.c_str(), &n);
        return n;
      };
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (number(words[i]) != 0) continue;
        Entry e{d.id, static_cast<std::uint32_t>(i + 1), {}, {}};
        for (std::size_t j = i; j > 0 && number(words[j - 1]) != 0; --j)
          e.l1.insert(e.l1.begin(), static_cast<std::uint16_t>(number(words[j - 1])));
        for (std::size_t j = i + 1; j < words.size() && number(words[j]) != 0; ++j)
          e.l2.push_back(static_cast<std::uint16_t>(number(words[j])));
        postings[words[i]].push_back(e);
      }
    }
    write_postings(kh, postings, per_row, scheme);
  }

  // A parser component holding `query`, parsed with flag word `flags`.
  int parse(const std::string& query, std::uint16_t flags = 0) {
    if (parser != nullptr) drpzdestroy(parser);
    parser = drpzcreate(kh, kDrpzReady);
    if (parser == nullptr) return 1;
    if (drpzsetup(parser, flags, "SCOTT", "17", nullptr, nullptr, theme ? &theme_lexer : nullptr, &stops, nullptr, 0) !=
        0)
      return 1;
    return drpzparse(parser, query.c_str());
  }

  // The tree of the parsed query in `mode`.
  DryTree* build(int mode, DryDocIndex* dwi = nullptr) { return build_tree(kh, heap, parser, &ix, mode, dwi); }

  // Hits of `query` from `target` on as "doc:score ..."; "ERR <stack>" on failure.
  std::string hits(const std::string& query, std::uint32_t target = 0) {
    if (parse(query) != 0) return "ERR parse " + errors();
    return run_hits(kh, build(kDryModeIndex), target);
  }

  // Occurrences of `query` in the document `text` as "(offset,token,length,score) ...".
  std::string occurs(const std::string& query, const std::string& text, int* open_lookups = nullptr) {
    std::vector<DocWord> words;
    std::size_t at = 0;
    for (const std::string& w : split(text)) {
      at = text.find(w, at);
      words.push_back({w, static_cast<std::int32_t>(at), static_cast<std::uint16_t>(w.size())});
      at += w.size();
    }
    DocIndex d;
    fill_doc_index(d, words);
    if (parse(query) != 0) return "ERR parse " + errors();
    const std::string out = run_occurs(kh, build(kDryModeDoc, &d.head));
    if (open_lookups != nullptr) *open_lookups = d.lookups;
    return out;
  }
};

}  // namespace evaltest
