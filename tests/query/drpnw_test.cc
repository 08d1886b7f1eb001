// Word expansion: words with the wildcard, stem, fuzzy and soundex
// modifiers replaced by what the word list finds for them.  The word list
// here is the test's own: it presents the word list's head and answers
// slot 4 from small tables, and logs every call, so that the number and
// order of calls can be checked along with the trees.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kernel/drdobj.h"
#include "platform/core/heap.h"
#include "query/drpz.h"
#include "query_fixture.h"

namespace query_test {
namespace {

// ---- the word list (class 5) ----

struct WordList {
  DrdWordListTemplate head{{5, 1, nullptr}, 0};
  void* ops[8] = {};
  KernelHandle* kh = nullptr;
  std::vector<std::string> vocabulary;                                   // index words the patterns match
  std::map<int, std::map<std::string, std::vector<std::string>>> forms;  // operation -> word -> forms
  int answer = 0;                                                        // 1 or 7: every call answers that
  int reason = 0;                                                        // a warning pushed with the answer 7
  std::vector<std::string> calls;                                        // "operation:word,word,..."
  std::deque<std::string> texts;                                         // the answer's texts
  std::vector<const char*> result;                                       // the answer
};

// A LIKE pattern: '%' any run of characters, '_' one character.
bool like(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '%') return like(pattern + 1, text) || (*text != '\0' && like(pattern, text + 1));
  if (*text == '\0') return false;
  return (*pattern == '_' || *pattern == *text) && like(pattern + 1, text + 1);
}

int wl_expand(void* o, const char* const* words, int count, int operation, void* filter, const char* const** result) {
  auto* x = static_cast<WordList*>(o);
  EXPECT_EQ(filter, nullptr);
  std::string call = std::to_string(operation) + ":";
  for (int i = 0; i < count; ++i) call += (i ? "," : "") + std::string(words[i]);
  x->calls.push_back(call);
  if (x->answer == 1) return druepush(x->kh, 0, 51002, plat::kKindError);
  if (x->answer == 7) {
    if (x->reason != 0) druepush(x->kh, 0, x->reason, plat::kKindWarning);
    return 7;
  }
  x->texts.clear();
  x->result.clear();
  for (int i = 0; i < count; ++i) {
    x->result.push_back(x->texts.emplace_back(words[i]).c_str());
    if (operation == 0) {
      for (const std::string& v : x->vocabulary)
        if (like(words[i], v.c_str())) x->result.push_back(x->texts.emplace_back(v).c_str());
    } else {
      auto it = x->forms[operation].find(words[i]);
      if (it != x->forms[operation].end())
        for (const std::string& f : it->second) x->result.push_back(x->texts.emplace_back(f).c_str());
    }
    x->result.push_back(nullptr);
  }
  *result = x->result.data();
  return 0;
}

// ---- a lexer (class 4) for the whole parse: words cut at blanks, upper-cased ----

struct Lexer {
  DrdTemplate head;
  void* ops[8];
  std::vector<DrpzToken> out;
  std::vector<std::string> texts;
  std::vector<std::string> seen;  // each text the query operation got, with its switch
};

int lex_query(void* l, const char* text, std::uint8_t sw) {
  auto* x = static_cast<Lexer*>(l);
  x->seen.push_back(std::string(text) + (sw ? "/w" : ""));
  x->out.clear();
  x->texts.clear();
  std::string w;
  for (const char* c = text;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!w.empty()) x->texts.push_back(w);
      w.clear();
      if (*c == '\0') break;
    } else {
      w += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
  }
  for (const std::string& t : x->texts)
    x->out.push_back({t.c_str(), 0, 0, static_cast<std::uint8_t>(t.size()), 1, 0, 1, 0});
  x->out.push_back({nullptr, 0, 0, 0, 7, 0, 0, 0});
  return 0;
}

int lex_tokens(void* l, int, DrpzToken** tokens, int* count) {
  auto* x = static_cast<Lexer*>(l);
  *tokens = x->out.data();
  *count = static_cast<int>(x->out.size());
  return 2;
}

class DrpnwTest : public QueryTest {
 protected:
  WordList wl;
  Lexer lexer{{4, 1, nullptr}, {}, {}, {}, {}};
  DrpzParser* p = nullptr;
  std::string said;  // standard output of the last parse

