// Fixture for the dialect tests: the database of support::DbZynsysTest
// (SCOTT, and ZYNSYS, the account a server process uses) with a small
// schema of ZYNSYS in which every statement the system sends finds its tables: a policy's index,
// id list and key map tables, a word table, a base table with one and with
// two key columns, result, highlight and linguistic tables.  Helpers run a
// statement with binds and give its rows as text.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/translator/translate.h"
#include "platform/db/translator/translate_lex.h"
#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {

// One bind of a statement: name and value ("#n" binds the integer n; an
// empty value binds a text of no bytes).
using Bind = std::pair<std::string, std::string>;

// `sql` with "{" and "}" around one condition: as written (braces
// dropped) or as one parenthesised condition, which the translator's
// rewrites of a statement's shape leave as it is.
inline std::string braced(std::string sql, bool whole) {
  sql.replace(sql.find('{'), 1, whole ? "(" : "");
  sql.replace(sql.find('}'), 1, whole ? ")" : "");
  return sql;
}

// In/out values of a procedural block's binds by name (without ':');
// "~" stands for NULL.
using Io = std::map<std::string, std::string>;

class DialectTest : public support::DbZynsysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbZynsysTest::SetUp());
    static const char* const kSchema[] = {
        "create table DR_00042_I1T1 (word_text varchar2(64) not null, first_doc number(38) not null,"
        " doclsize smallint, word_info long raw)",
        "create unique index DR_00042_I1I1 on DR_00042_I1T1 (word_text, first_doc)",
        "create synonym DR_00042_I1T for ZYNSYS.DR_00042_I1T1",
        "create table DR_00042_I1T2 (word_text varchar2(64) not null, first_doc number(38) not null,"
        " doclsize smallint, word_info long raw)",
        "create table DR_00042_SQR (query_name varchar2(32) not null, session_id varchar2(32) not null,"
        " first_doc number(38) not null, query_result long raw)",
        "create table DR_00042_LST (SID NUMBER(38), IDCOUNT NUMBER(38), LTYPE VARCHAR2(2), CONTIGUOUS NUMBER(2),"
        " DATA VARCHAR2(1024))",
        "create table DR_00042_KTB (TEXTKEY VARCHAR2(256), DOCID NUMBER(38))",
        "create table DR_00042_RDTOPT (LOWVAL varchar2(64), HIGHVAL varchar2(64), STATUS varchar2(1),"
        " SERVER number)",
        "create table DR_00042_I1W (word varchar2(64), group1 varchar(64))",
        "create table DOCS (id number, title varchar2(80), created date, text long)",
        "create table DOCS2 (k1 varchar2(20), k2 varchar2(20), line_no number, text long)",
        "create table DR$RT_0001 (textkey varchar2(64), textkey2 varchar2(64), score number, conid number,"
        " curid number)",
        "create table R0 (textkey number, score number, conid number)",
        "create table DOCRES (id number, document long)",
        "create table HIGHLIGHT (id number, offset number, length number, strength number)",
        "create table THEMES (cid number, pk1 varchar2(20), pk2 varchar2(20), theme varchar2(80),"
        " catalog varchar2(80), pov varchar2(80), gist long, weight number)",
    };
    for (const char* sql : kSchema) ASSERT_EQ(exec(&zyn_, sql), 0) << sql;
  }

  // The backend's text of `sql` for ZYNSYS's session; "ERR n" when it fails.
  std::string translated(const std::string& sql) {
    std::vector<vdb::Token> toks;
    if (int rc = vdb::lex(sql, &toks); rc != 0) return "ERR " + std::to_string(rc);
    vdb::Translation tr;
    if (int rc = vdb::translate_dml(zyn_.session, toks, &tr); rc != 0) return "ERR " + std::to_string(rc);
    return tr.sql;
  }

  // Runs sql on lda with binds; answers the code of the first failing call
  // (1403 at the end of a query counts as 0) and puts the rows into *out:
  // columns joined by ',', rows by '|', NULL as "~".  *processed (may be
  // null) receives the rows processed.
  static int run(vci::LogonArea* lda, const std::string& sql, const std::vector<Bind>& binds,
                 std::string* out = nullptr, uint32_t* processed = nullptr) {
    support::Cursor cur(lda);
    int rc = cur.code();
    if (rc == 0) rc = VPARSE(cur.get(), sql.c_str(), -1, 0, 2);
    std::vector<int32_t> ints(binds.size());
    for (size_t i = 0; i < binds.size() && rc == 0; ++i) {
      const std::string& v = binds[i].second;
      if (!v.empty() && v[0] == '#') {
        ints[i] = std::stoi(v.substr(1));
        rc = VBNDRV(cur.get(), binds[i].first.c_str(), -1, &ints[i], 4, 3);
      } else {
        rc = VBNDRV(cur.get(), binds[i].first.c_str(), -1, const_cast<char*>(v.data()), static_cast<int32_t>(v.size()),
                    1);
      }
    }
    // Defines for every select-list item, as texts.
    std::vector<std::vector<char>> bufs;
    std::vector<int16_t> inds(64);
    for (int pos = 1; rc == 0 && pos <= 64; ++pos) {
      int32_t size = 0;
      int16_t type = 0;
      int d = VDESCR(cur.get(), pos, &size, &type, nullptr, nullptr);
      if (d != 0) break;
      bufs.emplace_back(4096);
      rc = VDEFIN(cur.get(), pos, bufs.back().data(), 4096, 5, -1, &inds[static_cast<size_t>(pos) - 1]);
    }
    if (rc == 0) rc = VEXN(cur.get(), 1, 0);
    std::string rows;
    while (rc == 0 && !bufs.empty() && (rc = VFETCH(cur.get())) == 0) {
      if (!rows.empty()) rows += "|";
      for (size_t k = 0; k < bufs.size(); ++k) {
        if (k) rows += ",";
        rows += inds[k] == -1 ? std::string("~") : std::string(bufs[k].data());
      }
    }
    if (rc == 1403) rc = 0;
    if (processed) *processed = cur->rows_processed;
    if (out) *out = rows;
    return rc;
  }
  int run(const std::string& sql, const std::vector<Bind>& binds = {}, std::string* out = nullptr,
          uint32_t* processed = nullptr) {
    return run(&zyn_, sql, binds, out, processed);
  }
  // The rows of a query as text (see run); "ERR n" when it fails.
  std::string rows(const std::string& sql, const std::vector<Bind>& binds = {}) {
    std::string out;
    int rc = run(sql, binds, &out);
    return rc == 0 ? out : "ERR " + std::to_string(rc);
  }

  // Parses and runs block `text` on lda with every bind of `io` as a
  // 512-byte text with an indicator; answers the code of parse or execute
  // and puts the values after the run back into io.  With `message`, a
  // failure's message text is put there.
  static int block(vci::LogonArea* lda, const std::string& text, Io& io, std::string* message = nullptr) {
    support::Cursor cur(lda);
    std::map<std::string, std::vector<char>> bufs;
    std::map<std::string, int16_t> inds;
    int rc = cur.code();
    if (rc == 0) rc = VPARSE(cur.get(), text.c_str());
    for (auto& [name, value] : io) {
      std::vector<char>& b = bufs[name];
      b.assign(512, '\0');
      std::memcpy(b.data(), value.data(), value.size());
      inds[name] = value == "~" ? -1 : 0;
      if (rc == 0) rc = VBNDRV(cur.get(), (":" + name).c_str(), -1, b.data(), 512, 5, -1, &inds[name]);
    }
    if (rc == 0) rc = VEXN(cur.get(), 1, 0);
    for (auto& [name, value] : io) value = inds[name] == -1 ? std::string("~") : std::string(bufs[name].data());
    if (message && rc != 0) {
      char msg[600];
      vcimsgtext(lda, static_cast<int16_t>(rc), msg, sizeof msg);
      *message = msg;
    }
    return rc;
  }
};

}  // namespace dbtest
