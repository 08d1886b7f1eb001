// Logon: passwords checked against salted slow hashes, one answer for an
// unknown user and a wrong password, and no password in any file written.
#include <dirent.h>

#include <cstring>
#include <string>

#include "support/cursor.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/files.h"

namespace dbtest {
namespace {

class LogonTest : public support::DbTest {};

TEST_F(LogonTest, RightPasswordConnectsOthersGetOneAnswer) {
  vci::LogonArea ok;
  // The right password opens a session with a nonzero id of its own; the loop below then shows
  // that every other way of getting it wrong gives the same code and the same text.
  ASSERT_EQ(logon(&ok, "SCOTT/tiger-Pw1"), 0);
  EXPECT_NE(vcisessionid(&ok), 0u);
  EXPECT_NE(vcisessionid(&ok), vcisessionid(&lda_));
  EXPECT_EQ(vcilogoff(&ok), 0);

  struct Case {
    const char* connect;  // user/password
  };
  // Each case is a wrong password, an unknown user, an empty or missing password, a different
  // user, or the right password in another case.
  const Case cases[] = {{"scott/wrong"}, {"nobody/tiger-Pw1"}, {"scott/"},
                        {"scott"},       {"sys/anything"},     {"scott/TIGER-PW1"}};
  // Holds the text of the first failure, so each later case must match it word for word; this
  // keeps an unknown user from being told apart from a wrong password.
  char first[256] = "";
  for (const Case& c : cases) {
    vci::LogonArea bad;
    EXPECT_EQ(logon(&bad, c.connect), 1017) << c.connect;
    EXPECT_EQ(bad.return_code, 1017);
    // A refused logon leaves no session behind.
    EXPECT_EQ(bad.session, nullptr);
    char text[256];
    vcimsgtext(&bad, static_cast<int16_t>(bad.return_code), text, sizeof text);
    if (first[0] == '\0') std::strcpy(first, text);
    EXPECT_STREQ(text, first) << c.connect;
  }
  // The one shared text is checked once, after every case has matched it.
  EXPECT_EQ(std::string(first), "VLM-01017: invalid username/password; logon denied");
}

// The session user as the database layer answers it without a statement:
// the name USER gives, upper case; nothing for a session not logged on or
// a buffer too small for it.
TEST_F(LogonTest, TheSessionUserIsTheOneUserAnswers) {
  vci::LogonArea ok;
  ASSERT_EQ(logon(&ok, "scott/tiger-Pw1"), 0);
  struct Case {
    const char* name;
    vci::LogonArea* lda;
    std::size_t size;  // of the buffer
    int code;
    const char* user;  // when the code is 0
  };
  vci::LogonArea never;
  // "SCOTT" needs 6 bytes with its NUL, so a buffer of 5 gives 1406 and leaves the buffer empty; a
  // null area is refused with 1012, just as an area that never logged on.
  const Case cases[] = {
      {"logged on", &ok, 31, 0, "SCOTT"},       {"exactly the name and its NUL", &ok, 6, 0, "SCOTT"},
      {"one byte short", &ok, 5, 1406, ""},     {"never logged on", &never, 31, 1012, ""},
      {"no logon area", nullptr, 31, 1012, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char user[31] = {};
    EXPECT_EQ(vcisessionuser(c.lda, user, c.size), c.code);
    EXPECT_STREQ(user, c.user);
  }
  {
    // What the session user call answers must equal what `select user` fetches on the same
    // session.
    support::Cursor cur(&ok);
    char user[31] = {};
    int16_t ind = 0;
    ASSERT_EQ(VPARSE(cur.get(), "select user from dual"), 0);
    ASSERT_EQ(VDEFIN(cur.get(), 1, user, sizeof user, 5, -1, &ind), 0);
    ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
    ASSERT_EQ(VFETCH(cur.get()), 0);
    char answered[31] = {};
    EXPECT_EQ(vcisessionuser(&ok, answered, sizeof answered), 0);
    EXPECT_STREQ(answered, user);
  }
  EXPECT_EQ(vcilogoff(&ok), 0);
  char after[31] = {};
  // After log-off the same area answers 1012.
  EXPECT_EQ(vcisessionuser(&ok, after, sizeof after), 1012);
}

TEST_F(LogonTest, MissingDatabaseIsNotALogonSuccess) {
  vci::LogonArea lda;
  vci::HostArea hda;
  // The connect string names a database file that was never created, so the logon must fail and
  // set no session.
  std::string connect = "scott/tiger-Pw1@" + dir_.file("absent.db");
  EXPECT_NE(vcilogon(&lda, &hda, connect.c_str(), -1), 0);
  EXPECT_EQ(lda.session, nullptr);
}

TEST_F(LogonTest, DatabaseFromEnvironment) {
  support::ScopedEnv database("VLM_DATABASE");
  // With no database after "@", the logon takes the path from VLM_DATABASE.
  database.set(path_);
  vci::LogonArea lda;
  vci::HostArea hda;
  EXPECT_EQ(vcilogon(&lda, &hda, "scott/tiger-Pw1", -1), 0);
  vcilogoff(&lda);
}

TEST_F(LogonTest, PasswordReachesNoFile) {
  const std::string pw = "Unique-Secret-4711";
  std::string detail;
  ASSERT_EQ(vdb::admin_add_user(path_, "alice", pw.c_str(), pw.size(), false, &detail), 0);
  vci::LogonArea a;
  ASSERT_EQ(logon(&a, "alice/" + pw), 0);
  // Tracing on, a 1401 error and a failed logon each give the password a chance to reach a trace,
  // log or data file.
  ASSERT_EQ(exec(&a, "alter session set sql_trace = true"), 0);
  ASSERT_EQ(exec(&a, "create table notes (t varchar2(10))"), 0);
  EXPECT_EQ(exec(&a, "insert into notes values ('far too long for it')"), 1401);
  ASSERT_EQ(vcilogoff(&a), 0);
  vci::LogonArea wrong;
  EXPECT_EQ(logon(&wrong, "alice/" + pw + "x"), 1017);
  vcilogoff(&lda_);  // every file closed and checkpointed
  DIR* d = opendir(dir_.path().c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    EXPECT_EQ(dir_.read(e->d_name).find(pw), std::string::npos) << e->d_name;
    ++files;
  }
  closedir(d);
  // Makes sure the scan read at least one file, so a pass cannot come from an empty directory.
  EXPECT_GE(files, 1);
}

}  // namespace
}  // namespace dbtest
