// The database-with-user fixture of the test support library.
#include "support/db_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "support/cursor.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace support {
namespace {

// The databases made once per program, by how, for which users and at
// which cost they were made; their folder goes with the program.
struct Made {
  // Held across the lookup, the making and the copy, so two threads that ask for the same key
  // never both make it.
  std::mutex lock;
  std::unique_ptr<TempDir> dir;  // made at the first database
  // Maps each request key to the file made for it, so a later request with the same key only
  // copies that file.
  std::map<std::string, std::string> files;
};

// The temporary folder as the program started: the databases made once
// live there, not in a folder that a test gives TMPDIR for its own run
// and removes.
const std::string kStartTemp = [] {
  // An unset or empty TMPDIR falls back to /tmp.
  const char* t = std::getenv("TMPDIR");
  return std::string(t != nullptr && *t != '\0' ? t : "/tmp");
}();

// Copies to `path` the database `make` makes for `how` and `users`, made
// the first time they are asked for (and the password cost is the same).
int made_once(const std::string& how, const std::vector<DbUser>& users, const std::string& path,
              const std::function<int(const std::string& file)>& make, std::string* detail) {
  // Function-local static: it is made on the first call and lives until the program ends, with its
  // folder.
  static Made m;
  const char* cost = std::getenv("VLM_PWHASH_COST");
  // The key holds the way of making, the cost text and every user in order. For example,
  // "library", cost "4" and scott/tiger-Pw1 give "library cost=4\nscott/tiger-Pw1\n". An unset
  // cost and an empty cost give the same key.
  std::string key = how + " cost=" + (cost != nullptr ? cost : "") + "\n";
  for (const DbUser& u : users) key += u.name + "/" + u.password + (u.admin ? " admin" : "") + "\n";
  std::lock_guard<std::mutex> hold(m.lock);
  auto at = m.files.find(key);
  if (at == m.files.end()) {
    if (!m.dir) m.dir = std::make_unique<TempDir>(kStartTemp);
    // Names come from the map's size: the first database is made0.db, the next made1.db. A failed
    // make adds no entry, so the next attempt reuses that name.
    const std::string file = m.dir->file("made" + std::to_string(m.files.size()) + ".db");
    // On failure, `make` has already filled *detail. Nothing is recorded, so the same request
    // makes the database again next time.
    if (const int rc = make(file); rc != 0) return rc;
    at = m.files.emplace(key, file).first;
  }
  std::error_code ec;
  // With default options, copy_file fails when `path` already exists.
  if (!std::filesystem::copy_file(at->second, path, ec)) {
    *detail = "cannot copy " + at->second + " to " + path + ": " + ec.message();
    return -1;
  }
  return 0;
}

}  // namespace

int make_database(const std::string& path, const std::vector<DbUser>& users, std::string* detail) {
  return made_once(
      "library", users, path,
      [&](const std::string& file) {
        // The loop below stops at the first user whose add fails and answers that code.
        int rc = vdb::admin_create_database(file, detail);
        for (auto u = users.begin(); rc == 0 && u != users.end(); ++u)
          rc = vdb::admin_add_user(file, u->name, u->password.data(), u->password.size(), u->admin, detail);
        return rc;
      },
      detail);
}

int make_database_with_vlm(const std::string& path, const std::vector<DbUser>& users, std::string* detail) {
  return made_once(
      "vlm", users, path,
      [&](const std::string& file) {
        std::string out, err;
        if (const int rc = run_vlm({"create", file}, "", &out, &err); rc != 0) {
          *detail = "vlm create: " + out + err;
          return rc;
        }
        for (const DbUser& u : users) {
          std::vector<std::string> args{"adduser", file, u.name};
          if (u.admin) args.push_back("--admin");
          // The password and a newline go to vlm on standard input.
          if (const int rc = run_vlm(args, u.password + "\n", &out, &err); rc != 0) {
            *detail = "vlm adduser " + u.name + ": " + out + err;
            return rc;
          }
        }
        return 0;
      },
      detail);
}

void DbTest::SetUp() {
  cost_.set(support::kTestHashCost);
  busy_.set("5000");
  path_ = dir_.file("test.db");
  std::string detail;
  // A failed ASSERT returns from SetUp only, so TearDown must cope with `lda_` never logged on.
  ASSERT_EQ(make_database(path_, users(), &detail), 0) << detail;
  ASSERT_EQ(logon(&lda_, "scott/tiger-Pw1"), 0);
}

void DbTest::TearDown() {
  // The session is set only after a successful logon.
  if (lda_.session) vcilogoff(&lda_);
}

void DbZynsysTest::SetUp() {
  // Stops here if the base SetUp failed fatally, before trying the second logon.
  ASSERT_NO_FATAL_FAILURE(DbTest::SetUp());
  ASSERT_EQ(logon(&zyn_, "zynsys/zyn-Pw12"), 0);
}

void DbZynsysTest::TearDown() {
  // ZYNSYS is logged off before the base class logs SCOTT off.
  if (zyn_.session) vcilogoff(&zyn_);
  DbTest::TearDown();
}

int DbTest::logon(vci::LogonArea* lda, const std::string& userpw) {
  vci::HostArea hda;
  std::string connect = userpw + "@" + path_;
  return vcilogon(lda, &hda, connect.c_str(), -1, 0, -1, -1);
}

int exec(vci::LogonArea* lda, const std::string& sql) {
  Cursor cur(lda);
  int rc = cur.code();
  // Each call runs only when the previous one answered 0, so rc keeps the first failing code.
  if (rc == 0) rc = VPARSE(cur.get(), sql.c_str(), -1, 0, 2);
  if (rc == 0) rc = VEXN(cur.get(), 1, 0);
  return rc;
}

std::string column(vci::LogonArea* lda, const std::string& sql, int* code) {
  Cursor cur(lda);
  char buf[4096];
  int16_t ind = 0;
  std::string out;
  int rc = cur.code();
  if (rc == 0) rc = VPARSE(cur.get(), sql.c_str(), -1, 0, 2);
  // The indicator is set to -1 for a NULL value, and that is shown as "~" below.
  if (rc == 0) rc = VDEFIN(cur.get(), 1, buf, sizeof buf, 5, -1, &ind);
  if (rc == 0) rc = VEXN(cur.get(), 1, 0);
  while (rc == 0 && (rc = VFETCH(cur.get())) == 0) {
    if (!out.empty()) out += "|";
    out += ind == -1 ? std::string("~") : std::string(buf);
  }
  // For example, rows "a" and "b" followed by the end of the rows (1403) give "a|b" and code 0.
  if (code) *code = rc == 1403 ? 0 : rc;
  return out;
}

void ClientSession::logon(const std::string& connect) {
  // An open session is kept, and the `connect` given is then ignored.
  if (lda.session != nullptr) return;
  vci::HostArea hda;
  ASSERT_EQ(vcilogon(&lda, &hda, connect.c_str(), -1, 0, -1, -1), 0);
}

void ClientSession::logoff() {
  if (lda.session != nullptr) vcilogoff(&lda);
}

void ClientSession::run(const std::string& connect, const std::string& sql) {
  logon(connect);
  if (sql == "commit") {
    ASSERT_EQ(vcicommit(&lda), 0);
    return;
  }
  ASSERT_EQ(exec(&lda, sql), 0) << sql;
}

std::string ClientSession::query(const std::string& connect, const std::string& sql) {
  logon(connect);
  std::string out = column(&lda, sql);
  // The commit's answer is not checked.
  vcicommit(&lda);
  return out;
}

}  // namespace support