  void SetUp() override {
    QueryTest::SetUp();
    wl.ops[kDrpzSlotWordExpand] = reinterpret_cast<void*>(wl_expand);
    wl.kh = kh_;
    wl.vocabulary = {"cat", "catalog", "cattle", "cat", "car", "dog", "smith", "smyth"};
    wl.forms[3] = {{"cat", {"cats"}}, {"car", {"cars"}}, {"catalog", {"catalogs", "cat"}}};
    wl.forms[2] = {{"dog", {"dug", "dig"}}};
    wl.forms[1] = {{"smith", {"smyth"}}};
    lexer.ops[kDrpzSlotLexQuery] = reinterpret_cast<void*>(lex_query);
    lexer.ops[kDrpzSlotLexTokens] = reinterpret_cast<void*>(lex_tokens);
  }
  void TearDown() override {
    if (p != nullptr) drpzdestroy(p);
    QueryTest::TearDown();
  }

  // A component set up with flag word `flags`, the test's word list (unless
  // `wordlist` is null) and, when asked, the lexer.
  void make(std::uint16_t flags, void* wordlist, bool with_lexer = false) {
    if (p != nullptr) drpzdestroy(p);
    drueclear(kh_);
    wl.calls.clear();
    p = drpzcreate(kh_, kDrpzReady);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(drpzsetup(p, flags, "SCOTT", "17", wordlist, nullptr, with_lexer ? &lexer : nullptr, nullptr, nullptr, 0),
              0);
  }

  // Parses `query` with modifiers and word expansion (or `flags`), the
  // test's word list unless `with_wordlist` is false: the compact tree, or
  // "!" and the error stack.
  std::string expand(const char* query, std::uint16_t flags = kDrpnModifiers | kDrpnExpand, bool with_wordlist = true,
                     bool with_lexer = false) {
    make(flags, with_wordlist ? &wl : nullptr, with_lexer);
    testing::internal::CaptureStderr();
    const int rc = drpzparse(p, query);
    said = testing::internal::GetCapturedStderr();
    if (rc != 0) return "!" + errors();
    DrpBlock* b = nullptr;
    DrpNode* root = drpzroot(p, &b);
    return root == nullptr ? "-" : tree(b, drpzindex(b, root));
  }

  // The answer of the passes themselves (the parse answers 1 for any
  // failure): `query` parsed alone, then expanded with modifiers and words.
  int passes(const char* query) {
    make(0, &wl);
    EXPECT_EQ(drpzparse(p, query), 0);
    drueclear(kh_);
    testing::internal::CaptureStderr();
    const int rc = drpnexpand(p, &p->block, kDrpnModifiers | kDrpnExpand, "");
    said = testing::internal::GetCapturedStderr();
    return rc;
  }

  std::string calls() const {
    std::string out;
    for (const std::string& c : wl.calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }
};

// ---- the trees ----

TEST_F(DrpnwTest, WordsAndTheirAlternatives) {
  const struct {
    const char* query;
    const char* tree;   // after the pass
    const char* calls;  // the word-list calls, "operation:words"
  } cases[] = {
      // Nothing to expand: no call, the tree as parsed.
      {"cat & dog", "AND(cat,dog)", ""},
      {"cat = dog", "EQUIVALENCE(cat,dog)", ""},
      // Wildcards: nothing found keeps the text; one word replaces it; more
      // make an EQUIVALENCE in collation order with each word once.
      {"zz%", "w:zz%", "0:zz%"},
      {"catt%", "w:cattle", "0:catt%"},
      {"cat%", "w:EQUIVALENCE(cat,catalog,cattle)", "0:cat%"},
      {"c_t", "w:cat", "0:c_t"},
      // Stems keep the word itself: only itself keeps the text, another
      // form makes an EQUIVALENCE of the two.
      {"$dog", "$dog", "3:dog"},
      {"$cat", "$EQUIVALENCE(cat,cats)", "3:cat"},
      // Wildcard, then the stems of what the pattern found, all in one call.
      {"$cat%", "$w:EQUIVALENCE(cat,catalog,catalogs,cats,cattle)", "0:cat% 3:cat,catalog,cattle"},
      // A pattern that finds nothing takes no part in the later operations.
      {"$zz% & $cat", "AND($w:zz%,$EQUIVALENCE(cat,cats))", "0:zz% 3:cat"},
      // The same word twice: both expanded, one call.
      {"cat% & cat%", "AND(w:EQUIVALENCE(cat,catalog,cattle),w:EQUIVALENCE(cat,catalog,cattle))", "0:cat%,cat%"},
      // The operations run wildcard, stem, fuzzy, soundex, whatever the
      // order of the words.
      {"!smith & ?dog & $car & ca%",
       "AND(!EQUIVALENCE(smith,smyth),?EQUIVALENCE(dig,dog,dug),$EQUIVALENCE(car,cars),"
       "w:EQUIVALENCE(car,cat,catalog,cattle))",
       "0:ca% 3:car 2:dog 1:smith"},
      // Modifiers of an operator reach its words first.
      {"$(cat | dog)", "$OR($EQUIVALENCE(cat,cats),$dog)", "3:cat,dog"},
      {"$[cat | dog]", "[OR(cat,dog)]", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand(c.query), c.tree) << c.query;
    EXPECT_EQ(calls(), c.calls) << c.query;
    EXPECT_EQ(said, "") << c.query;
  }
}

// The alternatives of one word stand below 2,560; more refuse the query
// with one 50937.  The limit counts words, not
// the word list's rows: its wildcard answer holds a word once for each of
// its index rows, and 2,559 words of three rows each still pass.
TEST_F(DrpnwTest, AlternativesPerWordStayBelow2560) {
  const struct {
    int words;   // distinct words the pattern matches
    int copies;  // rows of each in the word list's answer
  } cases[] = {{2559, 1}, {2560, 1}, {2559, 3}, {2560, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.words) + " words, " + std::to_string(c.copies) + " rows each");
    wl.vocabulary.clear();
    for (int copy = 0; copy < c.copies; ++copy)
      for (int i = 0; i < c.words; ++i) wl.vocabulary.push_back("w" + std::to_string(10000 + i));
    const std::string got = expand("w%");
    if (c.words == 2559) {
      ASSERT_EQ(got.rfind("w:EQUIVALENCE(w10000,w10001,", 0), 0u) << got.substr(0, 80);
      const DrpNode* root = drpnode(p->block, p->block->root);
      EXPECT_EQ(root->children, 2559);
      EXPECT_EQ(tree(p->block, root->last_child), "w12558");
    } else {
      EXPECT_EQ(got, "!50937");
      EXPECT_EQ(passes("w%"), 7);
    }
  }
}

