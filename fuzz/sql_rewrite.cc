// libFuzzer target: the statement rewrite (drzsrewrite) over a statement
// made of the input's bytes, on a database with one table and its text
// policy (user APP, table docs, text column TEXT, key ID).  The policy is
// resolved by the database; the result-table manager is faked (names R0,
// R1 ...), so that nothing but the rewrite is fuzzed.
//
// The first byte picks the sharing mode (bit 0); the rest, up to the
// first NUL, is the statement, copied into a block of exactly its size so
// that a read past its end is caught.  For every input:
//   - nothing is written past the output's capacity;
//   - a rewritten text is read back by the SQL scanner to its end;
//   - a failed rewrite holds no result table, a successful one only tables
//     that its text names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kernel/drue.h"
#include "kernel/drzgt.h"
#include "query/drzs.h"

namespace {

KernelHandle* kh = nullptr;     // the run's kernel handle, logged on as APP
std::vector<std::string> live;  // result tables handed out and not given back
int handed = 0;                 // names handed out in this input

constexpr std::size_t kCapacity = 16384;  // the output's capacity
constexpr char kGuard = '\x5a';           // fills the bytes past the capacity

[[noreturn]] void wrong(const std::string& what, const std::string& sql, const char* out) {
  std::vector<char> stack(8192);
  druejoin(kh, stack.data(), stack.size());
  std::fprintf(stderr, "sql rewrite: %s\nstatement: %s\noutput: %s\nerrors: %s\n", what.c_str(), sql.c_str(), out,
               stack.data());
  std::abort();
}

int fake_alloc(KernelHandle*, void*, std::int32_t, const char*, char name[32], std::int32_t keys) {
  if (keys < 1 || keys > 16) std::abort();
  std::snprintf(name, 32, "R%d", handed++);
  live.push_back(name);
  return 0;
}

int fake_free(KernelHandle*, void*, const char* name) {
  for (auto it = live.begin(); it != live.end(); ++it) {
    if (*it == name) {
      live.erase(it);
      return 0;
    }
  }
  std::fprintf(stderr, "sql rewrite: %s given back but not held\n", name);
  std::abort();
}

// True when the scanner reads `text` to its end.
bool scans(const char* text) {
  return drueframe(kh, [&] {
           DrzgtScanner* s = drzgtopen(kh, nullptr, 0, text, static_cast<int>(std::strlen(text)));
           while (drzgtnext(kh, s) != kDrzgtTokEnd) {
           }
           drzgtclose(kh, &s);
           return 0;
         }) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  fuzzsupport::logon(kh, fuzzsupport::database());
  fuzzsupport::statement(kh, "create table docs (id number, title varchar2(80), text varchar2(2000))");
  fuzzsupport::statement(kh, "begin dr_admin.create_policy('DOCS_TEXT', 'DOCS.TEXT', 'ID'); end;");
  if (vcicommit(kh->connection) != 0) fuzzsupport::die("commit");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] & 1;
  const char* begin = reinterpret_cast<const char*>(data + 1);
  const std::size_t len = strnlen(begin, size - 1);
  std::unique_ptr<char[]> sql(new char[len + 1]);
  std::memcpy(sql.get(), begin, len);
  sql[len] = '\0';
  std::vector<char> out(kCapacity + 64, kGuard);
  handed = 0;
  const DrzsTables tables{fake_alloc, fake_free, nullptr};
  const int rc =
      drzsrewritewith(kh, "APP", 1, 1, sql.get(), out.data(), kCapacity, mode, 0, tables, DrzsStop::kComplete);
  for (std::size_t i = kCapacity; i < out.size(); ++i) {
    if (out[i] != kGuard) wrong("written past the capacity", sql.get(), "");
  }
  if (rc == 0) {
    if (std::memchr(out.data(), '\0', kCapacity) == nullptr) wrong("no terminator", sql.get(), "");
    if (!scans(out.data())) wrong("the scanner cannot read the rewritten text", sql.get(), out.data());
    for (const std::string& t : live) {
      if (std::strstr(out.data(), t.c_str()) == nullptr)
        wrong("table " + t + " held but not named", sql.get(), out.data());
    }
  } else if (!live.empty()) {
    wrong("a failed rewrite holds a result table", sql.get(), "");
  }
  live.clear();  // the statement's release
  fuzzsupport::reset(kh);
  return 0;
}
