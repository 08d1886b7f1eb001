// Every number the lexer components push has a text of its own in the
// catalogue, and the text shows the entry's arguments.
#include <gtest/gtest.h>

#include <string>

#include "lexer/drla.h"
#include "lexer/drwsa.h"
#include "platform/core/catalogue.h"
#include "platform/core/errors.h"

namespace {

TEST(LexerMessages, EveryNumberHasAText) {
  const struct {
    int number;
    bool internal;  // pushed with source, line and five values
  } known[] = {{kDrlaErrMixedCase, false}, {kDrlaErrNotSingleByte, false}, {kDrlaErrState, true},
               {kDrlaErrAction, true},     {kDrwsaErrStopList, true},      {kDrlaErrUnknownAttr, true}};
  plat::ErrorService es;
  plat::Facility* drg = es.register_facility("ZYN73", "DRG", 100, 50601);
  for (const auto& k : known) {
    SCOPED_TRACE(k.number);
    ASSERT_NE(plat::catalogue_template("DRG", k.number), nullptr);
    if (k.internal) {
      es.push_internal(drg, k.number, 2,
                       {plat::arg_text("src\\dr\\drl\\drla"), plat::arg_int(9), plat::arg_int(4096), plat::arg_text(""),
                        plat::arg_text(""), plat::arg_text(""), plat::arg_text("")});
    } else {
      es.push(drg, k.number, 2, {plat::arg_text("UTF8")});
    }
    char buf[512];
    ASSERT_GT(es.text(es.count(), buf, sizeof buf), 0);
    const std::string text(buf);
    EXPECT_EQ(text.find("no message text"), std::string::npos) << text;
    const char* shown = k.internal ? "4096" : "UTF8";
    if (k.internal || k.number == kDrlaErrNotSingleByte) {
      EXPECT_NE(text.find(shown), std::string::npos) << text;
    }
  }
}

}  // namespace
