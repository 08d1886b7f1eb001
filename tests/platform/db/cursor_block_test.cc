// Procedural blocks through a cursor: recognised at parse, run at execute
// with the cursor's binds as in/out variables (the thesaurus package is the
// real native one).
#include <cstring>
#include <string>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class BlockTest : public support::DbTest {};

TEST_F(BlockTest, InAndOutBindsOfACallBlock) {
  support::Cursor cur(&lda_);
  ASSERT_EQ(cur.code(), 0);
  ASSERT_EQ(VPARSE(cur.get(), "BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;"), 0);
  char name[16] = "animals";
  int32_t id = -1;
  int16_t ind = 5;
  ASSERT_EQ(VBNDRV(cur.get(), ":thes_name", -1, name, sizeof name, 5), 0);
  ASSERT_EQ(VBNDRV(cur.get(), ":thes_id", -1, &id, 4, 3, -1, &ind), 0);
  ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
  EXPECT_GT(id, 0);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(column("select ths_name from dr$ths"), "ANIMALS");
  // The same name again: the package refuses it, the binds are untouched.
  int32_t first = id;
  EXPECT_EQ(VEXN(cur.get(), 1, 0), 20000);
  EXPECT_EQ(id, first);
}

TEST_F(BlockTest, UnboundAndUnknown) {
  support::Cursor cur(&lda_);
  ASSERT_EQ(cur.code(), 0);
  ASSERT_EQ(VPARSE(cur.get(), "BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;"), 0);
  EXPECT_EQ(VEXN(cur.get(), 1, 0), 1008);
  EXPECT_EQ(VPARSE(cur.get(), "BEGIN nosuch.routine(:a); END;"), 6550);
  EXPECT_EQ(VPARSE(cur.get(), "BEGIN delete from x; END;"), 6550);
}

}  // namespace
}  // namespace dbtest
