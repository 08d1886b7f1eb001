// The document word index: built from a lexer's tokens of one document (a
// stand-in lexer hands over the token records, so types and counts can be
// chosen), for a policy of the real dictionary; lookups of one word, of
// several words merged in document order, and of a prefix; the inline
// first occurrence and the chain of 1024-record blocks; theme tokens left
// out.
#include "index/drhi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lexer/drl.h"
#include "support/engine_fixture.h"

namespace {

using enginetest::EngineTest;

// A token the stand-in lexer hands over: text, type, offset, span.
struct Tok {
  std::string text;
  std::uint8_t type;
  std::int32_t offset;
  std::uint8_t span;
};

// A lexer of one document: its tokens in batches of at most 256, the last
// batch ending with the end token (answer 2).
struct FakeLexer {
  DrlLexer head;
  std::vector<Tok> toks;
  std::vector<DrlToken> batch;
  std::size_t at = 0;
  int starts = 0;
};

FakeLexer* fake(DrlLexer* l) { return reinterpret_cast<FakeLexer*>(l); }

int fake_start(DrlLexer* l, std::int32_t*, char** key) {
  EXPECT_EQ(key, nullptr);  // the current document, no next one
  fake(l)->at = 0;
  ++fake(l)->starts;
  return 0;
}

int fake_tokens(DrlLexer* l, int, DrlToken** out, int* n) {
  FakeLexer* f = fake(l);
  f->batch.clear();
  while (f->at < f->toks.size() && f->batch.size() < kDrlBatchMax - 1) {
    const Tok& t = f->toks[f->at++];
    f->batch.push_back(DrlToken{t.text.empty() ? nullptr : t.text.c_str(), t.offset, 0,
                                static_cast<std::uint8_t>(t.text.size()), t.type, 0, 1, t.span});
  }
  const bool last = f->at == f->toks.size();
  if (last) f->batch.push_back(DrlToken{nullptr, 0, 0, 0, kDrlTypeEnd, 0, 0, 0});
  *out = f->batch.data();
  *n = static_cast<int>(f->batch.size());
  return last ? 2 : 0;
}

class DrhiTest : public EngineTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineTest::SetUp());
    policy(3, 1);
    lexer_.head.head = DrdTemplate{kDrdClassLexer, kDrlTemplateBasic, nullptr};
    lexer_.head.ops.start = fake_start;
    lexer_.head.ops.tokens = fake_tokens;
  }
  void TearDown() override {
    if (dwi_ != nullptr) {
      EXPECT_EQ(drhifree(dwi_), 0);
    }
    EngineTest::TearDown();
  }

  // Builds the index of words separated by blanks, all of type 1, each at
  // its offset in the text with its length as span.
  void build(const std::string& text) {
    std::vector<Tok> toks;
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t end = std::min(text.find(' ', i), text.size());
      if (end > i)
        toks.push_back(
            {text.substr(i, end - i), kDrlTypeWord, static_cast<std::int32_t>(i), static_cast<std::uint8_t>(end - i)});
      i = end + 1;
    }
    build(toks);
  }
  void build(const std::vector<Tok>& toks) {
    lexer_.toks = toks;
    dwi_ = drhicreate(kh_, 3);
    ASSERT_NE(dwi_, nullptr) << stack_text();
    ASSERT_EQ(drhibuild(dwi_, &lexer_.head), 0) << stack_text();
  }

  // Every occurrence a lookup gives, "token@offset" each, and releases it.
  std::string drain(DryDocLookup* r) {
    std::string out;
    for (;;) {
      DryOccur* o = nullptr;
      EXPECT_EQ(dwi_->head.ops.next(&dwi_->head, r, &o), 0);
      if (o == nullptr) break;
      out += (out.empty() ? "" : " ") + std::to_string(o->token) + "@" + std::to_string(o->offset);
    }
    EXPECT_EQ(dwi_->head.ops.release(&dwi_->head, &r), 0);
    EXPECT_EQ(r, nullptr);
    return out;
  }
  std::string look(const char* word) {
    DryDocLookup* r = nullptr;
    EXPECT_EQ(dwi_->head.ops.look(&dwi_->head, word, &r), 0);
    return drain(r);
  }
  std::string lookn(std::vector<std::string> words) {
    std::vector<char*> w;
    for (std::string& s : words) w.push_back(s.data());
    DryDocLookup* r = nullptr;
    EXPECT_EQ(dwi_->head.ops.lookn(&dwi_->head, w.data(), static_cast<int>(w.size()), &r), 0);
    return drain(r);
  }
  std::string prefix(const char* p) {
    DryDocLookup* r = nullptr;
    EXPECT_EQ(dwi_->head.ops.prefix(&dwi_->head, p, &r), 0);
    return drain(r);
  }

  FakeLexer lexer_{};
  DrhiIndex* dwi_ = nullptr;
};

TEST_F(DrhiTest, HeadAndOccurrenceFields) {
  build("CAT SAT ON THE CAT");
  EXPECT_EQ(dwi_->head.cls, 17u);
  EXPECT_EQ(dwi_->head.obj, 1u);
  EXPECT_EQ(dwi_->head.name, nullptr);
  EXPECT_EQ(lexer_.starts, 1);
  DryDocLookup* r = nullptr;
  ASSERT_EQ(drhilook(&dwi_->head, "CAT", &r), 0);
  DryOccur* o = nullptr;
  drhinext(&dwi_->head, r, &o);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->offset, 0);
  EXPECT_EQ(o->token, 0);
  EXPECT_EQ(o->length, 3);
  EXPECT_EQ(o->score, 100);
  drhinext(&dwi_->head, r, &o);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->offset, 15);
  EXPECT_EQ(o->token, 4);
  drhirelease(&dwi_->head, &r);
}

