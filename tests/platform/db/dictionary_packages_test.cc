// The dictionary as a new database holds it, and the packages the kernel's
// dictionary cache calls (drdinte, dr_utl), through the call interface with
// the kernel's own block texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace {

const char* const kGetPreferences =
    "  begin drdinte.get_preferences(:cid, :prids);  exception when dr_def.kestrel_error then drue.raise; end;";
const char* const kGetPrefDetails =
    " begin       drdinte.get_pref_details(:prid, :prname, :clid, :obid);  exception       when "
    "dr_def.kestrel_error then drue.raise;  end;";
const char* const kGetPolicyId =
    " begin       dr_utl.get_policy_id(:colspec, :cid);  exception       when dr_def.kestrel_error then "
    "drue.raise;  end;";

class DictionaryPackages : public support::DbZynsysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbZynsysTest::SetUp());
    // Two policies of SCOTT on one table; policy 2 names a lexer (position
    // 3) and a stop list (position 5) of its own.
    static const char* const kRows[] = {
        "insert into dr$preference values (11, 'MY_LEXER', 'SCOTT', 1, 4)",
        "insert into dr$preference values (12, 'MY_STOP', 'SCOTT', 1, 6)",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr) "
        "values (1, 'P1', 'SCOTT', 'DOCS', 'BODY')",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr) "
        "values (2, 'P2', 'SCOTT', 'DOCS', 'TITLE')",
        "insert into dr$policy_preference values (2, 3, 11)",
        "insert into dr$policy_preference values (2, 5, 12)",
    };
    for (const char* sql : kRows) ASSERT_EQ(exec(&zyn_, sql), 0) << sql;
    ASSERT_EQ(vcicommit(&zyn_), 0);
  }

  // Runs get_preferences for `policy` with an array of `capacity`; answers
  // the code and fills *ids with the elements returned.
  int preferences(int32_t policy, int32_t capacity, std::vector<int32_t>* ids) {
    support::Cursor cur(&lda_);
    int32_t arr[10] = {};
    int16_t ind[10] = {};
    uint32_t count = 0;
    int rc = cur.code();
    if (rc == 0) rc = VPARSE(cur.get(), kGetPreferences);
    if (rc == 0) rc = VBNDRV(cur.get(), ":cid", -1, &policy, 4, 3);
    if (rc == 0) rc = VBNDRA(cur.get(), ":prids", -1, arr, 4, 3, -1, ind, nullptr, nullptr, capacity, &count);
    if (rc == 0) rc = VEXN(cur.get(), 1, 0);
    ids->assign(arr, arr + count);
    return rc;
  }

  // Message text of the session's last error of `code`.
  std::string message(int code) {
    char buf[512];
    vcimsgtext(&lda_, static_cast<int16_t>(code), buf, sizeof buf);
    return buf;
  }
};

TEST_F(DictionaryPackages, DefaultPreferencesHaveTheClassNumberAsId) {
  EXPECT_EQ(column("select pre_id || ':' || pre_cla_id || ':' || pre_obj_id from dr$preference "
                   "where pre_owner = 'ZYNSYS' order by pre_id"),
            "1:1:1|2:2:0|3:3:1|4:4:1|5:5:1|6:6:1|7:7:1|8:8:1|9:9:1|10:10:1");
}

TEST_F(DictionaryPackages, ObjectAttributesAreThoseTheComponentsRead) {
  struct Case {
    const char* object;    // class,object
    const char* name;      // attribute name
    const char* expected;  // ordinal:type:optional:repeatable ('-' no; "" when the object lacks it)
  };
  const Case cases[] = {
      {"1,1", "bufsize", "2:NUMBER:Y:-"},
      {"1,0", "path", "3:STRING:Y:-"},
      {"1,4", "maxdocsize", "8:NUMBER:Y:-"},
      {"1,2", "no_line_feed", "1:NUMBER:Y:-"},
      {"3,1", "format", ""},  // the pass-through filter reads none
      {"3,2", "format_program", "2:STRING:Y:Y"},
      {"3,4", "program", "1:STRING:N:-"},
      {"4,1", "mixed_case", "7:NUMBER:Y:-"},
      {"4,0", "sentence_chars", "1:STRING:Y:-"},
      {"4,2", "pair_mode", "8:NUMBER:Y:-"},
      {"4,2", "mixed_case", ""},
      {"4,4", "mixed_case", ""},  // the theme lexer reads none
      {"5,1", "fuzzy_variant", "10:NUMBER:Y:-"},
      {"6,2", "stop_word", "2:STRING:Y:Y"},
      {"7,1", "like_fetch_memory", "-9:NUMBER:Y:-"},
      {"7,1", "sri_clause", "32:STRING:Y:-"},
      {"7,0", "word_positions", ""},  // the NOOP ENGINE reads none
  };
  for (const Case& c : cases) {
    const std::string cls(c.object, std::strchr(c.object, ','));
    const std::string obj(std::strchr(c.object, ',') + 1);
    EXPECT_EQ(
        column("select oat_ordinal || ':' || oat_datatype || ':' || oat_optional || ':' || nvl(oat_repeatable, '-') "
               "from dr$object_attribute where oat_cla_id = " +
               cls + " and oat_obj_id = " + obj + " and oat_name = '" + c.name + "'"),
        c.expected)
        << c.object << " " << c.name;
  }
  // Every member that reads attributes has them all: the datastores their
  // ten, the Base engine its thirty-six.
  EXPECT_EQ(column("select oat_obj_id || ':' || count(*) from dr$object_attribute where oat_cla_id = 1 "
                   "group by oat_obj_id order by 1"),
            "0:10|1:10|2:10|3:10|4:10");
  EXPECT_EQ(column("select count(*) from dr$object_attribute where oat_cla_id = 7"), "36");
}

