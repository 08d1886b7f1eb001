// libFuzzer target: the Korean lexer over EUC-KR bytes, as documents
// (index mode, read through a filter) and as query texts, with the
// fixture dictionary (tests/lexer/fixtures/ko.list, made by drkogen;
// scripts/fuzz makes it and names its folder in VELMOR_HOME).
//
// The lexer is bound at start-up to a policy of a real dictionary whose
// lexer preference is the Korean lexer, in a session under
// KOREAN_KOREA.EUC-KR.  The first byte of an input picks how big the
// filter's reads are (bits 0 to 2: 1, 2, 3, 7, 31, 100, 4095 or 8192
// bytes) and whether the query is a wildcard one (bit 3); the second byte
// how many tokens one call may give (0: the batch maximum); the rest is
// the text.  The calls must end, every batch must keep to its limits, every
// word token must lie inside the text with its text inside the token-text
// buffer, and the last token must be the end of the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kernel/drd.h"
#include "lexer/drlfilter.h"
#include "lexer/drlk.h"
#include "lexer_feed.h"
#include "platform/nls/lang.h"

namespace {

KernelHandle* kh = nullptr;
DrlkLexer* lexer = nullptr;

using lexerfeed::feed;
using lexerfeed::set_up_feed;

[[noreturn]] void wrong(const char* what) {
  std::fprintf(stderr, "Korean lexer: %s\n", what);
  std::abort();
}

// Every token of the lexer's current text (of `size` bytes), in calls of
// at most `max`.
void drain(int max, std::size_t size) {
  const int limit = max > 0 && max <= kDrlBatchMax ? max : kDrlBatchMax;
  // A call that gives no token consumes at least one byte (a stretch, or a
  // refill of at least one byte); every token consumes bytes or ends.
  for (std::size_t calls = 0;; ++calls) {
    if (calls > 2 * size + 4) wrong("the token calls do not end");
    DrlToken* toks = nullptr;
    int n = 0;
    const int rc = drlktkn(&lexer->head, max, &toks, &n);
    if (rc == 1) wrong("a token call failed");
    if (n > limit) wrong("a batch holds too many tokens");
    for (int i = 0; i < n; ++i) {
      const DrlToken& t = toks[i];
      if (t.type == kDrlTypeEnd) {
        if (rc != 2 || i != n - 1) wrong("an end token not last");
        continue;
      }
      if (t.type != kDrlTypeWord || t.text == nullptr || t.length == 0) wrong("a token that is no word");
      if (t.text < lexer->tokbuf || t.text + t.length >= lexer->tokbuf + kDrlTextBufferSize)
        wrong("a token's text outside the token-text buffer");
      if (std::strlen(t.text) != t.length) wrong("a token's length and text disagree");
      if (t.offset < 0 || static_cast<std::size_t>(t.offset) >= size) wrong("a token's offset outside the text");
    }
    if (rc == 2) {
      if (n == 0 || toks[n - 1].type != kDrlTypeEnd) wrong("the end without an end token");
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* home = std::getenv("VELMOR_HOME");
  if (home == nullptr || *home == '\0') fuzzsupport::die("VELMOR_HOME names no folder of the fixture dictionary");
  kh = fuzzsupport::handle();
  kh->lang = langfind("KOREAN_KOREA.EUC-KR");
  if (kh->lang == nullptr) fuzzsupport::die("language");
  fuzzsupport::logon(kh, fuzzsupport::database());
  fuzzsupport::statement(kh, "create table docs (id number primary key, text long)");
  fuzzsupport::statement(kh, "begin dr_admin.create_preference('KLEX', 'KOREAN_LEXER'); end;");
  fuzzsupport::statement(kh, "begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID', lexer => 'KLEX'); end;");
  if (vcicommit(kh->connection) != 0) fuzzsupport::die("commit");
  if (drdmcreate(kh) != 0) fuzzsupport::die("dictionary cache");
  std::int32_t id = 0;
  vci::CursorArea c{};
  if (VOPEN(&c, kh->connection) != 0 || VPARSE(&c, "select pol_id from dr$policy where pol_name = 'P'") != 0 ||
      VDEFIN(&c, 1, &id, 4, vci::kExtInteger) != 0 || VEXN(&c, 1, 0) != 0 || VFETCH(&c) != 0)
    fuzzsupport::die("policy id");
  VCLOSE(&c);
  DrdPolicy* p = drdcpolicy(kh, id);
  if (p == nullptr) fuzzsupport::die("policy");
  set_up_feed();
  lexer = static_cast<DrlkLexer*>(drlkcreate(kh, kh->session_heap));
  if (lexer == nullptr || drlkbind(lexer, p->id, &feed.head, p->comp[kDrdClassLexer - 1].pref_id) != 0)
    fuzzsupport::die("lexer (is VELMOR_HOME the fixture dictionary's folder?)");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::int32_t kChunks[] = {1, 2, 3, 7, 31, 100, 4095, 8192};
  const std::int32_t chunk = kChunks[data[0] & 7];
  const bool wildcard = (data[0] & 8) != 0;
  const int max = data[1];
  const char* text = reinterpret_cast<const char*>(data) + 2;
  const std::size_t length = size - 2;

  if (drlkmode(&lexer->head, kDrlModeIndex) != 0) wrong("index mode");
  lexerfeed::load(text, length, chunk);
  std::int32_t op = 0;
  char* key = nullptr;
  if (drlkstart(&lexer->head, &op, &key) != 0) wrong("start of the document");
  drain(max, length + 1);

  const std::string plain(text, strnlen(text, length));
  if (drlkmode(&lexer->head, kDrlModeQuery) != 0 || drlkquery(&lexer->head, plain.c_str(), wildcard ? 1 : 0) != 0)
    wrong("query mode");
  drain(max, plain.size() + 1);
  fuzzsupport::reset(kh);
  return 0;
}
