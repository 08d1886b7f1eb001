// libFuzzer target: the Japanese and Chinese lexers, over documents (index
// mode, the text read through a filter) and query texts (query mode).
//
// Ten lexers are bound at start-up to policies of a real dictionary: the
// Japanese lexer under JA16EUC and JA16SJIS and the Chinese lexer under
// GB2312, GBK and BIG5, each in pair mode and in single mode.  The first
// byte of an input picks the set (bits 0 to 2, modulo 5), the mode (bit 3)
// and how big the filter's reads are (bits 4 to 6: 1, 2, 3, 4, 7, 100, 4095
// or 8192 bytes); the second byte how many tokens one call may give (0: the
// batch maximum); the rest is the text.
//
// Each text is lexed as a document with whole reads and again with the
// chosen reads and batch size, which must give the same tokens; the text up
// to its first NUL is lexed as a query text with and without wildcards,
// and without them must give what it gives as a document.  Whatever its
// bytes, every text must end in its end token (no call fails, and a
// document is read to its last byte); every call must give a token or end;
// offsets never decrease; no text is over 32 bytes and none holds a NUL
// (its length is its strlen).  A difference aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kernel/drd.h"
#include "lexer/drlc.h"
#include "lexer/drlfilter.h"
#include "lexer/drlj.h"
#include "lexer/drlm.h"
#include "lexer_feed.h"
#include "platform/nls/lang.h"

