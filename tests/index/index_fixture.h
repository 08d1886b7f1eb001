// Fixture of the document id tests: the dictionary fixture with policy 42
// of SCOTT (table DOCS), its doc id manager with both tables made, and
// helpers that read the SQL trace of the kernel handle's session.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "index/drebd.h"
#include "kernel/druo.h"
#include "platform/db/call/fault.h"
#include "support/drd_fixture.h"
#include "support/files.h"
#include "support/sql_trace.h"

namespace indextest {

inline constexpr int kPolicy = 42;

class IndexTest : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    policy(kPolicy);
    if (const std::vector<std::string> extra = more_rows(); !extra.empty()) dictionary(extra);
    ASSERT_NE(drdcpolicy(kh_, kPolicy), nullptr) << stack_text();
    ASSERT_EQ(drdpopen(kh_, kDrdClassEngine, &attrs_), 0) << stack_text();
    dm_ = drebdcreate(kh_, kh_->session_heap, kPolicy, attrs_);
    ASSERT_NE(dm_, nullptr) << stack_text();
    ASSERT_EQ(dm_->ddl(dm_, 0), 0) << stack_text();
    ASSERT_EQ(dm_->ddl(dm_, 1), 0) << stack_text();
  }
  void TearDown() override {
    vdb::fault_clear();
    if (dm_ != nullptr) dm_->free(dm_);
    if (attrs_ != nullptr) drdpclose(attrs_);
    DrdTest::TearDown();
  }

  // Further dictionary rows of the policy, written before it is loaded.
  virtual std::vector<std::string> more_rows() { return {}; }

  // Policy `id` of SCOTT over DOCS(ID, BODY) with the default preferences.
  void policy(int id) {
    dictionary(
        {"insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_text_type, "
         "pol_key_name, pol_key_type) values (" +
         std::to_string(id) + ", 'P" + std::to_string(id) + "', 'SCOTT', 'DOCS', 'BODY', '1', 'ID', '2')"});
  }

  // Runs a statement as SCOTT on the kernel handle's connection and commits.
  void sql(const std::string& text) {
    ASSERT_EQ(druostmt(kh_, text.c_str()), 0) << text << "\n" << stack_text();
    ASSERT_EQ(vcicommit(kh_->connection), 0);
  }

  // Rows of a query on the kernel handle's connection, columns joined by
  // ',' and rows by '|'.
  std::string rows(const std::string& text) {
    std::string out;
    vci::CursorArea cda;
    char buf[4][1100];
    std::int16_t ind[4] = {};
    int rc = VOPEN(&cda, kh_->connection);
    if (rc == 0) rc = VPARSE(&cda, text.c_str());
    int cols = 0;
    for (; rc == 0 && cols < 4; ++cols) {
      if (VDEFIN(&cda, cols + 1, buf[cols], sizeof buf[cols], 5, -1, &ind[cols]) != 0) break;
    }
    if (rc == 0) rc = VEXN(&cda, 1);
    while (rc == 0 && VFETCH(&cda) == 0) {
      if (!out.empty()) out += "|";
      for (int i = 0; i < cols; ++i) out += (i ? "," : "") + (ind[i] < 0 ? std::string("~") : std::string(buf[i]));
    }
    VCLOSE(&cda);
    return out;
  }

  // Turns the SQL trace of the kernel handle's session on.
  void trace_on() { sql("ALTER SESSION SET SQL_TRACE = TRUE"); }

  // The row counts of the EXEC and EXECFETCH calls of the cursor that
  // parsed a statement containing `part`, in order.
  std::vector<int> executes(const std::string& part) {
    std::istringstream in(support::read_file(support::sql_trace_path(dir_, kh_->connection)));
    std::string line;
    std::string cursor;
    std::vector<int> out;
    std::string last_head;
    while (std::getline(in, line)) {
      if (line.rfind("  ", 0) == 0) {
        if (line.find(part) != std::string::npos && last_head.find(" PARSE ") != std::string::npos)
          cursor =
              last_head.substr(last_head.find('#'), last_head.find(' ', last_head.find('#')) - last_head.find('#'));
        continue;
      }
      last_head = line;
      if (cursor.empty()) continue;
      if ((line.find(" EXEC " + cursor + " ") != std::string::npos ||
           line.find(" EXECFETCH " + cursor + " ") != std::string::npos)) {
        out.push_back(std::stoi(line.substr(line.find("rows=") + 5)));
      }
    }
    return out;
  }

  DrdIter* attrs_ = nullptr;    // the engine preference's attributes
  DrebdManager* dm_ = nullptr;  // the doc id manager of policy 42
};

}  // namespace indextest
