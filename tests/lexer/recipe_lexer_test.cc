// A lexer added the way ARCHITECTURE.md ("Where a change goes") has it, from
// the test tree alone: its object (a DrlLexer head, then its own fields),
// the eight operations, a create function over drdobjnew, and its factory
// row, filled after the one registration.  A preference of a test policy
// names the row's object; the policy's table is indexed and queried
// through the real datastore, filter, engine and query side.
//
// The lexer cuts its text at blanks, tabs and line feeds only and gives
// every piece upper-cased as a word, so its answers differ from the basic
// lexer's wherever punctuation stands inside a piece: "apple,pear" stays
// one word, which a query for "apple" does not find.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "index/drep.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "lexer/drl.h"
#include "lexer/drlfilter.h"
#include "platform/db/vci.h"
#include "query/drepq.h"
#include "query/drr.h"
#include "support/drd_fixture.h"

namespace {

// ---- the lexer ----

constexpr int kUpperDocSize = 4096;  // bytes of a document or query text it keeps; the rest is cut

// The lexer object: the head every lexer begins with, then its own fields.
// drdobjnew hands it out zero-filled and constructs nothing, so every field
// is plain data.
struct UpperWords {
  DrlLexer head;                   // template {4, basic, no name} and the operations
  KernelHandle* kh;                // set by drdobjnew
  plat::Heap* heap;                // set by drdobjnew
  std::int32_t policy;             // policy it is bound for; 0 until bound
  DrlFilter* filter;               // the policy's filter (index mode)
  int mode;                        // kDrlMode...
  bool unread;                     // index mode: the current document is still in the filter
  char key[kDrlKeyBufferSize];     // text key of the current document
  char text[kUpperDocSize];        // the current document or query text
  std::int32_t length;             // bytes in text
  std::int32_t pos;                // next byte of text to scan
  DrlToken tokens[kDrlBatchMax];   // the batch handed out
  char texts[kDrlTextBufferSize];  // the batch's token texts
};

UpperWords* upper(void* lexer) { return static_cast<UpperWords*>(lexer); }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Slot 0: the first bind keeps the policy and filter; a later one for the
// same policy only replaces the filter.  It takes no attributes.
int upper_bind(void* lexer, std::int32_t policy, void* filter, std::int32_t) {
  UpperWords* lx = upper(lexer);
  if (lx->policy != 0 && lx->policy != policy) return 1;
  lx->policy = policy;
  lx->filter = static_cast<DrlFilter*>(filter);
  return 0;
}

int upper_mode(DrlLexer* lexer, int mode) {
  UpperWords* lx = upper(lexer);
  if (mode != kDrlModeIndex && mode != kDrlModeQuery) return 1;
  lx->mode = mode;
  lx->length = lx->pos = 0;
  lx->unread = false;
  return 0;
}

int upper_precount(DrlLexer* lexer, std::int32_t* count) {
  UpperWords* lx = upper(lexer);
  return lx->filter->count(lx->filter, count);
}

// Slot 3: the filter's next document; its text is read at the first batch.
int upper_start(DrlLexer* lexer, std::int32_t* opcode, char** key) {
  UpperWords* lx = upper(lexer);
  if (lx->mode != kDrlModeIndex) return 1;
  lx->length = lx->pos = 0;
  lx->unread = true;
  if (key == nullptr) return 0;
  const int rc = lx->filter->next(lx->filter, opcode, lx->key);
  *key = lx->key;
  return rc == 0 || rc == 2 ? rc : 1;
}

int upper_query(DrlLexer* lexer, const char* text, std::uint8_t) {
  UpperWords* lx = upper(lexer);
  if (lx->mode != kDrlModeQuery) return 1;
  lx->length = static_cast<std::int32_t>(std::min(std::strlen(text), sizeof lx->text));
  std::memcpy(lx->text, text, static_cast<std::size_t>(lx->length));
  lx->pos = 0;
  return 0;
}

// Reads the rest of the filter's current document into text.
int read_document(UpperWords* lx) {
  lx->unread = false;
  for (;;) {
    std::int32_t got = 0;
    const std::int32_t room = kUpperDocSize - lx->length;
    if (room == 0) return 0;
    const int rc = lx->filter->read(lx->filter, lx->text + lx->length, room, &got);
    if (rc == 2) return 0;
    if (rc != 0) return 1;
    lx->length += got;
  }
}

// Slot 5: up to `max` tokens; the batch that holds the end token answers 2.
int upper_tokens(DrlLexer* lexer, int max, DrlToken** tokens, int* count) {
  UpperWords* lx = upper(lexer);
  if (lx->unread && read_document(lx) != 0) return 1;
  if (max <= 0 || max > kDrlBatchMax) max = kDrlBatchMax;
  int n = 0;
  std::size_t used = 0;
  while (n < max) {
    while (lx->pos < lx->length && blank(lx->text[lx->pos])) ++lx->pos;
    if (lx->pos == lx->length) {
      lx->tokens[n++] = DrlToken{nullptr, 0, 0, 0, kDrlTypeEnd, 0, 1, 0};
      *tokens = lx->tokens;
      *count = n;
      return 2;
    }
    const std::int32_t first = lx->pos;
    while (lx->pos < lx->length && !blank(lx->text[lx->pos])) ++lx->pos;
    const auto length = static_cast<std::size_t>(std::min(lx->pos - first, kDrlTextMax));
    if (used + length + 1 > sizeof lx->texts) {
      lx->pos = first;  // the next batch takes it
      break;
    }
    char* word = lx->texts + used;
    for (std::size_t i = 0; i < length; ++i) {
      const char c = lx->text[first + static_cast<std::int32_t>(i)];
      word[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    word[length] = '\0';
    used += length + 1;
    lx->tokens[n++] = DrlToken{word,         first, 0, static_cast<std::uint8_t>(length),
                               kDrlTypeWord, 0,     1, static_cast<std::uint8_t>(lx->pos - first)};
  }
  *tokens = lx->tokens;
  *count = n;
  return 0;
}

int upper_reset(DrlLexer*, int) { return 0; }

int upper_destroy(void* lexer) {
  UpperWords* lx = upper(lexer);
  KernelHandle* kh = lx->kh;
  drumfree(kh, kh->heaps, lx->heap, &lx);
  return 0;
}

constexpr DrlOps kUpperOps = {upper_bind,  upper_mode,   upper_precount, upper_start,
                              upper_query, upper_tokens, upper_reset,    upper_destroy};

// The create function of the factory row.
void* upper_create(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<UpperWords>(kh, heap, [](UpperWords& lx) {
    lx.head = DrlLexer{DrdTemplate{kDrdClassLexer, kDrlTemplateBasic, nullptr}, kUpperOps};
    lx.mode = kDrlModeUnset;
  });
}

// ---- the test ----

// A row of the lexer class that this program carries no lexer for; its
// dr$object name is what the test's preference names.
constexpr std::uint32_t kRecipeRow = 5;

using Keys = std::set<std::string>;

class RecipeLexerTest : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    ASSERT_EQ(drcregister(), 0);
    ASSERT_EQ(drdobjreg(kDrdClassLexer, kRecipeRow, DrdMake{upper_create}), 0);
  }
  void TearDown() override {
    if (kh_ != nullptr && policy_ != 0) dreprel(kh_, policy_);
    // The row back as the one registration leaves it.
    drdobjreg(kDrdClassLexer, kRecipeRow, DrdMake{nullptr});
    drcregister();
    DrdTest::TearDown();
  }

  void run(const std::string& sql) { ASSERT_EQ(support::exec(kh_->connection, sql), 0) << sql << "\n" << stack_text(); }

  // SCOTT's table DOCS (id, text) with `docs`, a preference of the row's
  // object, and policy DOCS_TEXT over the table with that lexer, indexed
  // as `drserver index` runs it.
  void index(const std::vector<std::string>& docs) {
    const std::string object =
        column("select obj_name from dr$object where obj_cla_id = 4 and obj_id = " + std::to_string(kRecipeRow));
    ASSERT_NE(object, "");
    ASSERT_NO_FATAL_FAILURE(run("create table docs (id number primary key, text varchar2(200))"));
    ASSERT_NO_FATAL_FAILURE(run("create table res (textkey varchar2(256), score number, conid number, curid number)"));
    for (std::size_t i = 0; i < docs.size(); ++i)
      ASSERT_NO_FATAL_FAILURE(run("insert into docs values (" + std::to_string(i + 1) + ", '" + docs[i] + "')"));
    ASSERT_NO_FATAL_FAILURE(run("begin dr_admin.create_preference('UPPER_WORDS', '" + object + "'); end;"));
    ASSERT_NO_FATAL_FAILURE(
        run("begin dr_admin.create_policy('DOCS_TEXT', 'DOCS.TEXT', 'ID', lexer => 'UPPER_WORDS'); end;"));
    ASSERT_EQ(vcicommit(kh_->connection), 0);
    const std::string id = column("select pol_id from dr$policy where pol_name = 'DOCS_TEXT'");
    ASSERT_NE(id, "");
    policy_ = std::stoi(id);
    ASSERT_EQ(drepbegx(kh_, 1, policy_, 1, 'C'), 0) << stack_text();
    ASSERT_EQ(dreppopx(kh_, policy_, 1, 1, 1, 'C'), 0) << stack_text();
    ASSERT_EQ(drependx(kh_, policy_, 1, 'C'), 0) << stack_text();
    ASSERT_EQ(vcicommit(kh_->connection), 0);
  }

  // The keys `text` selects, through the policy's query operation into
  // the result table.
  Keys query(const std::string& text) {
    Keys keys;
    EXPECT_EQ(support::exec(kh_->connection, "delete from res"), 0);
    EXPECT_EQ(drepqry(kh_, "SCOTT", "1", policy_, text.c_str(), const_cast<char*>("RES"), 0, 0, 0, kDrrKindTable, 0, 0,
                      0, "NULL"),
              0)
        << text << "\n"
        << stack_text();
    const std::string rows = support::column(kh_->connection, "select textkey from res");
    for (std::size_t at = 0; at < rows.size();) {
      std::size_t end = rows.find('|', at);
      if (end == std::string::npos) end = rows.size();
      keys.insert(rows.substr(at, end - at));
      at = end + 1;
    }
    return keys;
  }

  std::int32_t policy_ = 0;  // DOCS_TEXT once made
};

TEST_F(RecipeLexerTest, AFactoryRowFilledByATestLexerIndexesAndAnswersQueries) {
  ASSERT_NO_FATAL_FAILURE(index({"apple pear", "apple,pear plum", "Plum tart", "ice-cream\tand\nPLUM"}));

  // The policy's lexer is the one of the test's row.
  ASSERT_EQ(drepload(kh_, policy_), 0) << stack_text();
  DrdPolicy* policy = drdcpolicy(kh_, policy_);
  ASSERT_NE(policy, nullptr);
  const auto* lexer = static_cast<const DrlLexer*>(policy->comp[kDrdClassLexer - 1].object);
  ASSERT_NE(lexer, nullptr);
  EXPECT_EQ(lexer->ops.tokens, upper_tokens);

  struct Case {
    const char* query;
    Keys keys;  // where the basic lexer would answer otherwise, it says so
  };
  const Case cases[] = {
      {"apple", {"1"}},           // the basic lexer: 1 and 2
      {"pear", {"1"}},            // the basic lexer: 1 and 2
      {"plum", {"2", "3", "4"}},  // upper-cased on both sides
      {"PLUM & tart", {"3"}},
      {"apple pear", {"1"}},    // a phrase; the basic lexer: 1 and 2
      {"{apple,pear}", {"2"}},  // one word with its comma
      {"{ice-cream}", {"4"}},   // the basic lexer: ICE CREAM, a phrase
      {"cream", {}},            // the basic lexer: 4
      {"tart | pear", {"1", "3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(query(c.query), c.keys) << c.query;
}

}  // namespace
