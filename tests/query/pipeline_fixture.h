// Fixture of the query tests that run through the real components: a
// policy whose basic lexer and stop list the component factory makes from
// dictionary rows (the lexer folder's rows registered at set-up, as a
// program that runs policies does at start-up), an index table written from
// documents that this lexer tokenizes in index mode with positions and
// stop-word lists as the indexing loop keeps them, and the query-parser
// component set up with the same lexer (query mode) and stop list.
//
// Stop words: THE (1), OF (2), IN (3).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "eval_fixture.h"
#include "support/kernel_errors.h"
#include "support/lexer_fixture.h"

namespace pipelinetest {

using evaltest::Doc;  // its text is what the lexer reads
using evaltest::DocWord;
using evaltest::Entry;

// An engine (class 7) that knows stored queries by name (slot 14) and
// notes, per refresh (slot 12), the stored query and the MAX_DOC and
// FIRST_DOC numbers the parser then holds for it.
struct Engine {
  DrdTemplate head;
  void* ops[20];
  std::map<std::string, std::string> texts;
  std::vector<std::string> refreshes;  // "name max first-last" per refresh
  KernelHandle* kh = nullptr;
};

inline int engine_text(void* e, const char* name, const char*, char* buf, std::int16_t size, const char*) {
  auto* x = static_cast<Engine*>(e);
  auto it = x->texts.find(name);
  if (it == x->texts.end()) return druepush(x->kh, 0, 10825, 2, {plat::arg_text(name)});
  std::snprintf(buf, static_cast<std::size_t>(size), "%s", it->second.c_str());
  return 0;
}

inline int engine_refresh(void* e, const char* name, const char*, void* p, std::int16_t) {
  auto* parser = static_cast<DrpzParser*>(p);
  static_cast<Engine*>(e)->refreshes.push_back(std::string(name) + " " + std::to_string(drpzmaxdoc(parser)) + " " +
                                               std::to_string(drpzfirstdoc(parser)) + "-" +
                                               std::to_string(drpzlastdoc(parser)));
  return 0;
}

class PipelineTest : public lexertest::LexerTest {
 protected:
  DrdPolicy* pol = nullptr;                 // the policy
  lexertest::TestFilter* source = nullptr;  // its filter's documents
  DrlLexer* lexer = nullptr;                // its basic lexer, made by the factory
  DrwsaStopList* stoplist = nullptr;        // its stop list, made by the factory
  plat::Heap* heap = nullptr;               // the evaluation tree's heap
  DrpzParser* parser = nullptr;             // the component of the last parse
  Engine engine{{7, 1, nullptr}, {}, {}, {}, nullptr};
  DrebyIndex ix{"DR_00001_I1T1", "word_text",  "first_doc",  "word_info", vci::kExtUnsigned, 0,
                "DR_00001_SQR",  "query_name", "session_id", "first_doc", "query_result",    nullptr};
  std::map<std::uint32_t, std::vector<DocWord>> words_of;  // indexed tokens of each document

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LexerTest::SetUp());
    ASSERT_EQ(drumheap(kh_, kh_->heaps, &heap, nullptr, DRUM_HERE), 0);
    std::strcpy(kh_->session_id, "17");
    ASSERT_NO_FATAL_FAILURE(evaltest::create_index_tables(&kh_->lda));
    pol = policy(pref(kDrdClassLexer, {}), stop_pref({"the", "of", "in"}));
    ASSERT_NE(pol, nullptr);
    source = filter();
    lexer = lexer_of(pol, source);
    ASSERT_NE(lexer, nullptr) << stack_text();
    stoplist = stoplist_of(pol);
    ASSERT_NE(stoplist, nullptr) << stack_text();
    ASSERT_EQ(lexer->ops.mode(lexer, kDrlModeQuery), 0);
    engine.ops[12] = reinterpret_cast<void*>(engine_refresh);
    engine.ops[14] = reinterpret_cast<void*>(engine_text);
    engine.kh = kh_;
  }

  void TearDown() override {
    if (parser != nullptr) drpzdestroy(parser);
    parser = nullptr;
    LexerTest::TearDown();
  }

  std::string errors() { return support::error_numbers_text(kh_); }

  std::int32_t stop_number(const std::string& word) {
    std::int32_t n = 0;
    EXPECT_EQ(stoplist->ops.lookup(stoplist, word.c_str(), &n), 0);
    return n;
  }

  // Indexes the documents through the policy's lexer in index mode: one
  // posting entry per indexed token that is not a stop word, positions from
  // 1 over every indexed token, list 1 the stop words right before the
  // word and list 2 those right after it; rows of at most `per_row`
  // documents.  The lexer is back in query mode afterwards.
  void index(const std::vector<Doc>& docs, std::size_t per_row = 1000) {
    for (const Doc& d : docs) source->add(std::to_string(d.id), d.text);
    ASSERT_EQ(lexer->ops.mode(lexer, kDrlModeIndex), 0);
    std::map<std::string, std::vector<Entry>> postings;
    for (const Doc& d : docs) {
      std::vector<DocWord>& words = words_of[d.id];
      for (const lexertest::Tok& t : document(lexer)) {
        if (t.type == kDrlTypeWord || t.type == kDrlTypeNumber || t.type == kDrlTypeMixed)
          words.push_back({t.text, t.offset, static_cast<std::uint16_t>(t.span)});
      }
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (stop_number(words[i].text) != 0) continue;
        Entry e{d.id, static_cast<std::uint32_t>(i + 1), {}, {}};
        for (std::size_t j = i; j > 0 && stop_number(words[j - 1].text) != 0; --j)
          e.l1.insert(e.l1.begin(), static_cast<std::uint16_t>(stop_number(words[j - 1].text)));
        for (std::size_t j = i + 1; j < words.size() && stop_number(words[j].text) != 0; ++j)
          e.l2.push_back(static_cast<std::uint16_t>(stop_number(words[j].text)));
        postings[words[i].text].push_back(e);
      }
    }
    evaltest::write_postings(kh_, postings, per_row, 0);
    ASSERT_EQ(lexer->ops.mode(lexer, kDrlModeQuery), 0);
  }

  // A new component holding `query` parsed with flag word `flags`, set up
  // as the policy operations do (no stop list for parse only).  0, 1 or 7.
  int parse(const std::string& query, std::uint16_t flags) {
    if (parser != nullptr) drpzdestroy(parser);
    drueclear(kh_);
    parser = drpzcreate(kh_, kDrpzReady);
    if (parser == nullptr) return 1;
    void* stops = flags == kDrpzFlagsParse ? nullptr : stoplist;
    if (drpzsetup(parser, flags, "SCOTT", "17", nullptr, nullptr, lexer, stops, &engine, 0) != 0) return 1;
    return drpzparse(parser, query.c_str());
  }

  // The printed tree of `query` after the passes of `flags`, or "!" and
  // the error stack.
  std::string printed(const std::string& query, std::uint16_t flags = kDrpzFlagsQuery) {
    // What the parse says: on the handle's message output (here standard
    // output) and the component's diagnostics on standard error.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = parse(query, flags);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    if (rc != 0) return "!" + errors() + (said.empty() ? "" : " said " + said);
    char buf[8192];
    if (drpzprint(parser, buf, sizeof buf) != 0) return "!print " + errors();
    return buf;
  }

  // The hits of `query` (flag word 127) from `target` on.
  std::string hits(const std::string& query, std::uint32_t target = 0) {
    if (parse(query, kDrpzFlagsQuery) != 0) return "ERR parse " + errors();
    return evaltest::run_hits(kh_, evaltest::build_tree(kh_, heap, parser, &ix, kDryModeIndex), target);
  }

  // The occurrences of `query` (flag word 191) in document `id`.
  std::string occurs(const std::string& query, std::uint32_t id, int* open_lookups = nullptr) {
    evaltest::DocIndex d;
    evaltest::fill_doc_index(d, words_of[id]);
    if (parse(query, kDrpzFlagsOneDoc) != 0) return "ERR parse " + errors();
    const std::string out =
        evaltest::run_occurs(kh_, evaltest::build_tree(kh_, heap, parser, &ix, kDryModeDoc, &d.head));
    if (open_lookups != nullptr) *open_lookups = d.lookups;
    return out;
  }
};

}  // namespace pipelinetest