namespace {

KernelHandle* kh = nullptr;  // the run's kernel handle, logged on

struct Set {
  const char* nls_lang;
  const char* lexer;  // object name of the lexer preference
  bool japanese;
};
constexpr Set kSets[] = {
    {"JAPANESE_JAPAN.JA16EUC", "JAPANESE_LEXER", true},
    {"JAPANESE_JAPAN.JA16SJIS", "JAPANESE_LEXER", true},
    {"SIMPLIFIED CHINESE_CHINA.GB2312", "CHINESE_LEXER", false},
    {"SIMPLIFIED CHINESE_CHINA.GBK", "CHINESE_LEXER", false},
    {"TRADITIONAL CHINESE_TAIWAN.BIG5", "CHINESE_LEXER", false},
};
constexpr int kSetCount = 5;
DrlLexer* lexers[kSetCount][2] = {};  // [set][0 pairs, 1 single]

using lexerfeed::feed;

[[noreturn]] void wrong(const char* what) {
  std::fprintf(stderr, "double-byte lexer: %s\n", what);
  std::abort();
}

using lexerfeed::Tok;

// What lexing a text gave: its tokens.
using Run = std::vector<Tok>;

// Every token of the lexer's current text, in calls of at most `max`.
Run drain(DrlLexer* lx, int max, std::size_t size) {
  Run out;
  std::int32_t last = 0;
  for (std::size_t calls = 0;; ++calls) {
    if (calls > size + 2) wrong("the token calls do not end");
    DrlToken* toks = nullptr;
    int n = 0;
    const int rc = lx->ops.tokens(lx, max, &toks, &n);
    if (rc == 1) wrong("a token call failed: the text does not end in tokens");
    if (n > (max > 0 && max <= kDrlBatchMax ? max : kDrlBatchMax)) wrong("a batch holds too many tokens");
    for (int i = 0; i < n; ++i) {
      const DrlToken& t = toks[i];
      if (t.length > kDrlTextMax) wrong("a token's text is too long");
      if (t.text == nullptr ? t.length != 0 : std::strlen(t.text) != t.length)
        wrong("a token's length and text disagree");
      if (t.offset < 0 || static_cast<std::size_t>(t.offset) > size) wrong("a token's offset is outside the text");
      if (t.text != nullptr) {
        if (t.offset < last) wrong("offsets decrease");
        last = t.offset;
      }
      if (drlwordtype(t.type) && (t.text == nullptr || t.length == 0)) wrong("a word without text");
      out.push_back(Tok{t.type, t.text != nullptr ? std::string(t.text, t.length) : std::string(), t.offset, t.span});
    }
    if (rc == 2) {
      if (out.empty() || out.back().type != kDrlTypeEnd) wrong("the end without an end token");
      return out;
    }
    if (n <= 0) wrong("a token call gave nothing");
  }
}

Run document(DrlLexer* lx, const char* text, std::size_t size, std::int32_t chunk, int max) {
  if (lx->ops.mode(lx, kDrlModeIndex) != 0) wrong("index mode");
  lexerfeed::load(text, size, chunk);
  std::int32_t op = 0;
  char* key = nullptr;
  if (lx->ops.start(lx, &op, &key) != 0) wrong("start of the document");
  Run run = drain(lx, max, size);
  if (lexerfeed::feed.at != size) wrong("the document's end was not reached");
  return run;
}

Run query(DrlLexer* lx, const std::string& text, bool wildcard) {
  if (lx->ops.mode(lx, kDrlModeQuery) != 0 || lx->ops.query(lx, text.c_str(), wildcard ? 1 : 0) != 0)
    wrong("query mode");
  return drain(lx, 0, text.size());
}

std::int32_t policy_id(const std::string& name) {
  std::int32_t id = 0;
  vci::CursorArea c{};
  const std::string sql = "select pol_id from dr$policy where pol_name = '" + name + "'";
  if (VOPEN(&c, kh->connection) != 0 || VPARSE(&c, sql.c_str()) != 0 || VDEFIN(&c, 1, &id, 4, vci::kExtInteger) != 0 ||
      VEXN(&c, 1, 0) != 0 || VFETCH(&c) != 0)
    fuzzsupport::die(sql);
  VCLOSE(&c);
  return id;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  kh->lang = langdefault();
  fuzzsupport::logon(kh, fuzzsupport::database());
  // One column a policy: a column has at most one.
  std::string table = "create table docs (id number primary key";
  for (int i = 0; i < kSetCount * 2; ++i) table += ", c" + std::to_string(i) + " long";
  fuzzsupport::statement(kh, (table + ")").c_str());
  for (int s = 0; s < kSetCount; ++s) {
    for (int m = 0; m < 2; ++m) {
      const std::string n = std::to_string(s * 2 + m);
      fuzzsupport::statement(
          kh, ("begin dr_admin.create_preference('LEX" + n + "', '" + kSets[s].lexer + "'); end;").c_str());
      if (m == 1)
        fuzzsupport::statement(kh, ("begin dr_admin.set_attribute('LEX" + n + "', 'PAIR_MODE', '1'); end;").c_str());
      fuzzsupport::statement(
          kh, ("begin dr_admin.create_policy('P" + n + "', 'DOCS.C" + n + "', 'ID', lexer => 'LEX" + n + "'); end;")
                  .c_str());
    }
  }
  if (vcicommit(kh->connection) != 0) fuzzsupport::die("commit");
  if (drdmcreate(kh) != 0) fuzzsupport::die("dictionary cache");
  lexerfeed::set_up_feed();
  for (int s = 0; s < kSetCount; ++s) {
    kh->lang = langfind(kSets[s].nls_lang);
    if (kh->lang == nullptr) fuzzsupport::die(kSets[s].nls_lang);
    for (int m = 0; m < 2; ++m) {
      const std::string name = "P" + std::to_string(s * 2 + m);
      DrdPolicy* p = drdcpolicy(kh, policy_id(name));
      if (p == nullptr) fuzzsupport::die("policy " + name);
      void* lx = kSets[s].japanese ? drljcreate(kh, kh->session_heap) : drlccreate(kh, kh->session_heap);
      if (lx == nullptr ||
          static_cast<DrlLexer*>(lx)->ops.bind(lx, p->id, &feed.head, p->comp[kDrdClassLexer - 1].pref_id) != 0)
        fuzzsupport::die("lexer " + name);
      lexers[s][m] = static_cast<DrlLexer*>(lx);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::int32_t kChunks[] = {1, 2, 3, 4, 7, 100, 4095, 8192};
  DrlLexer* lx = lexers[(data[0] & 7) % kSetCount][(data[0] >> 3) & 1];
  const std::int32_t chunk = kChunks[(data[0] >> 4) & 7];
  const int max = data[1];
  const char* text = reinterpret_cast<const char*>(data) + 2;
  const std::size_t length = size - 2;

  const Run whole = document(lx, text, length, 8192, 0);
  const std::string plain(text, strnlen(text, length));
  query(lx, plain, true);
  if (!(document(lx, text, length, chunk, max) == whole)) wrong("reads of another size give other tokens");
  if (!(query(lx, plain, false) == document(lx, plain.data(), plain.size(), 8192, 0)))
    wrong("a query text and a document give other tokens");
  fuzzsupport::reset(kh);
  return 0;
}
