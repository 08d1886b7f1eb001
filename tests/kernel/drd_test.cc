// The dictionary cache on a real database: policies and preferences loaded
// from the dictionary (some written by dr_admin through `vlm sql`, some by
// ZYNSYS directly), the attribute iterator, object names, the limits, the
// checks of dictionary names, and the dump against texts written from the
// dump's templates.
#include "kernel/drd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/drd_fixture.h"
#include "support/files.h"
#include "support/kernel_errors.h"

namespace {

using drdtest::DrdTest;

// A dr$policy row of the tests: id, name, owner, table, text column, key.
std::string policy_row(int id, const std::string& name, const std::string& owner, const std::string& table = "DOCS",
                       const std::string& column = "BODY", const std::string& key = "ID") {
  return "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_text_type, "
         "pol_key_name, pol_key_type) values (" +
         std::to_string(id) + ", '" + name + "', '" + owner + "', '" + table + "', '" + column + "', '8', '" + key +
         "', '2')";
}

// True when policy `id` is in the cache (looked up without loading).
bool cached(KernelHandle* kh, std::int32_t id) {
  const std::uint32_t key = static_cast<std::uint32_t>(id);
  void* elem = nullptr;
  druhfind(drdcache(kh)->policies, &key, &elem);
  return elem != nullptr;
}

TEST_F(DrdTest, PoliciesMadeByDrAdminShareTheirPreferenceAndTakeDefaults) {
  std::string err;
  ASSERT_EQ(vlm_sql("scott/tiger-Pw1",
                    "create table docs (id number primary key, title varchar2(200), body long);\n"
                    "begin dr_admin.create_preference('MY_STOP', 'stop list'); end;\n/\n"
                    "begin dr_admin.set_attribute('MY_STOP', 'stop_word', 'the'); end;\n/\n"
                    "begin dr_admin.create_policy('BODY_IDX', 'DOCS.BODY', 'ID', stoplist=>'MY_STOP'); end;\n/\n"
                    "begin dr_admin.create_policy('TITLE_IDX', 'DOCS.TITLE', 'ID', stoplist=>'MY_STOP'); end;\n/\n",
                    &err),
            0)
      << err;
  DrdPolicy* body = drdcbyname(kh_, "DOCS.BODY");
  ASSERT_NE(body, nullptr) << stack_text();
  DrdPolicy* title = drdcbyname(kh_, "scott.docs.title");
  ASSERT_NE(title, nullptr) << stack_text();
  EXPECT_NE(body, title);

  EXPECT_STREQ(body->name, "BODY_IDX");
  EXPECT_STREQ(body->owner, "SCOTT");
  EXPECT_STREQ(body->table, "DOCS");
  EXPECT_STREQ(body->column, "BODY");
  EXPECT_EQ(body->coltype, 8);
  EXPECT_STREQ(body->keycol, "ID");
  EXPECT_EQ(body->keytype, 2);
  EXPECT_STREQ(body->linecol, "UNDEFINED");
  EXPECT_EQ(body->linetype, 0);
  EXPECT_STREQ(body->suffix, "1");
  EXPECT_EQ(title->coltype, 1);

  // Class 6 names the shared preference; every other class gets the
  // preference whose id is the class number.
  for (int cls = 1; cls <= kDrdClasses; ++cls) {
    const int want = cls == 6 ? 11 : cls;
    EXPECT_EQ(body->comp[cls - 1].pref_id, want) << cls;
    EXPECT_EQ(title->comp[cls - 1].pref_id, want) << cls;
    EXPECT_EQ(body->comp[cls - 1].object, nullptr);
  }
  const DrdPref* shared = drdpfind(kh_, 11);
  ASSERT_NE(shared, nullptr);
  EXPECT_STREQ(shared->name, "MY_STOP");
  EXPECT_EQ(shared->cls, 6);
  EXPECT_EQ(drdcache(kh_)->npref, 10);         // loaded once for both policies
  EXPECT_EQ(drdcpolicy(kh_, body->id), body);  // a hit loads nothing

  // A column without a policy: the package's error.
  drueclear(kh_);
  EXPECT_EQ(drdcbyname(kh_, "DOCS.NOSUCH"), nullptr);
  EXPECT_EQ(stack(), (std::vector<int>{50850, 50853}));
  EXPECT_NE(stack_text().find("column SCOTT.DOCS.NOSUCH has no policy"), std::string::npos) << stack_text();
}

TEST_F(DrdTest, AttributesReadThroughTheIterator) {
  dictionary({
      "insert into dr$preference values (20, 'MY_STORE', 'SCOTT', 1, 1)",
      "insert into dr$preference_attribute values (20, 'path', NULL, 1)",
      "insert into dr$preference_attribute values (20, 'bufsize', NULL, 1)",
      "insert into dr$preference_attribute values (20, 'timeout', '60', 1)",
      "insert into dr$preference_attribute values (20, 'http_proxy', 'proxy:8080', 1)",
      "insert into dr$preference_attribute values (20, 'no_such_attribute', 'x', 1)",
      policy_row(5, "P5", "SCOTT"),
      "insert into dr$policy_preference values (5, 0, 20)",
  });
  ASSERT_NE(drdcpolicy(kh_, 5), nullptr) << stack_text();
  DrdIter* it = nullptr;
  ASSERT_EQ(drdpopen(kh_, 20, &it), 0);
  struct Want {
    const char* name;  // attribute name
    int code;          // its code
    int type;          // 1 text, 0 number
    const char* text;  // text value
    int number;        // number value
  };
  // In the order of the attribute select (by name); the row whose name the
  // object does not have is not selected.
  const Want want[] = {{"bufsize", 2, 0, nullptr, 0},
                       {"http_proxy", 9, 1, "proxy:8080", 0},
                       {"path", 3, 1, "", 0},
                       {"timeout", 4, 0, nullptr, 60}};
  for (int round = 0; round < 2; ++round) {
    for (const Want& w : want) {
      DrdAttr* a = nullptr;
      ASSERT_EQ(drdpnext(it, &a), 0) << w.name;
      EXPECT_STREQ(a->name, w.name);
      EXPECT_EQ(a->code, w.code);
      EXPECT_EQ(a->type, w.type);
      if (w.type == 1) {
        EXPECT_STREQ(a->text, w.text) << w.name;
      } else {
        EXPECT_EQ(a->number, w.number) << w.name;
      }
    }
    DrdAttr* a = nullptr;
    EXPECT_EQ(drdpnext(it, &a), 2);  // after the last; the next call starts again
  }

  struct ValueCase {
    int code;          // attribute code asked for
    const char* dflt;  // default text
    const char* want;  // text given, null for none
  };
  const ValueCase values[] = {
      {3, "dflt", nullptr},        // stored as UNDEFINED: empty, so null
      {9, nullptr, "proxy:8080"},  // the value
      {10, "dflt", "dflt"},        // absent: the default
      {10, "", nullptr},           // absent with an empty default
      {10, nullptr, nullptr},      // absent without a default
  };
  for (const ValueCase& v : values) {
    const char* text = "unset";
    EXPECT_EQ(drdpvalue(it, 0, v.code, v.dflt, &text), 0);
    if (v.want == nullptr) {
      EXPECT_EQ(text, nullptr) << v.code;
    } else {
      EXPECT_STREQ(text, v.want) << v.code;
    }
  }
  DrdAttr* a = nullptr;
  EXPECT_EQ(drdpattr(it, 4, &a), 0);
  EXPECT_STREQ(a->name, "timeout");
  EXPECT_EQ(drdpattr(it, 99, &a), 2);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(drdpclose(it), 0);

  EXPECT_EQ(druecount(kh_), 0);
  it = reinterpret_cast<DrdIter*>(1);
  EXPECT_EQ(drdpopen(kh_, 777, &it), 1);
  EXPECT_EQ(it, nullptr);
  EXPECT_EQ(stack(), (std::vector<int>{10514}));
  std::int32_t cls = 0;
  std::int32_t obj = 0;
  EXPECT_EQ(drdpclass(kh_, 777, &cls, &obj), 2);
  void* wordlist = nullptr;
  EXPECT_EQ(drdpgetobj(kh_, 777, &wordlist), 2);
  EXPECT_EQ(drdpsetobj(kh_, 777, &cls), 2);
  EXPECT_EQ(drdpclass(kh_, 20, &cls, &obj), 0);
  EXPECT_EQ(cls, 1);
  EXPECT_EQ(obj, 1);
}

// The value column holds 1024 bytes; a value that fills it comes back whole,
// so the component that owns the attribute is the one that judges its length.
TEST_F(DrdTest, AFullWidthValueIsReadWhole) {
  const std::string path(1024, 'p');
  dictionary({
      "insert into dr$preference values (21, 'WIDE_STORE', 'SCOTT', 1, 1)",
      "insert into dr$preference_attribute values (21, 'path', '" + path + "', 1)",
      policy_row(6, "P6", "SCOTT"),
      "insert into dr$policy_preference values (6, 0, 21)",
  });
  ASSERT_NE(drdcpolicy(kh_, 6), nullptr) << stack_text();
  DrdIter* it = nullptr;
  ASSERT_EQ(drdpopen(kh_, 21, &it), 0);
  const char* text = nullptr;
  EXPECT_EQ(drdpvalue(it, 0, 3, nullptr, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), path);
  EXPECT_EQ(drdpclose(it), 0);
  EXPECT_EQ(druecount(kh_), 0);
}

TEST_F(DrdTest, ObjectNamesAndSuffixes) {
  ASSERT_NO_FATAL_FAILURE(as_administrator());  // the policies of other owners
  dictionary({
      policy_row(42, "P42", "APP"),
      policy_row(123456, "BIG", "APP"),
      policy_row(7, "P7", "ABCDEFGHIJKLMNOPQR"),   // owner of 18: the name has 32 characters
      policy_row(8, "P8", "ABCDEFGHIJKLMNOPQRS"),  // owner of 19: 33 characters
      "insert into dr$text_index values (123456, '2')",
  });
  struct Case {
    int id;                   // policy
    std::size_t size;         // buffer size
    const char* name;         // name written, or null
    std::vector<int> errors;  // the stack after a failure
  };
  const Case cases[] = {
      {42, 64, "APP.DR_00042_I1T1", {}},
      {123456, 64, "APP.DR_123456_I1T1", {}},
      {7, 64, "ABCDEFGHIJKLMNOPQR.DR_00007_I1T1", {}},
      {8, 64, nullptr, {50604}},
      {42, 10, nullptr, {50100}},                // the buffer cannot hold it
      {99, 64, nullptr, {50850, 50804, 50200}},  // no such policy
  };
  for (const Case& c : cases) {
    drueclear(kh_);
    std::vector<char> buf(c.size, '\0');
    const int rc = drdcname(kh_, c.id, "I1T1", buf.data(), buf.size());
    if (c.name != nullptr) {
      EXPECT_EQ(rc, 0) << c.id << stack_text();
      EXPECT_STREQ(buf.data(), c.name);
    } else {
      EXPECT_EQ(rc, 1) << c.id;
      EXPECT_EQ(stack(), c.errors) << c.id;
    }
  }
  char suffix[32];
  drueclear(kh_);
  ASSERT_EQ(drdcsuffix(kh_, 42, suffix), 0);
  EXPECT_STREQ(suffix, "1");
  ASSERT_EQ(drdcsuffix(kh_, 123456, suffix), 0);
  EXPECT_STREQ(suffix, "2");
  EXPECT_EQ(drdcsuffix(kh_, 99, suffix), 1);
  EXPECT_EQ(stack(), (std::vector<int>{50850, 50804, 50200}));
}

TEST_F(DrdTest, UnknownIdsCacheNothingAndDroppedPoliciesAreReadAgain) {
  EXPECT_EQ(drdcpolicy(kh_, 31), nullptr);
  EXPECT_EQ(stack(), (std::vector<int>{50850, 50804}));
  const std::string text = support::error_text(kh_, 1);
  EXPECT_NE(text.find("no data found"), std::string::npos) << text;
  EXPECT_FALSE(cached(kh_, 31));
  EXPECT_EQ(drdmdrop(kh_, 31), 0);  // not cached: no error

  dictionary({policy_row(31, "FIRST", "SCOTT")});
  drueclear(kh_);
  const DrdPolicy* p = drdcpolicy(kh_, 31);
  ASSERT_NE(p, nullptr) << stack_text();
  EXPECT_STREQ(p->name, "FIRST");
  dictionary({"update dr$policy set pol_name = 'SECOND' where pol_id = 31"});
  EXPECT_STREQ(drdcpolicy(kh_, 31)->name, "FIRST");  // never refreshed
  EXPECT_EQ(drdmdrop(kh_, 31), 0);
  EXPECT_FALSE(cached(kh_, 31));
  EXPECT_STREQ(drdcpolicy(kh_, 31)->name, "SECOND");  // read again
}

TEST_F(DrdTest, DictionaryNamesMustBePlainNames) {
  struct Case {
    const char* what;  // the name under test
    std::string row;   // a dr$policy row with it
    bool loads;        // the policy loads
  };
  const std::string with_line =
      "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, "
      "pol_key_name, pol_ln_name) values (";
  const Case cases[] = {
      {"plain names", policy_row(1, "P1", "APP", "DOCS", "BODY", "K1,K2"), true},
      {"a line column", with_line + "2, 'P2', 'APP', 'DOCS', 'BODY', 'ID', 'LINE_NO')", true},
      {"owner with SQL", policy_row(3, "P3", "APP; DROP", "DOCS", "BODY"), false},
      {"table with a blank", policy_row(4, "P4", "APP", "DOCS X", "BODY"), false},
      {"column with a comment", policy_row(5, "P5", "APP", "DOCS", "BODY)--"), false},
      {"second key column with SQL", policy_row(6, "P6", "APP", "DOCS", "BODY", "ID,X;Y"), false},
      {"quoted key column", policy_row(7, "P7", "APP", "DOCS", "BODY", "\"id\""), false},
      {"empty key between commas", policy_row(8, "P8", "APP", "DOCS", "BODY", "A,,B"), false},
      {"line column with a quote", with_line + "9, 'P9', 'APP', 'DOCS', 'BODY', 'ID', 'L''X')", false},
  };
  for (const Case& c : cases) dictionary({c.row});
  ASSERT_NO_FATAL_FAILURE(as_administrator());  // the policies of other owners
  int id = 1;
  for (const Case& c : cases) {
    drueclear(kh_);
    const bool loaded = drdcpolicy(kh_, id) != nullptr;
    EXPECT_EQ(loaded, c.loads) << c.what << stack_text();
    EXPECT_EQ(cached(kh_, id), c.loads) << c.what;
    if (!c.loads) {
      EXPECT_EQ(stack(), (std::vector<int>{50201})) << c.what;
    }
    ++id;
  }
  EXPECT_STREQ(drdcpolicy(kh_, 2)->linecol, "LINE_NO");
}

TEST_F(DrdTest, SourceIdsGiveAPolicyRecordFromTheSourceRow) {
  dictionary({
      "insert into dr$source (src_id, src_name, src_owner, src_table_name, src_column_name, src_refresh, src_next, "
      "src_sid) values (500, 'FEED', 'LOADER', 'INBOX', 'BODY', 3, NULL, 9)",
      "insert into dr$source (src_id, src_name, src_owner, src_table_name, src_column_name, src_refresh, src_next, "
      "src_sid) values (501, 'FEED2', 'LOADER', 'INBOX', 'BODY', 3, sysdate, 9)",
  });
  const DrdPolicy* p = drdcpolicy(kh_, 500);
  ASSERT_NE(p, nullptr) << stack_text();
  EXPECT_STREQ(p->name, "FEED");
  EXPECT_STREQ(p->owner, "LOADER");
  EXPECT_STREQ(p->table, "INBOX");
  EXPECT_STREQ(p->column, "BODY");
  EXPECT_EQ(p->coltype, 3);
  EXPECT_STREQ(p->keycol, "");  // to_char of no next time
  EXPECT_EQ(p->keytype, 9);
  EXPECT_STREQ(p->linecol, "LOADER");
  EXPECT_EQ(p->linetype, 9);
  EXPECT_STREQ(p->suffix, "FEED");
  for (int cls = 1; cls <= kDrdClasses; ++cls) EXPECT_EQ(p->comp[cls - 1].pref_id, cls);
  // A next time lands where the key columns are, and a date is no column
  // name: the check refuses the row.
  EXPECT_EQ(drdcpolicy(kh_, 501), nullptr);
  EXPECT_EQ(stack(), (std::vector<int>{50201}));
}

TEST_F(DrdTest, TheThousandthPreferenceIsRefused) {
  ASSERT_NO_FATAL_FAILURE(as_administrator());  // the policies of APP
  // 100 policies of ten preferences each: 1000 preferences.
  std::vector<std::string> rows;
  for (int pol = 1; pol <= 100; ++pol) {
    rows.push_back(policy_row(pol, "P" + std::to_string(pol), "APP"));
    for (int pos = 0; pos < 10; ++pos) {
      const int pre = 100 + (pol - 1) * 10 + pos + 1;
      rows.push_back("insert into dr$preference values (" + std::to_string(pre) + ", 'X" + std::to_string(pre) +
                     "', 'APP', 1, " + std::to_string(pos + 1) + ")");
      rows.push_back("insert into dr$policy_preference values (" + std::to_string(pol) + ", " + std::to_string(pos) +
                     ", " + std::to_string(pre) + ")");
    }
  }
  dictionary(rows);
  for (int pol = 1; pol <= 99; ++pol) ASSERT_NE(drdcpolicy(kh_, pol), nullptr) << pol << stack_text();
  EXPECT_EQ(drdcache(kh_)->npref, 990);
  EXPECT_EQ(drdcpolicy(kh_, 100), nullptr);
  EXPECT_EQ(stack(), (std::vector<int>{10512}));
  EXPECT_EQ(drdcache(kh_)->npref, 999);  // those added before the refusal stay
  EXPECT_FALSE(cached(kh_, 100));
  EXPECT_TRUE(cached(kh_, 99));
}

TEST_F(DrdTest, APreferenceKeepsItsFirst4096Attributes) {
  ASSERT_NO_FATAL_FAILURE(as_administrator());  // the policies of APP
  std::vector<std::string> rows = {"insert into dr$preference values (30, 'MANY', 'APP', 1, 6)",
                                   policy_row(3, "P3", "APP"), "insert into dr$policy_preference values (3, 5, 30)"};
  for (int seq = 1; seq <= 4100; ++seq)
    rows.push_back("insert into dr$preference_attribute values (30, 'stop_word', 'w" + std::to_string(seq) + "', " +
                   std::to_string(seq) + ")");
  dictionary(rows);
  ASSERT_NE(drdcpolicy(kh_, 3), nullptr) << stack_text();
  const DrdPref* pref = drdpfind(kh_, 30);
  ASSERT_NE(pref, nullptr);
  ASSERT_EQ(pref->count, 4096);
  EXPECT_STREQ(pref->attrs[0].text, "w1");
  EXPECT_STREQ(pref->attrs[4095].text, "w4096");
  EXPECT_EQ(pref->attrs[4095].code, 2);
}

// The golden text of a dump.
std::string golden(const char* name) {
  std::string text;
  support::read_source_file(std::string("tests/kernel/golden/") + name, &text);
  return text;
}

TEST_F(DrdTest, DumpPrintsTheExpectedText) {
  ASSERT_NO_FATAL_FAILURE(as_administrator());  // the policies of APP
  dictionary({
      policy_row(42, "DOCS_IDX", "APP"),
      "insert into dr$preference values (11, 'MY_LEXER', 'APP', 1, 4)",
      "insert into dr$policy_preference values (42, 3, 11)",
  });
  const DrdPolicy* p = drdcpolicy(kh_, 42);
  ASSERT_NE(p, nullptr) << stack_text();
  ASSERT_EQ(drdmdump(kh_, p), 0);
  const std::string expected = golden("drdmdump_policy.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(log(), expected);

  // A preference that is not loaded prints the error line.
  DrdPolicy copy = *p;
  copy.comp[6].pref_id = 555;
  const std::size_t before = log().size();
  ASSERT_EQ(drdmdump(kh_, &copy), 0);
  EXPECT_EQ(log().substr(before), golden("drdmdump_missing.txt"));

  const std::size_t after = log().size();
  ASSERT_EQ(drdmdumpall(kh_), 0);
  EXPECT_EQ(log().substr(after), expected + "Number of policies loaded: 1\n");
}

TEST_F(DrdTest, CreateTwiceAndFreeWithoutCache) {
  DrdCache* cache = drdcache(kh_);
  EXPECT_EQ(cache->policies->size, 1049);  // a request of 1000 buckets
  EXPECT_EQ(drdmcreate(kh_), 0);
  EXPECT_EQ(drdcache(kh_), cache);
  EXPECT_EQ(drdmfree(kh_), 0);
  EXPECT_EQ(drdcache(kh_), nullptr);
  EXPECT_EQ(drdmfree(kh_), 0);
  EXPECT_EQ(drdcpolicy(kh_, 1), nullptr);
  EXPECT_EQ(stack(), (std::vector<int>{50200}));
  EXPECT_EQ(drdpfind(kh_, 1), nullptr);
}

}  // namespace
