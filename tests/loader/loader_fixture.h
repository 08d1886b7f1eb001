// Test fixture of the loader tests: a fresh database with one user in a
// temporary directory, made with the `vlm` tool (a copy of the one made
// first, see support::make_database_with_vlm), and runs of the real
// `rirozav` program against it.  Rows are read back through the database
// call interface, so what the tests see is what is stored.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/vci.h"
#include "support/cursor.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace loadertest {

// What a program run left behind.
using Result = support::ProgramRun;

// One fetched value; nullopt for NULL.
using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;

class LoaderTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "APP";
  static constexpr const char* kPassword = "secret";

  void SetUp() override {
    db_ = dir_.file("test.db");
    // Cheap password hashes: the tests log on many times.
    cost_.set(support::kTestHashCost);
    std::string detail;
    ASSERT_EQ(support::make_database_with_vlm(db_, {{kUser, kPassword}}, &detail), 0) << detail;
  }

  void TearDown() override {
    if (lda_.session != nullptr) vcilogoff(&lda_);
  }

  // The user's connect text for this database.
  std::string connect() const { return std::string(kUser) + "/" + kPassword + "@" + db_; }

  // Path of a file in the test directory.
  std::string path(const std::string& name) const { return dir_.file(name); }

  // Writes `content` into file `name` of the test directory, byte for byte.
  void write(const std::string& name, const std::string& content) const { dir_.write(name, content); }

  // The content of file `name` of the test directory.
  std::string read(const std::string& name) const { return dir_.read(name); }

  // Runs program `name` of DOVRANE_BIN in the test directory with `args`
  // and `input` on its standard input.
  Result tool(const std::string& name, const std::vector<std::string>& args, const std::string& input = "") const {
    return support::run_built_program(name, args, input, dir_.path());
  }

  // Runs rirozav with `args`.
  Result loader(const std::vector<std::string>& args, const std::string& input = "") const {
    return tool("rirozav", args, input);
  }

  // Runs SQL statements (one per line) as the test user with the vlm tool.
  // Its assertion is fatal: call it under ASSERT_NO_FATAL_FAILURE.
  void sql(const std::string& statements) const {
    Result r = tool("vlm", {"sql", connect()}, statements);
    ASSERT_EQ(r.status, 0) << statements << "\n" << r.out << r.err;
  }

  // Rows of a query, every column fetched as prefixed bytes (so LONG RAW
  // and newlines come back exactly).
  Rows query(const std::string& select, int columns) {
    Rows rows;
    if (lda_.session == nullptr) {
      const std::string c = connect();
      EXPECT_EQ(vcilogon(&lda_, &hda_, c.c_str(), -1), 0);
    }
    support::Cursor cur(&lda_);
    EXPECT_EQ(cur.code(), 0);
    EXPECT_EQ(VPARSE(cur.get(), select.c_str()), 0) << select;
    constexpr std::int32_t kSize = 1 << 20;
    std::vector<std::vector<unsigned char>> bufs(columns, std::vector<unsigned char>(kSize));
    std::vector<std::int16_t> ind(columns);
    for (int i = 0; i < columns; ++i) {
      EXPECT_EQ(VDEFIN(cur.get(), i + 1, bufs[i].data(), kSize, vci::kExtLongVarraw, -1, &ind[i]), 0);
    }
    EXPECT_EQ(VEXN(cur.get(), 1, 0), 0);
    while (VFETCH(cur.get()) == 0) {
      std::vector<Cell> row;
      for (int i = 0; i < columns; ++i) {
        if (ind[i] == -1) {
          row.push_back(std::nullopt);
          continue;
        }
        std::uint32_t n = 0;
        std::memcpy(&n, bufs[i].data(), 4);
        row.emplace_back(std::string(reinterpret_cast<char*>(bufs[i].data()) + 4, n));
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The single number a query gives.
  long count(const std::string& select) {
    Rows r = query(select, 1);
    if (r.size() != 1 || !r[0][0]) return -1;
    return std::atol(r[0][0]->c_str());
  }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // password hash cost of the tools
  support::TempDir dir_;                        // the test directory, the tools' working directory
  std::string db_;                              // the database file
  vci::LogonArea lda_{};                        // connection for reading back
  vci::HostArea hda_{};                         // its host area
};

// Lines of `text` that contain `needle`.
inline int lines_with(const std::string& text, const std::string& needle) {
  int n = 0;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);)
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace loadertest
