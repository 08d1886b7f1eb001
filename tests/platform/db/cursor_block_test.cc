// Procedural blocks through a cursor: recognised at parse, run at execute
// with the cursor's binds as in/out variables (the thesaurus package is the
// real native one).
#include <cstring>
#include <string>

#include "db_fixture.h"

namespace dbtest {
namespace {

class BlockTest : public DbTest {};

TEST_F(BlockTest, InAndOutBindsOfACallBlock) {
  vci::CursorArea cda;
  ASSERT_EQ(VOPEN(&cda, &lda_), 0);
  ASSERT_EQ(VPARSE(&cda, "BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;"), 0);
  char name[16] = "animals";
  int32_t id = -1;
  int16_t ind = 5;
  ASSERT_EQ(VBNDRV(&cda, ":thes_name", -1, name, sizeof name, 5), 0);
  ASSERT_EQ(VBNDRV(&cda, ":thes_id", -1, &id, 4, 3, -1, &ind), 0);
  ASSERT_EQ(VEXN(&cda, 1, 0), 0);
  EXPECT_GT(id, 0);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(column("select ths_name from dr$ths"), "ANIMALS");
  // The same name again: the package refuses it, the binds are untouched.
  int32_t first = id;
  EXPECT_EQ(VEXN(&cda, 1, 0), 20000);
  EXPECT_EQ(id, first);
  VCLOSE(&cda);
}

TEST_F(BlockTest, UnboundAndUnknown) {
  vci::CursorArea cda;
  ASSERT_EQ(VOPEN(&cda, &lda_), 0);
  ASSERT_EQ(VPARSE(&cda, "BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;"), 0);
  EXPECT_EQ(VEXN(&cda, 1, 0), 1008);
  EXPECT_EQ(VPARSE(&cda, "BEGIN nosuch.routine(:a); END;"), 6550);
  EXPECT_EQ(VPARSE(&cda, "BEGIN delete from x; END;"), 6550);
  VCLOSE(&cda);
}

}  // namespace
}  // namespace dbtest
