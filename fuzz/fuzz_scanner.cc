// libFuzzer target: the SQL scanner and the name readers built on it.
//
// The first byte of an input picks the session character set (single-byte
// or UTF-8), the keyword table (the built-in reserved words or the
// loader's table) and what is read: every token up to the end, or column
// names, or table references, one after another.  The rest is the text.
// Malformed text must end in a raise caught by the error frame, never in a
// crash, a read past the text or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "kernel/drzgt.h"
#include "kernel/drzgtmem.h"
#include "loader/drld.h"
#include "platform/nls/lang.h"

namespace {

KernelHandle* kh = nullptr;            // the run's kernel handle
const lang::Handle* sessions[2] = {};  // single-byte and UTF-8 session languages

// Reads every token; identifiers are looked up as non-reserved keywords too.
void tokens(DrzgtScanner* s) {
  for (int i = 0; i < 100000; ++i) {
    const int code = drzgtnext(kh, s);
    if (code == kDrzgtTokEnd) return;
    if (code == kDrzgtTokIdent) drzgtkeyword(kh, s);
  }
}

// Reads column names (dotted under the flag) separated by any one token.
void columns(DrzgtScanner* s, int qualified) {
  drzgtnext(kh, s);
  for (int i = 0; i < 1000 && s->code != kDrzgtTokEnd; ++i) {
    DrzgtColumn* col = nullptr;
    drzgtcolumn(kh, s, &col, qualified);
    drzgtfreecol(kh, &col);
    if (s->code != kDrzgtTokEnd) drzgtnext(kh, s);
  }
}

// Reads table references separated by any one token.
void tables(DrzgtScanner* s) {
  drzgtnext(kh, s);
  for (int i = 0; i < 1000 && s->code != kDrzgtTokEnd; ++i) {
    DrzgtTable* tab = nullptr;
    drzgttable(kh, s, &tab, kDrgRaiseDb + kDrzgtDbNoColumn);
    drzgtfreetab(kh, &tab);
    if (s->code != kDrzgtTokEnd) drzgtnext(kh, s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  sessions[0] = langfind("AMERICAN_AMERICA.WE8ISO8859P1");
  sessions[1] = langfind("AMERICAN_AMERICA.UTF8");
  if (sessions[0] == nullptr || sessions[1] == nullptr) fuzzsupport::die("session languages");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  // The scanner reads text[0..len) and relies on a NUL at len.
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  kh->lang = sessions[mode & 1];
  const bool loader = (mode & 2) != 0;
  drueframe(kh, [&] {
    DrzgtScanner* s = drzgtopen(kh, loader ? drldkeywords : nullptr, loader ? kDrldKeywordRows : 0, text.c_str(),
                                static_cast<int>(text.size()));
    if (mode & 4) s->flags |= kDrzgtDotted;
    if (mode & 8) s->flags |= kDrzgtLongName;
    if (mode & 16) s->flags |= kDrzgtNoLetter;
    switch ((mode >> 5) & 3) {
      case 0: tokens(s); break;
      case 1: columns(s, 0); break;
      case 2: columns(s, 1); break;
      default: tables(s); break;
    }
    drzgtclose(kh, &s);
    return 0;
  });
  fuzzsupport::reset(kh);
  return 0;
}
