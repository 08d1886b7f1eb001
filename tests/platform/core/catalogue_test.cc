// The compiled message catalogues: lookup by facility and number.
#include "platform/core/catalogue.h"

#include <gtest/gtest.h>

// A null facility, an unknown facility and a number no row holds all give null; catalogue_rows
// also writes zero into the count, so the stale 7 placed there beforehand must be overwritten.
TEST(Catalogue, UnknownFacilityAndNumberGiveNull) {
  EXPECT_EQ(plat::catalogue_template("XYZ", 100), nullptr);
  EXPECT_EQ(plat::catalogue_template(nullptr, 100), nullptr);
  EXPECT_EQ(plat::catalogue_template("DRG", 99999999), nullptr);
  std::size_t n = 7;
  EXPECT_EQ(plat::catalogue_rows("XYZ", &n), nullptr);
  EXPECT_EQ(n, 0u);
}

// For each facility the numbers rise strictly from row to row, so none appears twice, and looking
// a row's number up gives back that very row's template pointer.
TEST(Catalogue, RowsAreSortedAndUnique) {
  for (const char* facility : {"DRG", "VLM"}) {
    std::size_t n = 0;
    const plat::CatalogueRow* rows = plat::catalogue_rows(facility, &n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_NE(rows[i].templ, nullptr);
      if (i > 0) {
        EXPECT_LT(rows[i - 1].number, rows[i].number) << facility;
      }
      EXPECT_EQ(plat::catalogue_template(facility, rows[i].number), rows[i].templ);
    }
  }
}
