// The all-rows array insert of as many rows as the to-table result handler
// sends an execute (512): one backend statement for all of them, prepared
// at the first execute of that many rows and taken from the session's
// cache after it; more rows than that go row by row.
#include <cstdio>
#include <string>
#include <vector>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class ArrayInsertTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(exec("create table r (textkey varchar2(256), score number, conid number)"), 0);
  }
};

struct BatchCase {
  int rows;              // rows of each execute
  uint64_t first, next;  // statements prepared by the first execute and by the next
};

TEST_F(ArrayInsertTest, AResultHandlersBatchIsOneStatement) {
  const BatchCase cases[] = {{512, 1, 0}, {513, 0, 0}, {3, 1, 0}};
  for (const BatchCase& c : cases) {
    ASSERT_EQ(exec("delete from r"), 0);
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), "insert into r (textkey, score, conid) values  (:textkey, :score, :conid)"), 0);
    const size_t n = static_cast<size_t>(c.rows);
    std::vector<char> keys(n * 16, '\0');
    std::vector<int32_t> scores(n), conids(n, 0);
    ASSERT_EQ(VBNDRA(cur.get(), ":textkey", -1, keys.data(), 16, 5, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1), 0);
    ASSERT_EQ(VBNDRA(cur.get(), ":score", -1, scores.data(), 4, 3, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1), 0);
    ASSERT_EQ(VBNDRA(cur.get(), ":conid", -1, conids.data(), 4, 3, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1), 0);
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < n; ++i) {
        std::snprintf(&keys[i * 16], 16, "%zu", round * n + i);
        scores[i] = static_cast<int32_t>(i % 100);
      }
      const uint64_t before = vciprepares(&lda_);
      ASSERT_EQ(VEXNALL(cur.get(), c.rows, 0), 0) << c.rows;
      EXPECT_EQ(vciprepares(&lda_) - before, round == 0 ? c.first : c.next) << c.rows << " rows, execute " << round;
      EXPECT_EQ(cur->rows_processed, static_cast<uint32_t>(c.rows)) << c.rows;
    }
    ASSERT_EQ(vcicommit(&lda_), 0);
    EXPECT_EQ(column("select count(*) || ' ' || max(to_number(textkey)) || ' ' || sum(score) from r"),
              std::to_string(2 * c.rows) + " " + std::to_string(2 * c.rows - 1) + " " +
                  std::to_string(2 * ((c.rows / 100) * 4950 + (c.rows % 100) * (c.rows % 100 - 1) / 2)))
        << c.rows;
  }
}

}  // namespace
}  // namespace dbtest