TEST_F(DrhiTest, AWordOccurringOnceNeedsNoBlockRecord) {
  build("CAT DOG CAT");
  // Only the second CAT took a block record; DOG's lives in its element.
  EXPECT_EQ(dwi_->used, 1);
  DryDocLookup* r = nullptr;
  ASSERT_EQ(drhilook(&dwi_->head, "DOG", &r), 0);
  const DryOccur* dog = r->heads[0];
  EXPECT_TRUE(dog < dwi_->first_block || dog >= dwi_->first_block + kDrhiBlock);
  drhirelease(&dwi_->head, &r);
  EXPECT_EQ(look("CAT"), "0@0 2@8");
  EXPECT_EQ(look("DOG"), "1@4");
}

TEST_F(DrhiTest, AnAbsentWordGivesAnEmptyList) {
  build("CAT DOG");
  EXPECT_EQ(look("ZEBRA"), "");
  EXPECT_EQ(lookn({"ZEBRA", "EMU"}), "");
  EXPECT_EQ(prefix("ZE"), "");
  // An empty document too.
  drhifree(dwi_);
  build(std::vector<Tok>{});
  EXPECT_EQ(look("CAT"), "");
}

TEST_F(DrhiTest, SeveralWordsComeBackInDocumentOrder) {
  build("CAT DOG EMU DOG CAT");
  // The second word occurs first: its first occurrence comes first.
  EXPECT_EQ(lookn({"DOG", "CAT"}), "0@0 1@4 3@12 4@16");
  EXPECT_EQ(lookn({"EMU", "ZEBRA", "CAT"}), "0@0 2@8 4@16");
  // A word named twice (a set "cat = cat") gives its occurrences once.
  EXPECT_EQ(lookn({"CAT", "CAT"}), "0@0 4@16");
  EXPECT_EQ(lookn({"CAT", "DOG", "CAT", "DOG"}), "0@0 1@4 3@12 4@16");
}

TEST_F(DrhiTest, PrefixLookup) {
  build("CAT CATALOG DOG CA CATS");
  EXPECT_EQ(prefix("CAT"), "0@0 1@4 4@19");
  EXPECT_EQ(prefix("CA"), "0@0 1@4 3@16 4@19");
  EXPECT_EQ(prefix("CATALOGUE"), "");
  EXPECT_EQ(prefix(""), "0@0 1@4 2@12 3@16 4@19");
  // More than 256 matching words grow the heads.
  drhifree(dwi_);
  std::vector<Tok> many;
  for (int i = 0; i < 600; ++i) many.push_back({"W" + std::to_string(i), kDrlTypeWord, i * 5, 4});
  build(many);
  DryDocLookup* r = nullptr;
  ASSERT_EQ(drhiprefix(&dwi_->head, "W", &r), 0);
  EXPECT_EQ(r->count, 600);
  int n = 0;
  std::int32_t last = -1;
  for (DryOccur* o = nullptr; drhinext(&dwi_->head, r, &o) == 0 && o != nullptr; ++n) {
    EXPECT_GT(o->token, last);
    last = o->token;
  }
  EXPECT_EQ(n, 600);
  drhirelease(&dwi_->head, &r);
}

TEST_F(DrhiTest, The1025thBlockRecordStartsASecondBlock) {
  struct Case {
    int occurrences;  // of one word: the first is inline, the others take block records
    int links;        // further blocks chained
    int used;         // records used in the current block
  };
  const Case cases[] = {{1, 0, 0}, {1025, 0, 1024}, {1026, 1, 1}, {2049, 1, 1024}, {2050, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.occurrences);
    std::vector<Tok> toks;
    for (int i = 0; i < c.occurrences; ++i) toks.push_back({"W", kDrlTypeWord, i * 2, 1});
    build(toks);
    int links = 0;
    for (DrhiLink* l = dwi_->chain; l != nullptr; l = l->next) ++links;
    EXPECT_EQ(links, c.links);
    EXPECT_EQ(dwi_->used, c.used);
    // Every occurrence is still found, in order.
    DryDocLookup* r = nullptr;
    ASSERT_EQ(drhilook(&dwi_->head, "W", &r), 0);
    int n = 0;
    for (DryOccur* o = nullptr; drhinext(&dwi_->head, r, &o) == 0 && o != nullptr; ++n) EXPECT_EQ(o->token, n);
    EXPECT_EQ(n, c.occurrences);
    drhirelease(&dwi_->head, &r);
    EXPECT_EQ(drhifree(dwi_), 0);
    dwi_ = nullptr;
  }
}

TEST_F(DrhiTest, OnlyWordTokensAreEnteredAndNumbered) {
  build(std::vector<Tok>{
      {"CAT", kDrlTypeWord, 0, 3},
      {"ECONOMY", kDrlTypeTheme, 0, 0},  // a theme token: neither entered nor counted
      {"", kDrlTypeSentence, 0, 0},
      {"42", kDrlTypeNumber, 4, 2},
      {"", kDrlTypeParagraph, 0, 0},
      {"B2B", kDrlTypeMixed, 7, 3},
      {"XY", kDrlTypeWide, 11, 4},
      {"X", kDrlTypeWideOne, 15, 2},
      {"Y", kDrlTypeWideTail, 17, 2},
  });
  EXPECT_EQ(look("ECONOMY"), "");
  EXPECT_EQ(lookn({"CAT", "42", "B2B", "XY", "X", "Y"}), "0@0 1@4 2@7 3@11 4@15 5@17");
}

TEST_F(DrhiTest, APolicyThatCannotBeHadGivesNoIndex) {
  EXPECT_EQ(drhicreate(kh_, 99), nullptr);
  drueclear(kh_);
}

}  // namespace