TEST_F(DictionaryPackages, GetPreferencesGivesIdsByClassPositionAndZeros) {
  std::vector<int32_t> ids;
  ASSERT_EQ(preferences(2, 10, &ids), 0);
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 0, 0, 11, 0, 12, 0, 0, 0, 0}));
  ASSERT_EQ(preferences(1, 10, &ids), 0);
  EXPECT_EQ(ids, std::vector<int32_t>(10, 0));
  ASSERT_EQ(preferences(2, 4, &ids), 0);  // a smaller array takes the first positions
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 0, 0, 11}));
}

TEST_F(DictionaryPackages, GetPrefDetailsGivesNameClassAndObject) {
  support::Cursor cur(&lda_);
  int32_t prid = 11;
  char name[32] = "";
  int32_t cls = 0;
  int32_t obj = 0;
  ASSERT_EQ(cur.code(), 0);
  ASSERT_EQ(VPARSE(cur.get(), kGetPrefDetails), 0);
  ASSERT_EQ(VBNDRV(cur.get(), ":prid", -1, &prid, 4, 3), 0);
  ASSERT_EQ(VBNDRV(cur.get(), ":prname", -1, name, sizeof name, 5), 0);
  ASSERT_EQ(VBNDRV(cur.get(), ":clid", -1, &cls, 4, 3), 0);
  ASSERT_EQ(VBNDRV(cur.get(), ":obid", -1, &obj, 4, 3), 0);
  ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
  EXPECT_STREQ(name, "MY_LEXER");
  EXPECT_EQ(cls, 4);
  EXPECT_EQ(obj, 1);
  prid = 4;
  ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
  EXPECT_STREQ(name, "DEFAULT_LEXER");
  prid = 77;
  EXPECT_EQ(VEXN(cur.get(), 1, 0), 20000);
  EXPECT_NE(message(20000).find("preference 77 does not exist"), std::string::npos) << message(20000);
}

TEST_F(DictionaryPackages, GetPolicyIdFindsThePolicyOfAColumn) {
  struct Case {
    const char* colspec;  // what the caller asks for
    int expected;         // policy id, or -1 for the option's error
    const char* text;     // part of the error's text
  };
  const Case cases[] = {
      {"DOCS.BODY", 1, ""},
      {"scott.docs.title", 2, ""},
      {" SCOTT.DOCS.BODY ", 1, ""},
      {"DOCS.NOSUCH", -1, "column SCOTT.DOCS.NOSUCH has no policy"},
      {"OTHER.DOCS.BODY", -1, "column OTHER.DOCS.BODY has no policy"},
      {"BODY", -1, "is not a column specification"},
      {"DOCS.BODY'; drop table x", -1, "is not a column specification"},
      {"A.B.C.D", -1, "is not a column specification"},
  };
  support::Cursor cur(&lda_);
  ASSERT_EQ(cur.code(), 0);
  ASSERT_EQ(VPARSE(cur.get(), kGetPolicyId), 0);
  for (const Case& c : cases) {
    char spec[98] = {};
    std::strncpy(spec, c.colspec, 97);
    int32_t cid = -5;
    int16_t ind = 0;
    ASSERT_EQ(VBNDRV(cur.get(), ":colspec", -1, spec, sizeof spec, 5), 0);
    ASSERT_EQ(VBNDRV(cur.get(), ":cid", -1, &cid, 4, 3, -1, &ind), 0);
    const int rc = VEXN(cur.get(), 1, 0);
    if (c.expected >= 0) {
      EXPECT_EQ(rc, 0) << c.colspec << ": " << message(rc);
      EXPECT_EQ(cid, c.expected) << c.colspec;
    } else {
      EXPECT_EQ(rc, 20000) << c.colspec;
      EXPECT_NE(message(20000).find(c.text), std::string::npos) << message(20000);
      EXPECT_EQ(cid, -5) << c.colspec;  // a failed block writes nothing back
    }
  }
}

}  // namespace
