// The database layer's catalogue: every code the kernel and its scanner can
// ask about has a text, composed as "VLM-NNNNN: text", also without a session.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/catalogue.h"
#include "platform/db/vci.h"

namespace {

TEST(VlmMessages, EveryCodeTheSystemUsesHasAText) {
  const int codes[] = {
      // relied on by the kernel and the layer
      1, 54, 600, 900, 904, 918, 922, 942, 955, 1000, 1001, 1002, 1003, 1006, 1007, 1008, 1012, 1017, 1036, 1400, 1401,
      1403, 1405, 1406, 1422, 1465, 1555, 1722, 1858, 2019, 2260, 2289, 6550, 8176, 20000, 20001,
      // the SQL scanner
      905, 911, 921, 972, 1426, 1704, 1740, 1741, 1742, 1747, 1748, 1756, 1768, 2086,
      // the expectation table
      906, 907, 908, 914, 917, 923, 924, 925, 926, 927, 928, 929, 930, 946, 952, 954, 958, 966, 967, 968, 969, 970, 971,
      982, 993, 994, 1703, 1710, 1738, 1739, 1900, 1901, 1902, 1903, 1904, 1905, 1906, 1907, 1908, 1909, 1910, 1911,
      1912, 1913, 2012, 2013, 2026, 2029,
      // the application functions and the native packages
      909, 1425, 1481, 1821, 1830, 1841, 1843, 1847, 1849, 1850, 1851, 1852, 1855, 1861, 2003, 6502, 6513,
      // DDL and sessions
      957, 1031, 1086, 1918, 1920, 2248};
  for (int code : codes) EXPECT_NE(plat::catalogue_template("VLM", code), nullptr) << code;
}

TEST(VlmMessages, TextsWithoutASession) {
  struct Case {
    int16_t code;
    const char* text;
  };
  const Case cases[] = {{942, "VLM-00942: table or view does not exist"},
                        {1403, "VLM-01403: no data found"},
                        {907, "VLM-00907: missing )"},
                        {2029, "VLM-02029: missing FILE"},
                        {1, "VLM-00001: unique constraint violated"}};
  for (const Case& c : cases) {
    char buf[128];
    int n = vcimsgtext(nullptr, c.code, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(n, static_cast<int>(std::string(c.text).size()));
  }
  char small[12];
  vcimsgtext(nullptr, 942, small, sizeof small);
  EXPECT_STREQ(small, "VLM-00942: ");
  char buf[64];
  vcimsgtext(nullptr, 31999, buf, sizeof buf);
  EXPECT_EQ(std::string(buf).rfind("VLM-31999: ", 0), 0u);
}

}  // namespace
