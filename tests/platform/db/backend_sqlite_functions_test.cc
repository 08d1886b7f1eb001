// The dialect's application functions, evaluated by SQLite on a real
// in-memory connection: one table of expressions and expected results, one
// of expressions and expected return codes, then the session-dependent
// cases (character sets, session id, sysdate).
#include "platform/db/backend/backend_sqlite_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/db/call/numbers_dates.h"

namespace {

// An in-memory connection set up as the layer sets up its connections: the
// case-sensitive LIKE pragma, then the functions.
class Connection {
 public:
  explicit Connection(vdb::SqlFunctionContext ctx = {}) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "PRAGMA case_sensitive_like=ON", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(vdb::register_sql_functions(db_, ctx), SQLITE_OK);
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Evaluates "SELECT expr": the value as text ("NULL" for NULL, "<int>",
  // "<real>" prefix-free), or "ERR <code>" when the statement fails.
  std::string eval(const std::string& expr) {
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT " + expr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return "PREPARE " + std::string(sqlite3_errmsg(db_));
    std::string out;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      if (sqlite3_column_type(st, 0) == SQLITE_NULL) {
        out = "NULL";
      } else {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_blob(st, 0));
        out.assign(p == nullptr ? "" : p, static_cast<size_t>(sqlite3_column_bytes(st, 0)));
      }
    } else {
      out = "ERR " + std::to_string(vdb::sql_function_error(sqlite3_errmsg(db_), nullptr));
    }
    sqlite3_finalize(st);
    return out;
  }

  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A multi-byte session whose character-length hook says "0x81 starts a
// two-byte character", as in a set with trail bytes in the ASCII range.
vdb::SqlFunctionContext two_byte_after_0x81() {
  vdb::SqlFunctionContext ctx;
  ctx.charset = vdb::CharsetKind::kMultibyte;
  ctx.char_length = [](std::string_view rest) -> size_t { return static_cast<unsigned char>(rest[0]) == 0x81 ? 2 : 1; };
  return ctx;
}

struct Case {
  const char* expr;      // SQL expression
  const char* expected;  // its value as text, "NULL", or "ERR <code>"
};

TEST(SqlFunctions, Values) {
  static const Case kCases[] = {
      // nvl: NULL and the empty text are both NULL
      {"nvl(NULL, 'x')", "x"},
      {"nvl('', 'x')", "x"},
      {"nvl('a', 'x')", "a"},
      {"nvl(NULL, 0)", "0"},
      // decode: NULL matches NULL, numbers by value, default, no default
      {"decode(NULL, NULL, 'null', 'other')", "null"},
      {"decode(NULL, 1, 'one', 'other')", "other"},
      {"decode('STRING', 'STRING', 1, 0)", "1"},
      {"decode('Y', 'N', 1, 0)", "0"},
      {"decode(2, 1, 'a', 2, 'b')", "b"},
      {"decode(3, 1, 'a', 2, 'b')", "NULL"},
      {"decode(2.0, 2, 'two')", "two"},
      {"decode('2', 2, 'two', 'no')", "two"},
      {"decode(1, 1)", "ERR 909"},
      // to_char of numbers prints them as the dialect does
      {"to_char(2.0)", "2"},
      {"to_char(42)", "42"},
      {"to_char(-7.0)", "-7"},
      {"to_char(2.5)", "2.5"},
      {"to_char(0.1 + 0.2)", "0.3"},
      {"to_char(123456789012345.0)", "123456789012345"},
      {"to_char(0.00001)", "0.00001"},
      {"to_char(NULL)", "NULL"},
      {"to_char('abc')", "abc"},
      // to_char of dates with a mask
      {"to_char('2024-03-05 14:07:09', 'YYYY-MM-DD')", "2024-03-05"},
      {"to_char('2024-03-05 14:07:09', 'DD.MM.YY HH24:MI:SS')", "05.03.24 14:07:09"},
      {"to_char('2024-03-05 14:07:09', 'HH:MI AM')", "02:07 PM"},
      {"to_char('2024-03-05 00:07:09', 'HH12 A.M.')", "12 A.M."},
      {"to_char('2024-03-05 14:07:09', 'DD MON YYYY')", "05 MAR 2024"},
      {"to_char('2024-03-05 14:07:09', 'Mon')", "Mar"},
      {"to_char('2024-03-05 14:07:09', 'MONTH\"!\"')", "MARCH    !"},
      {"to_char('2024-03-05 14:07:09', 'YYYY Q')", "ERR 1821"},
      {"to_char('not a date', 'YYYY')", "ERR 1858"},
      {"to_char(5, '999')", "ERR 1481"},
      // to_number
      {"to_number('42')", "42"},
      {"to_number(' -3.5 ')", "-3.5"},
      {"to_char(to_number('1e3'))", "1000"},
      {"to_number('x')", "ERR 1722"},
      {"to_number('1.2.3')", "ERR 1722"},
      {"to_number('')", "NULL"},
      // to_date: masks and the DATE text
      {"to_date('2024-03-05 14:07:09')", "2024-03-05 14:07:09"},
      {"to_date('05.03.2024', 'DD.MM.YYYY')", "2024-03-05 00:00:00"},
      {"to_date('20240305', 'YYYYMMDD')", "2024-03-05 00:00:00"},
      {"to_date('05-MAR-2024', 'DD-MON-YYYY')", "2024-03-05 00:00:00"},
      {"to_date('5 march 2024', 'DD MONTH YYYY')", "2024-03-05 00:00:00"},
      {"to_date('2024/03/05 02:30:00 PM', 'YYYY/MM/DD HH:MI:SS AM')", "2024-03-05 14:30:00"},
      {"to_date('2024-03-05 12:00 AM', 'YYYY-MM-DD HH12:MI AM')", "2024-03-05 00:00:00"},
      {"to_date('2024-03-05', 'YYYY-MM-DD HH24:MI:SS')", "2024-03-05 00:00:00"},
      {"to_date('2024-02-29', 'YYYY-MM-DD')", "2024-02-29 00:00:00"},
      {"to_date('2024x03', 'YYYY\"x\"MM')", "2024-03-01 00:00:00"},
      {"to_date(NULL, 'YYYY')", "NULL"},
      // to_date: bad input
      {"to_date('2024-03-05 10', 'YYYY-MM-DD')", "ERR 1830"},
      {"to_date('0000-01-01', 'YYYY-MM-DD')", "ERR 1841"},
      {"to_date('2024-13-01', 'YYYY-MM-DD')", "ERR 1843"},
      {"to_date('05-XYZ-2024', 'DD-MON-YYYY')", "ERR 1843"},
      {"to_date('2023-02-29', 'YYYY-MM-DD')", "ERR 1847"},
      {"to_date('2024-04-31', 'YYYY-MM-DD')", "ERR 1847"},
      {"to_date('2024-01-32', 'YYYY-MM-DD')", "ERR 1847"},
      {"to_date('13:00 PM', 'HH:MI AM')", "ERR 1849"},
      {"to_date('2024-01-01 24:00', 'YYYY-MM-DD HH24:MI')", "ERR 1850"},
      {"to_date('10:60', 'HH24:MI')", "ERR 1851"},
      {"to_date('10:10:60', 'HH24:MI:SS')", "ERR 1852"},
      {"to_date('10:10 XM', 'HH:MI AM')", "ERR 1855"},
      {"to_date('2024-xx-01', 'YYYY-MM-DD')", "ERR 1858"},
      {"to_date('2024a03a01', 'YYYY-MM-DD')", "ERR 1861"},
      {"to_date('2024-03-01', 'YYYY-MM-DD QQ')", "ERR 1821"},
      // rpad, chr, ascii, translate
      {"rpad('ab', 5, 'xy')", "abxyx"},
      {"rpad('abcdef', 3)", "abc"},
      {"rpad('ab', 4)", "ab  "},
      {"rpad('ab', 0)", "NULL"},
      {"rpad('ab', 4, '')", "NULL"},
      {"rpad('ab', 'x')", "ERR 1722"},
      {"length(rpad('m', 64, chr(255)))", "64"},
      {"chr(65)", "A"},
      {"hex(chr(255))", "FF"},
      {"hex(chr(0))", "00"},
      {"ascii('A')", "65"},
      {"ascii('abc')", "97"},
      {"ascii('')", "NULL"},
      {"translate('a b,c', ' ,', '_@')", "a_b@c"},
      {"translate('abcabc', 'abc', 'x')", "xx"},
      {"translate('abc', 'abc', '')", "NULL"},
      // soundex
      {"soundex('Robert')", "R163"},
      {"soundex('Rupert')", "R163"},
      {"soundex('Tymczak')", "T522"},
      {"soundex('Pfister')", "P236"},
      {"soundex('Ashcraft')", "A261"},
      {"soundex('Lee')", "L000"},
      {"soundex('  o''Hara')", "O600"},
      {"soundex('123')", "NULL"},
      // LIKE is case-sensitive on the layer's connections
      {"'ABC' LIKE 'abc'", "0"},
      {"'abc' LIKE 'abc'", "1"},
      {"'abc' LIKE 'A%'", "0"},
      // floor and mod
      {"floor(2.7)", "2"},
      {"floor(-2.5)", "-3"},
      {"floor('7.5')", "7"},
      {"mod(7, 3)", "1"},
      {"mod(-7, 3)", "-1"},
      {"mod(7, 0)", "7"},
      {"mod(7.5, 2)", "1.5"},
      {"mod('x', 2)", "ERR 1722"},
      {"mod(NULL, 2)", "NULL"},
  };
  Connection conn;
  for (const Case& c : kCases) EXPECT_EQ(conn.eval(c.expr), c.expected) << c.expr;
}

// An error carries its code and the function's name through SQLite.
TEST(SqlFunctions, ErrorTextCarriesTheCode) {
  Connection conn;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(conn.db(), "SELECT to_number('x')", -1, &st, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(st), SQLITE_ERROR);
  sqlite3_finalize(st);
  std::string detail;
  EXPECT_EQ(vdb::sql_function_error(sqlite3_errmsg(conn.db()), &detail), 1722);
  EXPECT_EQ(detail, "to_number");
  EXPECT_EQ(vdb::sql_function_error("no such table: x", &detail), 0);
  EXPECT_EQ(vdb::sql_function_error(nullptr, &detail), 0);
}

TEST(SqlFunctions, CaseFollowsTheCharacterSet) {
  struct SetCase {
    vdb::CharsetKind kind;
    const char* upper_of_hex;  // upper(X'61E9C9FF') as hex
    const char* lower_of_hex;  // lower(X'41C9E9D7') as hex
  };
  static const SetCase kSets[] = {
      // Latin-1: e-acute E9 <-> C9; y-diaeresis FF and the multiplication sign D7 stay
      {vdb::CharsetKind::kLatin1, "41C9C9FF", "61E9E9D7"},
      {vdb::CharsetKind::kAscii, "41E9C9FF", "61C9E9D7"},
      {vdb::CharsetKind::kMultibyte, "41E9C9FF", "61C9E9D7"},
  };
  for (const SetCase& s : kSets) {
    vdb::SqlFunctionContext ctx;
    ctx.charset = s.kind;
    Connection conn(ctx);
    EXPECT_EQ(conn.eval("hex(upper(CAST(X'61E9C9FF' AS TEXT)))"), s.upper_of_hex);
    EXPECT_EQ(conn.eval("hex(lower(CAST(X'41C9E9D7' AS TEXT)))"), s.lower_of_hex);
  }
}

// In a multi-byte set a trail byte in the ASCII range is never a letter:
// with a hook saying "0x81 starts a two-byte character", the 'a' after it
// stays as it is, while the free 'a' changes.
TEST(SqlFunctions, MultiByteStepsByCharacters) {
  Connection conn(two_byte_after_0x81());
  EXPECT_EQ(conn.eval("hex(upper(CAST(X'8161' AS TEXT) || 'a'))"), "816141");
  EXPECT_EQ(conn.eval("hex(rpad(CAST(X'8161' AS TEXT), 3, '*'))"), "81612A2A");  // two characters of padding
  EXPECT_EQ(conn.eval("ascii(CAST(X'8161' AS TEXT))"), std::to_string(0x8161));
  EXPECT_EQ(conn.eval("hex(chr(33121))"), "8161");
  // Without a hook, characters are UTF-8 sequences.
  vdb::SqlFunctionContext utf8;
  utf8.charset = vdb::CharsetKind::kMultibyte;
  Connection conn8(utf8);
  EXPECT_EQ(conn8.eval("rpad('\xC3\xA9', 2, 'x')"), "\xC3\xA9x");
  EXPECT_EQ(conn8.eval("'\xC3\xA9' LIKE '_'"), "1");
}

// Where SQLite cannot read the session's characters, LIKE is our own: it
// matches whole characters of the session set, case-sensitively.  The hook
// here says "0x81 starts a two-byte character", as in a set with trail
// bytes in the ASCII range.
TEST(SqlFunctions, LikeOfOurOwn) {
  Connection conn(two_byte_after_0x81());
  static const Case kCases[] = {
      {"'ABC' LIKE 'abc'", "0"},
      {"'abc' LIKE 'abc'", "1"},
      {"'abc' LIKE 'a%'", "1"},
      {"'abc' LIKE 'A%'", "0"},
      {"'abc' LIKE '_b_'", "1"},
      {"'abc' LIKE '__'", "0"},
      {"'abc' LIKE '%c'", "1"},
      {"'abc' LIKE '%%%'", "1"},
      {"'abcbc' LIKE 'a%bc'", "1"},
      {"'abcbd' LIKE 'a%bc'", "0"},
      {"'aXbXc' LIKE '%X_X%'", "1"},
      {"'a%c' LIKE 'a!%c' ESCAPE '!'", "1"},
      {"'abc' LIKE 'a!%c' ESCAPE '!'", "0"},
      {"'a_c' LIKE 'a!_c' ESCAPE '!'", "1"},
      {"'abc' LIKE 'abc!' ESCAPE '!'", "0"},
      {"'abc' LIKE 'a%' ESCAPE 'xy'", "ERR 1425"},
      {"NULL LIKE 'a'", "NULL"},
      {"'a' LIKE NULL", "NULL"},
      // the trail byte 0x61 of a two-byte character is not an 'a'
      {"CAST(X'8161' AS TEXT) LIKE '%a%'", "0"},
      {"CAST(X'8161' AS TEXT) LIKE '_'", "1"},
      {"CAST(X'8161' AS TEXT) LIKE '__'", "0"},
      {"CAST(X'786181' AS TEXT) LIKE 'x%'", "1"},
  };
  for (const Case& c : kCases) EXPECT_EQ(conn.eval(c.expr), c.expected) << c.expr;
}

TEST(SqlFunctions, SessionValues) {
  vdb::SqlFunctionContext ctx;
  ctx.user = "SCOTT";
  ctx.audit_session_id = 4711;
  Connection conn(ctx);
  EXPECT_EQ(conn.eval("userenv('SESSIONID')"), "4711");
  EXPECT_EQ(conn.eval("userenv('sessionid')"), "4711");
  EXPECT_EQ(conn.eval("userenv('TERMINAL')"), "ERR 2003");
  std::string now = conn.eval("sysdate()");
  EXPECT_TRUE(vdb::is_date_text(now)) << now;
  // Registering again (the session's user becomes known after the logon)
  // replaces the context.
  ctx.audit_session_id = 4712;
  ASSERT_EQ(vdb::register_sql_functions(conn.db(), ctx), SQLITE_OK);
  EXPECT_EQ(conn.eval("userenv('SESSIONID')"), "4712");
  // Functions registered on one connection do not leak into another.
  Connection other;
  EXPECT_EQ(other.eval("userenv('SESSIONID')"), "0");
}

}  // namespace