// The word list's failures end the pass: 7 stops it with the word list's
// own reason alone (soundex without a soundex word list: 10818), or with
// one 50937 when it gave none; 1 with 50935 from the pass and from the
// expansion.  No further operation runs and the tree keeps its words.
TEST_F(DrpnwTest, WordListFailures) {
  const struct {
    int answer;
    int reason;
    const char* result;
    const char* said;
  } cases[] = {
      {7, 0, "!50937", ""},
      {7, 10818, "!10818", ""},
      {1, 0, "!51002 50935 50935", "component failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    wl.answer = c.answer;
    wl.reason = c.reason;
    EXPECT_EQ(passes("$cat% & ?dog"), c.answer);
    EXPECT_EQ(expand("$cat% & ?dog"), c.result) << c.answer;
    EXPECT_EQ(calls(), "0:cat%") << c.answer;
    EXPECT_EQ(said, c.said) << c.answer;
    EXPECT_EQ(tree(p->block, p->block->root), "AND($w:cat%,?dog)") << c.answer;
  }
}

// Without a word list a query with nothing to expand still runs; one with
// an expandable word fails instead of calling nowhere.
TEST_F(DrpnwTest, NoWordList) {
  EXPECT_EQ(expand("cat & dog", kDrpnModifiers | kDrpnExpand, false), "AND(cat,dog)");
  EXPECT_EQ(expand("cat & dog%", kDrpnModifiers | kDrpnExpand, false), "!50935 50935");
  EXPECT_EQ(said, "component failed\n");
}

// A word longer than the block buffer's string limit is carried whole.
TEST_F(DrpnwTest, LongWords) {
  const std::string stem(200, 'a');
  wl.vocabulary = {stem + "b", stem + "c"};
  wl.forms[3] = {{stem + "b", {stem + "bs"}}};
  EXPECT_EQ(expand((stem + "b%").c_str()), "w:" + stem + "b");
  EXPECT_EQ(expand(("$" + stem + "%").c_str()), "$w:EQUIVALENCE(" + stem + "b," + stem + "bs," + stem + "c)");
  EXPECT_EQ(calls(), "0:" + stem + "% 3:" + stem + "b," + stem + "c");
}

// Memory that runs out at any step of the pass fails it with 50935, never
// half-reports success; once there is enough the words are expanded.
TEST_F(DrpnwTest, ExhaustedMemory) {
  bool done = false;
  long n = 0;
  for (; n < 200 && !done; ++n) {
    make(0, &wl);
    ASSERT_EQ(drpzparse(p, "$cat% & ?dog & zz%"), 0);
    drueclear(kh_);
    testing::internal::CaptureStderr();
    plat::HeapManager::fail_after(n);
    const int rc = drpnexpand(p, &p->block, kDrpnModifiers | kDrpnExpand, "");
    plat::HeapManager::fail_never();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p->block->block_buffer, nullptr);
    if (rc == 0) {
      EXPECT_EQ(tree(p->block, p->block->root),
                "AND($w:EQUIVALENCE(cat,catalog,catalogs,cats,cattle),?EQUIVALENCE(dig,dog,dug),w:zz%)");
      done = true;
      break;
    }
    // The first allocation is the expansion's buffer, before the pass.
    if (n > 0) {
      EXPECT_NE(out.find("component failed\n"), std::string::npos) << n;
    }
    EXPECT_EQ(rc, 1) << n;
    int number = 0, kind = 0;
    druenum(kh_, druecount(kh_), &number, &kind);
    EXPECT_EQ(number, kDrpInternal) << "after " << n << " allocations: " << errors();
    EXPECT_TRUE(druefind(kh_, 10900)) << "after " << n << " allocations: " << errors();
  }
  EXPECT_TRUE(done);
  EXPECT_GE(n, 5) << "the buffer, the items and the arrays each failed once";
}

