// The Base engine's queries through the real query parser and evaluation
// tree: the readers find the engine's index table and results table by the
// names the engine gives them, and a query referring to a stored query
// reaches the engine's check and refresh slots and reads the saved hits.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "engine_query_fixture.h"
#include "index/drebc.h"
#include "kernel/dreul.h"
#include "query/drpz.h"

namespace enginequerytest {
namespace {

// One word occurrence: document and position.
struct Occ {
  std::uint32_t doc, pos;
};

class EngineQueryRealTest : public EngineQueryTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineQueryTest::SetUp());
    ASSERT_EQ(drcregister(), 0);
  }
  void TearDown() override {
    if (parser_ != nullptr) drpzdestroy(parser_);
    EngineQueryTest::TearDown();
  }

  // Writes one index-table row of `word` holding `occs` (ascending).
  void word(const std::string& w, const std::vector<Occ>& occs) {
    DreulSettings settings{kDreulLight, 16};
    DreulManager* lm = nullptr;
    ASSERT_EQ(dreulcreate(kh_, kh_->session_heap, &settings, &lm), 0);
    DrebcWriter writer;
    drebcsetup(&writer);
    for (const Occ& o : occs) {
      DrebcEntry entry{o.doc, o.pos, nullptr, nullptr};
      ASSERT_EQ(drebcput(kh_, lm, &writer, 0, &entry, nullptr), 0);
    }
    ASSERT_EQ(drebcend(kh_, lm, &writer), 0);
    std::vector<std::uint8_t> list(writer.length);
    std::uint32_t length = 0, first = 0;
    ASSERT_EQ(drebcflat(kh_, lm, &writer, 0, list, &length, &first), 0);
    lm->methods.free(lm);
    vci::CursorArea cda;
    ASSERT_EQ(VOPEN(&cda, kh_->connection), 0);
    ASSERT_EQ(VPARSE(&cda, "insert into DR_00042_I1T1 values (:w, :f, :s, :i)"), 0);
    std::uint32_t size = length;
    ASSERT_EQ(
        VBNDRV(&cda, ":w", -1, const_cast<char*>(w.c_str()), static_cast<std::int32_t>(w.size() + 1), vci::kExtString),
        0);
    ASSERT_EQ(VBNDRV(&cda, ":f", -1, &first, 4, vci::kExtUnsigned), 0);
    ASSERT_EQ(VBNDRV(&cda, ":s", -1, &size, 4, vci::kExtUnsigned), 0);
    ASSERT_EQ(VBNDRV(&cda, ":i", -1, list.data(), static_cast<std::int32_t>(length), vci::kExtLongRaw), 0);
    ASSERT_EQ(VEXN(&cda, 1), 0);
    VCLOSE(&cda);
    ASSERT_EQ(vcicommit(kh_->connection), 0);
  }

  // A new component holding `query` parsed for a query, with this engine
  // and without a lexer (the words are written as the index holds them).
  DrpzParser* parse(const std::string& query) {
    if (parser_ != nullptr) drpzdestroy(parser_);
    parser_ = drpzcreate(kh_, kDrpzReady);
    if (parser_ == nullptr) return nullptr;
    const std::uint16_t flags = kDrpnModifiers | kDrpnNormalise | kDrpnSqe32 | kDrpnSqe64;
    if (drpzsetup(parser_, flags, "SCOTT", kh_->session_id, nullptr, nullptr, nullptr, nullptr, e_, 0) != 0 ||
        drpzparse(parser_, query.c_str()) != 0)
      return nullptr;
    return parser_;
  }

  std::vector<std::string> query(const std::string& text, std::int32_t maxdoc = 0) {
    DrpzParser* p = parse(text);
    if (p == nullptr) return {"parse " + stack_text()};
    Handler h = handler();
    if (ops().query(e_, p, &h, nullptr, 0, 0, -1, nullptr, maxdoc, 0, 0) != 0) return {"query " + stack_text()};
    return h.calls;
  }

  DrpzParser* parser_ = nullptr;
};

TEST_F(EngineQueryRealTest, QueriesReadTheEnginesTables) {
  ASSERT_NO_FATAL_FAILURE(documents(6));
  ASSERT_NO_FATAL_FAILURE(word("WATER", {{1, 1}, {3, 1}, {3, 2}, {3, 5}, {5, 1}}));
  ASSERT_NO_FATAL_FAILURE(word("FIRE", {{3, 3}, {4, 1}}));
  const std::vector<std::string> water = query("WATER");
  ASSERT_EQ(water.size(), 2u) << water[0];
  EXPECT_EQ(water[0].substr(0, 11), "keys k0001/");
  EXPECT_NE(water[0].find(" k0003/"), std::string::npos);
  EXPECT_NE(water[0].find(" k0005/"), std::string::npos);
  EXPECT_EQ(query("WATER AND FIRE").at(0).substr(0, 11), "keys k0003/");
  // MAX_DOC 1: the document with the word three times.
  EXPECT_EQ(query("WATER", 1).at(0).substr(0, 11), "keys k0003/");

  // A stored query: its hits are saved, and a query referring to it finds
  // it through the engine's check, refreshes it and reads the saved hits.
  DrpzParser* p = parse("WATER");
  ASSERT_NE(p, nullptr) << stack_text();
  ASSERT_EQ(ops().sqstore(e_, "wet", kh_->session_id, "WATER", p, 0), 0) << stack_text();
  EXPECT_EQ(rows("select first_doc, length(query_result) from DR_00042_SQR"), "1,19");
  const std::vector<std::string> both = query("SQE(wet) AND FIRE");
  ASSERT_EQ(both.size(), 2u) << both[0];
  EXPECT_EQ(both[0].substr(0, 11), "keys k0003/");
  EXPECT_EQ(rows("select count(*) from DR_00042_SQR"), "1");
  // An unknown stored query fails the parse with the engine's 10825.
  EXPECT_EQ(parse("SQE(dry) AND FIRE"), nullptr);
  EXPECT_NE(stack_text().find("10825"), std::string::npos) << stack_text();
}

// LIKE expansion goes to the indexer's words.
TEST_F(EngineQueryRealTest, LikeExpandsTheIndexWords) {
  ASSERT_NO_FATAL_FAILURE(word("WATER", {{1, 1}}));
  ASSERT_NO_FATAL_FAILURE(word("WATT", {{2, 1}}));
  ASSERT_NO_FATAL_FAILURE(word("FIRE", {{2, 2}}));
  DrubBuffer* buf = drubcreate(kh_, kh_->session_heap, 0, 0, 0);
  ASSERT_NE(buf, nullptr);
  const char* patterns[] = {"wat%"};
  const char* words[8] = {};
  std::int32_t n = 0;
  ASSERT_EQ(ops().like(e_, patterns, 1, buf, words, &n, 8), 0) << stack_text();
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(words[0], "WATER");
  EXPECT_STREQ(words[1], "WATT");
  drubdestroy(buf);
}

}  // namespace
}  // namespace enginequerytest
