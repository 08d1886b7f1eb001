// The kernel's own catalogue: every number the kernel services push has a
// text, and internal errors render the values given, and their source and
// line only when the service shows sources.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/catalogue.h"
#include "platform/core/errors.h"

namespace {

// Numbers of the kernel services; `internal` ones take source, line and
// five values.
struct Known {
  int number;     // message number
  bool internal;  // pushed as an internal error
  int args;       // arguments of a plain push
};

const Known kKnown[] = {
    {100, true, 0},    {666, false, 0},   {10100, false, 1}, {10101, false, 1}, {10102, false, 1}, {10512, false, 0},
    {10514, true, 0},  {10538, false, 2}, {10900, false, 0}, {11100, false, 0}, {11101, false, 1}, {11107, false, 1},
    {11108, false, 1}, {11415, false, 2}, {50000, true, 0},  {50100, true, 0},  {50101, true, 0},  {50200, true, 0},
    {50300, false, 0}, {50302, false, 0}, {50600, true, 0},  {50604, true, 0},  {50606, true, 0},  {50800, true, 0},
    {50801, true, 0},  {50802, true, 0},  {50803, true, 0},  {50804, true, 0},  {50805, true, 0},  {50850, false, 1},
    {50851, true, 0},  {50852, false, 0}, {50853, true, 0},  {50855, true, 0},  {51503, true, 0},  {51504, true, 0},
    {51505, true, 0},  {51506, true, 0},  {51700, true, 0},  {51922, true, 0},
};

TEST(DrgCatalogue, EveryKernelNumberHasAText) {
  plat::ErrorService es;
  plat::Facility* drg = es.register_facility("ZYN73", "DRG", 100, 50601);
  for (const Known& k : kKnown) {
    EXPECT_NE(plat::catalogue_template("DRG", k.number), nullptr) << k.number;
    if (k.internal) {
      es.push_internal(drg, k.number, 2,
                       {plat::arg_text("src\\dr\\dru\\drum"), plat::arg_int(9), plat::arg_text("v1")});
    } else {
      plat::Arg a[2] = {plat::arg_text("A"), plat::arg_text("B")};
      es.push(drg, k.number, 2, plat::ArgList(a, static_cast<std::size_t>(k.args)));
    }
    char buf[512];
    ASSERT_GT(es.text(es.count(), buf, sizeof buf), 0);
    std::string text(buf);
    char head[16];
    std::snprintf(head, sizeof head, "DRG-%05d: ", k.number);
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_EQ(text.find("no message text"), std::string::npos) << text;  // the template suits
    if (k.internal) {
      EXPECT_EQ(text.find("src\\dr\\dru\\drum"), std::string::npos) << text;
      EXPECT_EQ(text.find("line 9"), std::string::npos) << text;
      EXPECT_NE(text.find("v1"), std::string::npos) << text;
      es.set_show_source(true);
      ASSERT_GT(es.text(es.count(), buf, sizeof buf), 0);
      text = buf;
      es.set_show_source(false);
      EXPECT_NE(text.find(", in src\\dr\\dru\\drum, line 9"), std::string::npos) << text;
      EXPECT_NE(text.find("v1"), std::string::npos) << text;
    }
    for (int i = 0; i < k.args; ++i) EXPECT_NE(text.find(i == 0 ? "A" : "B"), std::string::npos) << text;
  }
}

}  // namespace