// A subtree that several identical calls share is walked once: its words
// go to the word list once and are expanded in place for every user.
TEST_F(DrpnwTest, ASharedSubtreeIsExpandedOnce) {
  make(0, &wl);
  ASSERT_EQ(drpzparse(p, "x"), 0);
  DrpBlock** b = &p->block;
  auto node = [&](std::uint8_t type, std::uint8_t level, const char* text) {
    std::int32_t off = 0, index = 0;
    if (text != nullptr) {
      EXPECT_EQ(drpastring(&off, text, b), 0);
    }
    EXPECT_EQ(drpanode(&index, b), 0);
    DrpNode* n = drpnode(*b, index);
    n->type = type;
    n->level = level;
    n->text = off;
    return index;
  };
  auto link = [&](std::int32_t parent, std::int32_t child) {
    DrpNode* n = drpnode(*b, parent);
    if (n->first_child == 0) {
      n->first_child = child;
    } else {
      drpnode(*b, n->last_child)->next = child;
    }
    n->last_child = child;
    ++n->children;
  };
  // AND(EXECUTE f -> shared 1, EXECUTE f -> shared 1, EXECUTE f -> shared 1, cat%)
  const std::int32_t word = node(kDrpNodeWord, kDrpLevelWord, "cat%");
  drpnode(*b, word)->flags = kDrpModWildcard;
  const std::int32_t shared = node(kDrpNodeShared, 0, nullptr);
  drpnode(*b, shared)->value = 1;
  drpnode(*b, shared)->value2 = 3;
  link(shared, word);
  const std::int32_t root = node(kDrpNodeAnd, kDrpLevelOperator, nullptr);
  for (int i = 0; i < 3; ++i) {
    const std::int32_t call = node(kDrpNodeExecute, kDrpLevelWord, "f");
    drpnode(*b, call)->first_child = drpnode(*b, call)->last_child = shared;
    drpnode(*b, call)->children = 1;
    link(root, call);
  }
  const std::int32_t own = node(kDrpNodeWord, kDrpLevelWord, "ca%");
  drpnode(*b, own)->flags = kDrpModWildcard;
  link(root, own);
  (*b)->root = root;
  (*b)->shared_counter = 1;

  ASSERT_EQ(drpnexpand(p, b, kDrpnExpand, ""), 0) << errors();
  EXPECT_EQ(calls(), "0:cat%,ca%");
  EXPECT_EQ(tree(*b, word), "w:EQUIVALENCE(cat,catalog,cattle)");
  EXPECT_EQ(tree(*b, own), "w:EQUIVALENCE(car,cat,catalog,cattle)");
  EXPECT_EQ((*b)->block_buffer, nullptr) << "the pass's buffer is gone with it";
}

// Through the whole parse under the query flag word: the lexer runs over
// the query's words, the pattern is expanded, the lexer runs again over
// the new words, and the normalisation leaves the EQUIVALENCE in the
// pattern's place.
TEST_F(DrpnwTest, ThroughTheParse) {
  wl.vocabulary = {"CAT", "CATTLE", "DOG", "CATALOG"};
  EXPECT_EQ(expand("cat% & dog", kDrpzFlagsQuery, true, true), "AND(w:EQUIVALENCE(CAT,CATALOG,CATTLE),DOG)");
  EXPECT_EQ(calls(), "0:CAT%");
  EXPECT_EQ(lexer.seen, (std::vector<std::string>{"cat%/w", "dog", "CAT", "CATALOG", "CATTLE"}));

  // The pattern's one match stays a word; nothing found leaves the pattern.
  EXPECT_EQ(expand("catt% & dog", kDrpzFlagsQuery, true, true), "AND(w:CATTLE,DOG)");
  EXPECT_EQ(expand("zz% | dog", kDrpzFlagsQuery, true, true), "OR(w:ZZ%,DOG)");
}

}  // namespace
}  // namespace query_test
