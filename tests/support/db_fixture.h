// A database with a user, logged on: a fresh database file in a temporary
// directory, the user SCOTT (password "tiger-Pw1") made through the setup
// functions, and a session of SCOTT in `lda_`; helpers run statements
// through the call interface.  The real embedded database, no mocks; the
// password cost is the test cost (support::kTestHashCost) so tests stay
// fast, and a test that waits on a lock fails after five seconds instead
// of hanging.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/catalogue/admin.h"
#include "platform/db/vci.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace support {

// Opens, parses and executes one statement on `lda`; answers the code of
// the first call that fails (0 success).
int exec(vci::LogonArea* lda, const std::string& sql);

// The first column of every row of a query on `lda`, '|'-joined (NULL as
// "~").  *code (may be null) receives the code of the first failing call,
// with the end of the rows (1403) counted as 0.
std::string column(vci::LogonArea* lda, const std::string& sql, int* code = nullptr);

// A user a test database is made with.
struct DbUser {
  std::string name;
  std::string password;
  bool admin = false;
};

// Makes at `path` (a file that does not exist) the database that
// vdb::admin_create_database makes, with `users` added in that order as
// vdb::admin_add_user adds them (at the password cost VLM_PWHASH_COST
// asks for now): a copy of one made so the first time the program asks
// for the same users at the same cost.  Making a database is most of what
// a short test costs, and the copy holds exactly what making it again
// would.  Answers 0, or the code of the call that failed and its text in
// *detail.
int make_database(const std::string& path, const std::vector<DbUser>& users, std::string* detail);

// The same made by the database tool, as a person makes it: `vlm create`,
// then `vlm adduser` for each user (with --admin for an administrator),
// run the first time only (see make_database).  When a run of vlm fails:
// its status (-1 when a signal ended it) and what it printed in *detail.
int make_database_with_vlm(const std::string& path, const std::vector<DbUser>& users, std::string* detail);

// A test's client session that logs on when first used, with the connect
// text given to each call, and logs off with the object.
class ClientSession {
 public:
  ClientSession() = default;
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;
  ~ClientSession() { logoff(); }

  // Logs on with `connect` unless the session is open (a failure fails the test).
  void logon(const std::string& connect);
  void logoff();
  // Runs one statement, or "commit", on the session (a failure fails the test).
  void run(const std::string& connect, const std::string& sql);
  // The first column of a query ('|'-joined, as support::column); the read
  // ends with a commit.
  std::string query(const std::string& connect, const std::string& sql);

  vci::LogonArea lda{};  // the session, once logged on
};

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The users the database is made with (see make_database): SCOTT.
  virtual std::vector<DbUser> users() const { return {{"scott", "tiger-Pw1"}}; }

  // Logs on with "user/password" to the test database; vcilogon's answer.
  int logon(vci::LogonArea* lda, const std::string& userpw);

  // support::exec and support::column, on `lda` or on SCOTT's session.
  static int exec(vci::LogonArea* lda, const std::string& sql) { return support::exec(lda, sql); }
  int exec(const std::string& sql) { return exec(&lda_, sql); }
  static std::string column(vci::LogonArea* lda, const std::string& sql, int* code = nullptr) {
    return support::column(lda, sql, code);
  }
  std::string column(const std::string& sql, int* code = nullptr) { return column(&lda_, sql, code); }

  ScopedEnv cost_{"VLM_PWHASH_COST"};   // cheap password hashes
  ScopedEnv busy_{"VLM_BUSY_TIMEOUT"};  // how long a session waits for a lock
  TempDir dir_;                         // temporary directory of the test
  std::string path_;                    // database file
  vci::LogonArea lda_;                  // session of user SCOTT
};

// The database of DbTest with a second session, `zyn_`, of ZYNSYS: the
// administrator account a server process uses, owner of the dictionary and
// of the native packages (password "zyn-Pw12").
class DbZynsysTest : public DbTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<DbUser> users() const override { return {{"scott", "tiger-Pw1"}, {"ZYNSYS", "zyn-Pw12", true}}; }

  vci::LogonArea zyn_;  // session of ZYNSYS
};

}  // namespace support
