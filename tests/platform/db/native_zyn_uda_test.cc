// The case conversion of ZYN_UDA through the block the analysis library
// sends: ASCII capitals only, the length never changes, and a word longer
// than its host buffer is refused without a write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/db/vci.h"
#include "support/cursor.h"
#include "support/db_fixture.h"

namespace {

class ConvertCase : public support::DbTest {};

TEST_F(ConvertCase, InPlace) {
  struct Case {
    const char* what;
    std::string word;   // the buffer's bytes (a terminator follows)
    std::int32_t size;  // bind size; -1: strlen + 1
    int type;           // external type of the bind
    int code;           // the execute's answer
    std::string after;  // the buffer's bytes afterwards
  } cases[] = {
      {"mixed case", "The MIXED Case", -1, vci::kExtString, 0, "the mixed case"},
      {"other bytes stay", "A-1_Z! \xC3\x84\xC3\x96x", -1, vci::kExtString, 0, "a-1_z! \xC3\x84\xC3\x96x"},
      {"small already", "abc", -1, vci::kExtString, 0, "abc"},
      {"text of a given length", "ABCDEF", 3, vci::kExtText, 0, "abcDEF"},
      {"no terminator in the buffer", "ABCDEFGH", 4, vci::kExtString, 1401, "ABCDEFGH"},
      {"empty word (NULL)", "", -1, vci::kExtString, 0, ""},
  };
  for (const Case& c : cases) {
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), "begin zyn_uda.convert_case(:1); end;", -1, 0, 2), 0) << c.what;
    char buffer[64] = {};
    std::memcpy(buffer, c.word.data(), c.word.size());
    const std::int32_t size = c.size >= 0 ? c.size : static_cast<std::int32_t>(c.word.size() + 1);
    ASSERT_EQ(VBNDRV(cur.get(), ":1", -1, buffer, size, c.type), 0) << c.what;
    EXPECT_EQ(VEXN(cur.get(), 1, 0), c.code) << c.what;
    EXPECT_EQ(std::string(buffer, c.word.size()), c.after) << c.what;
    EXPECT_EQ(buffer[c.word.size()], '\0') << c.what;  // nothing written past the word
  }
}

}  // namespace
