// libFuzzer target: the database layer's dialect translator, reached the
// way every caller reaches it, by parsing a statement on a cursor of a
// plain user's session.
//
// Parsing a query, a DML statement or a procedural block translates it
// (form pass, name resolution, binds) and prepares the result in the
// embedded database, which parses the translated text in turn; nothing is
// executed.  DDL, ALTER SESSION, COMMIT and ROLLBACK run at parse, so
// those statements are classified and passed over: the target looks for
// faults of the translator, not for tables made by the fuzzer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/db/translator/translate.h"
#include "platform/db/translator/translate_lex.h"
#include "platform/db/vci.h"

namespace {

vci::LogonArea lda;  // the plain user's session
vci::HostArea hda;   // its host area

// Tables the statements may name: the user's own, with a LONG and a RAW
// column, and a second one for joins.
const char* const kSchema[] = {
    "CREATE TABLE docs (id NUMBER PRIMARY KEY, title VARCHAR2(80), code RAW(8), created DATE,"
    " text LONG)",
    "CREATE TABLE words (word VARCHAR2(64), doc NUMBER, info LONG RAW)",
};

void run(const char* sql) {
  vci::CursorArea cda{};
  if (VOPEN(&cda, &lda) != 0 || VPARSE(&cda, sql, -1, 0, 2) != 0 || VEXN(&cda, 1, 0) != 0) fuzzsupport::die(sql);
  VCLOSE(&cda);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string connect = fuzzsupport::database();
  if (vcilogon(&lda, &hda, connect.c_str(), -1, 0, -1, -1) != 0) fuzzsupport::die("logon");
  for (const char* sql : kSchema) run(sql);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);
  std::vector<vdb::Token> toks;
  if (vdb::lex(sql, &toks) != 0) return 0;
  switch (vdb::classify(toks)) {
    case vdb::StatementKind::kQuery:
    case vdb::StatementKind::kDml:
    case vdb::StatementKind::kBlock: break;
    default: return 0;
  }
  vci::CursorArea cda{};
  if (VOPEN(&cda, &lda) != 0) fuzzsupport::die("open");
  VPARSE(&cda, sql.data(), static_cast<std::int32_t>(sql.size()), 0, 2);
  VCLOSE(&cda);
  return 0;
}
