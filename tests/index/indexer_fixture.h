// The indexer's tests: DrdTest with a list manager and, once bound, an
// indexer over a policy of SCOTT (table DOCS, key ID, text BODY) whose
// engine preference holds the attributes a test gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "index/drebi.h"
#include "kernel/drd.h"
#include "kernel/dreull.h"
#include "platform/nls/lang.h"
#include "support/drd_fixture.h"

namespace indexertest {

// An attribute of the engine preference.
struct Attr {
  std::string name;
  std::string value;
};

class IndexerTest : public drdtest::DrdTest {
 protected:
  // `first_size`: the light list manager's first chunk size.
  explicit IndexerTest(std::uint16_t first_size) : first_size_(first_size) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    kh_->lang = langdefault();
    DreulSettings s{kDreulLight, first_size_};
    ASSERT_EQ(dreulcreate(kh_, kh_->session_heap, &s, &lm_), 0);
  }
  void TearDown() override {
    if (ix_ != nullptr) drebifree(ix_);
    if (lm_ != nullptr) lm_->methods.free(lm_);
    DrdTest::TearDown();
  }

  // Policy `policy` with the engine preference `pref` holding `attrs`, in
  // the dictionary; the indexer made and bound to it (with `stopwords`).
  DrebiIndexer* bindindexer(std::int32_t policy, std::int32_t pref, const std::vector<Attr>& attrs,
                            std::int32_t stopwords = 0) {
    const std::string prefid = std::to_string(pref);
    const std::string pid = std::to_string(policy);
    std::vector<std::string> sql{"insert into dr$preference values (" + prefid + ", 'PREF" + prefid +
                                 "', 'SCOTT', 1, 7)"};
    int seq = 0;
    for (const Attr& a : attrs)
      sql.push_back("insert into dr$preference_attribute values (" + prefid + ", '" + a.name + "', '" + a.value +
                    "', " + std::to_string(++seq) + ")");
    sql.push_back(
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
        "values (" +
        pid + ", 'POL" + pid + "', 'SCOTT', 'DOCS', 'BODY', 'ID')");
    sql.push_back("insert into dr$policy_preference values (" + pid + ", 6, " + prefid + ")");
    dictionary(sql);
    EXPECT_NE(drdcpolicy(kh_, policy), nullptr) << stack_text();
    ix_ = drebicreate(kh_, kh_->session_heap);
    EXPECT_NE(ix_, nullptr);
    EXPECT_EQ(drebibnd(ix_, policy, pref, 1, stopwords), 0) << stack_text();
    return ix_;
  }

  DrebiIndexer* ix_ = nullptr;
  DreulManager* lm_ = nullptr;

 private:
  std::uint16_t first_size_;
};

}  // namespace indexertest
