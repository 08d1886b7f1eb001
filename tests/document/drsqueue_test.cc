// The change queue that dr_admin installs with a policy, and the change run
// over it: the queued keys of a session are delivered as deletions first,
// in key order, then the rows that still exist with their text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drs_fixture.h"

namespace {

using drstest::DrsTest;

TEST_F(DrsTest, ChangesQueuedByTheTriggersAreDeliveredDeletionsFirst) {
  std::string err;
  ASSERT_EQ(vlm_sql("scott/tiger-Pw1",
                    "create table docs (id number primary key, body varchar2(100));\n"
                    "create table pairs (a varchar2(20), b varchar2(20), body varchar2(100));\n"
                    "insert into docs values (1, 'one');\n"
                    "insert into docs values (2, 'two');\n"
                    "insert into docs values (3, 'three');\n"
                    "commit;\n"
                    "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID'); end;\n/\n"
                    "begin dr_admin.create_policy('PAIRS_IDX', 'PAIRS.BODY', 'A,B'); end;\n/\n"
                    "insert into docs values (5, 'five');\n"
                    "update docs set body = 'TWO' where id = 2;\n"
                    "update docs set id = 4 where id = 3;\n"
                    "delete from docs where id = 1;\n"
                    "insert into pairs values ('x', 'p,q', 'first');\n"
                    "insert into pairs values ('y\\z', 'r', 'second');\n"
                    "commit;\n",
                    &err),
            0)
      << err;
  EXPECT_EQ(column(&zyn_, "select pnd_oper || ':' || pnd_key from dr$pending order by rowid"),
            "I:5|U:2|D:3|U:4|D:1|I:x,p\\,q|I:y\\\\z,r");

  // Hand this session the queue of the first policy, as the server's
  // synchronisation does.
  kh_->audit_session_id = static_cast<std::int32_t>(vcisessionid(kh_->connection));
  DrdPolicy* pol = drdcbyname(kh_, "DOCS.BODY");
  ASSERT_NE(pol, nullptr) << stack_text();
  dictionary({"insert into DRQ_INPROG select distinct " + std::to_string(kh_->audit_session_id) +
              ", pnd_key from dr$pending where pnd_pol_id = " + std::to_string(pol->id)});
  ASSERT_EQ(drdobjget(kh_, kh_->session_heap, pol, kDrdClassDatastore), 0) << stack_text();
  auto* ds = static_cast<DrsxStore*>(pol->comp[kDrdClassDatastore - 1].object);
  ASSERT_EQ(ds->opendml(ds), 0) << stack_text();
  std::vector<std::string> got;
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  while (ds->next(ds, &op, key) == 0) got.push_back(std::to_string(op) + ":" + key + "=" + text(ds));
  EXPECT_EQ(got, (std::vector<std::string>{"3:1=", "3:2=", "3:3=", "3:4=", "3:5=", "1:2=TWO", "1:4=three",
                                           "1:5=five"}));

  // Dropping the policy removes its triggers.
  ASSERT_EQ(vlm_sql("scott/tiger-Pw1",
                    "begin dr_admin.drop_policy('DOCS_IDX'); end;\n/\n"
                    "insert into docs values (9, 'nine');\ncommit;\n",
                    &err),
            0)
      << err;
  EXPECT_EQ(column(&zyn_, "select count(*) from dr$pending where pnd_key = '9'"), "0");
}

}  // namespace
