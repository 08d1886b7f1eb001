// Fixture of the datastore and filter tests: the dictionary fixture with a
// helper that makes a table of SCOTT and a policy over it, and one that
// makes the policy's datastore through the component factory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "components/drcregister.h"
#include "document/drsx.h"
#include "kernel/drdobj.h"
#include "platform/db/call/fault.h"
#include "support/drd_fixture.h"

namespace drstest {

// A FIFO that cannot hold a test up: until the object ends, a thread keeps
// opening it for writing without blocking (which succeeds only while a
// reader has it open) and closes it again, so that a reader caught in a
// blocking open is let go with an empty file instead of waiting for ever.
class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (made_) writer_ = std::thread([this] { release(); });
  }
  ~Fifo() {
    stop_.store(true);
    if (writer_.joinable()) writer_.join();
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  bool made() const { return made_; }

 private:
  void release() {
    while (!stop_.load()) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string path_;
  bool made_ = false;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

class DrsTest : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    ASSERT_EQ(drcregister(), 0);
  }
  void TearDown() override {
    vdb::fault_clear();
    drdobjclear();
    DrdTest::TearDown();
  }

  // Policy `id` over SCOTT.`table`: text column, key columns, their types
  // (text type 8 LONG or 1; key type 2 numeric), line column, and the
  // datastore preference `pref` (object `obj`) with `attrs` (name, value).
  void policy(int id, const std::string& table, const std::string& column, const std::string& keys, int text_type,
              int key_type, int obj = 1, const std::vector<std::pair<std::string, std::string>>& attrs = {},
              const std::string& linecol = "") {
    const int pref = 100 + id;
    std::vector<std::string> rows = {
        "insert into dr$preference values (" + std::to_string(pref) + ", 'DS" + std::to_string(id) + "', 'SCOTT', " +
            std::to_string(obj) + ", 1)",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_text_type, "
        "pol_key_name, pol_key_type" +
            std::string(linecol.empty() ? "" : ", pol_ln_name") + ") values (" + std::to_string(id) + ", 'P" +
            std::to_string(id) + "', 'SCOTT', '" + table + "', '" + column + "', '" + std::to_string(text_type) +
            "', '" + keys + "', '" + std::to_string(key_type) + "'" + (linecol.empty() ? "" : ", '" + linecol + "'") +
            ")",
        "insert into dr$policy_preference values (" + std::to_string(id) + ", 0, " + std::to_string(pref) + ")",
    };
    int seq = 1;
    for (const auto& [name, value] : attrs)
      rows.push_back("insert into dr$preference_attribute values (" + std::to_string(pref) + ", '" + name + "', '" +
                     value + "', " + std::to_string(seq++) + ")");
    dictionary(rows);
  }

  // A table of 120 rows: numeric keys 1..120 (inserted in reverse), or
  // character keys "k001".."k120".
  void fill(bool numeric) {
    ASSERT_EQ(exec(numeric ? "create table docs (id number primary key, body varchar2(200))"
                           : "create table cdocs (id varchar2(20) primary key, body varchar2(200))"),
              0);
    for (int i = 120; i >= 1; --i) {
      char k[8];
      std::snprintf(k, sizeof k, "k%03d", i);
      const std::string key = numeric ? std::to_string(i) : "'" + std::string(k) + "'";
      ASSERT_EQ(exec(std::string("insert into ") + (numeric ? "docs" : "cdocs") + " values (" + key + ", 'text of " +
                     std::to_string(i) + "')"),
                0);
    }
    ASSERT_EQ(vcicommit(&lda_), 0);
  }

  // The policy's datastore made by the factory, or null.
  DrsxStore* datastore(int id) {
    DrdPolicy* pol = drdcpolicy(kh_, id);
    if (pol == nullptr) return nullptr;
    if (drdobjget(kh_, kh_->session_heap, pol, kDrdClassDatastore) != 0) return nullptr;
    return static_cast<DrsxStore*>(pol->comp[kDrdClassDatastore - 1].object);
  }

  // Every (operation, key) a selection delivers, "op:key" each.
  std::vector<std::string> drain(DrsxStore* ds) {
    std::vector<std::string> out;
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    int rc = 0;
    while ((rc = ds->next(ds, &op, key)) == 0) out.push_back(std::to_string(op) + ":" + key);
    EXPECT_EQ(rc, 2) << stack_text();
    EXPECT_EQ(op, kDrsxOpEnd);
    return out;
  }

  // The current document read whole in pieces of `piece` bytes.
  std::string text(DrsxStore* ds, int piece = 2000) {
    std::string out;
    std::vector<char> buf(static_cast<std::size_t>(piece));
    std::int32_t n = 0;
    int rc = 0;
    while ((rc = ds->read(ds, buf.data(), piece, &n)) == 0) out.append(buf.data(), static_cast<std::size_t>(n));
    EXPECT_EQ(rc, 2) << stack_text();
    return out;
  }
};

}  // namespace drstest
