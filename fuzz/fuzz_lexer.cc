// libFuzzer target: the basic lexer, over documents (index mode, the text
// read through a filter) and query texts (query mode, scanned in place).
//
// Four lexers are bound at start-up, as a server binds them, to policies
// of a real dictionary: the default preference and three that give other
// sentence-end, join, skip and continuation characters, decimal points,
// group separators and mixed case.  The first byte of an input picks the
// lexer (bits 0 and 1) and how big the filter's reads are (bits 2 to 4: 1,
// 2, 3, 7, 31, 100, 4095 or 8192 bytes); the second byte how many tokens
// one call may give (0: the batch maximum); the rest is the text.
//
// Each text is lexed as a document with whole reads and again with the
// chosen reads and batch size, which must give the same tokens (so the
// refill of the document buffer never changes what the fast letter and
// blank loops or the look-ahead see); a wildcard query of the text runs
// between the two.  The text up to its first NUL must give the same tokens
// as a query text as it does as a document.  Every token must keep to its
// limits.  A difference aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kernel/drd.h"
#include "lexer/drla.h"
#include "lexer/drlfilter.h"
#include "lexer_feed.h"
#include "platform/nls/lang.h"

namespace {

KernelHandle* kh = nullptr;  // the run's kernel handle, logged on
constexpr int kLexers = 4;
DrlaLexer* lexers[kLexers] = {};

// The preferences of lexers 1 to 3 (lexer 0 takes the default one): each
// attribute as (name, value).
struct Attribute {
  const char* name;
  const char* value;
};
const std::vector<Attribute> kPreferences[kLexers - 1] = {
    {{"join_chars", "-"},
     {"skip_chars", "'"},
     {"continuation_chars", "+\\"},
     {"sentence_chars", ".;"},
     {"decimal_point", ","},
     {"group_separator", "."}},
    {{"mixed_case", "1"}, {"sentence_chars", "%_!"}, {"join_chars", "_"}, {"skip_chars", "%"}, {"decimal_point", "-"}},
    {{"sentence_chars", "?"},
     {"join_chars", "."},
     {"skip_chars", "-"},
     {"continuation_chars", "\\"},
     {"decimal_point", "'"},
     {"group_separator", "#"}},
};

using lexerfeed::feed;

[[noreturn]] void wrong(const char* what) {
  std::fprintf(stderr, "basic lexer: %s\n", what);
  std::abort();
}

using lexerfeed::Tok;

// Every token of the lexer's current text, in calls of at most `max`.
std::vector<Tok> drain(DrlaLexer* lx, int max, std::size_t size) {
  std::vector<Tok> out;
  // Every call gives a token at least; a text of n bytes gives at most
  // n + 1 tokens.
  for (std::size_t calls = 0;; ++calls) {
    if (calls > size + 2) wrong("the token calls do not end");
    DrlToken* toks = nullptr;
    int n = 0;
    const int rc = drlatkn(&lx->head, max, &toks, &n);
    if (rc == 1) wrong("a token call failed");
    if (n <= 0 && rc == 0) wrong("a token call gave nothing");
    if (n > (max > 0 && max <= kDrlBatchMax ? max : kDrlBatchMax)) wrong("a batch holds too many tokens");
    for (int i = 0; i < n; ++i) {
      const DrlToken& t = toks[i];
      if (t.length > kDrlTextMax) wrong("a token's text is too long");
      if (t.text != nullptr && std::strlen(t.text) != t.length) wrong("a token's length and text disagree");
      if (t.offset < 0 || static_cast<std::size_t>(t.offset) > size) wrong("a token's offset is outside the text");
      if (drlwordtype(t.type) && (t.text == nullptr || t.length == 0)) wrong("a word without text");
      out.push_back(Tok{t.type, t.text != nullptr ? std::string(t.text, t.length) : std::string(), t.offset, t.span});
    }
    if (rc == 2) {
      if (out.empty() || out.back().type != kDrlTypeEnd) wrong("the end without an end token");
      return out;
    }
  }
}

// The tokens of `text` as a document, read `chunk` bytes at a time.
std::vector<Tok> document(DrlaLexer* lx, const char* text, std::size_t size, std::int32_t chunk, int max) {
  if (drlamode(&lx->head, kDrlModeIndex) != 0) wrong("index mode");
  lexerfeed::load(text, size, chunk);
  std::int32_t op = 0;
  char* key = nullptr;
  if (drlastart(&lx->head, &op, &key) != 0) wrong("start of the document");
  return drain(lx, max, size);
}

// The tokens of `text` as a query text.
std::vector<Tok> query(DrlaLexer* lx, const std::string& text, bool wildcard) {
  if (drlamode(&lx->head, kDrlModeQuery) != 0 || drlaquery(&lx->head, text.c_str(), wildcard ? 1 : 0) != 0)
    wrong("query mode");
  return drain(lx, 0, text.size());
}

// The id of policy `name` of the fuzz user.
std::int32_t policy_id(const char* name) {
  std::int32_t id = 0;
  vci::CursorArea c{};
  const std::string sql = std::string("select pol_id from dr$policy where pol_name = '") + name + "'";
  if (VOPEN(&c, kh->connection) != 0 || VPARSE(&c, sql.c_str()) != 0 || VDEFIN(&c, 1, &id, 4, vci::kExtInteger) != 0 ||
      VEXN(&c, 1, 0) != 0 || VFETCH(&c) != 0)
    fuzzsupport::die(sql);
  VCLOSE(&c);
  return id;
}

// SQL text literal of `s`.
std::string literal(const char* s) {
  std::string q = "'";
  for (const char* p = s; *p; ++p) q += *p == '\'' ? std::string("''") : std::string(1, *p);
  return q + "'";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  kh->lang = langdefault();
  fuzzsupport::logon(kh, fuzzsupport::database());
  fuzzsupport::statement(kh, "create table docs (id number primary key, c0 long, c1 long, c2 long, c3 long)");
  for (int i = 0; i < kLexers; ++i) {
    const std::string pref = "LEX" + std::to_string(i);
    std::string lexer;
    if (i > 0) {
      fuzzsupport::statement(kh, ("begin dr_admin.create_preference('" + pref + "', 'BASIC_LEXER'); end;").c_str());
      for (const Attribute& a : kPreferences[i - 1])
        fuzzsupport::statement(
            kh,
            ("begin dr_admin.set_attribute('" + pref + "', '" + a.name + "', " + literal(a.value) + "); end;").c_str());
      lexer = ", lexer => '" + pref + "'";
    }
    fuzzsupport::statement(kh, ("begin dr_admin.create_policy('P" + std::to_string(i) + "', 'DOCS.C" +
                                std::to_string(i) + "', 'ID'" + lexer + "); end;")
                                   .c_str());
  }
  if (vcicommit(kh->connection) != 0) fuzzsupport::die("commit");
  if (drdmcreate(kh) != 0) fuzzsupport::die("dictionary cache");
  lexerfeed::set_up_feed();
  for (int i = 0; i < kLexers; ++i) {
    const std::string name = "P" + std::to_string(i);
    DrdPolicy* p = drdcpolicy(kh, policy_id(name.c_str()));
    if (p == nullptr) fuzzsupport::die("policy " + name);
    lexers[i] = static_cast<DrlaLexer*>(drlacreate(kh, kh->session_heap));
    if (lexers[i] == nullptr || drlabind(lexers[i], p->id, &feed.head, p->comp[kDrdClassLexer - 1].pref_id) != 0)
      fuzzsupport::die("lexer " + name);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::int32_t kChunks[] = {1, 2, 3, 7, 31, 100, 4095, 8192};
  DrlaLexer* lx = lexers[data[0] & 3];
  const std::int32_t chunk = kChunks[(data[0] >> 2) & 7];
  const int max = data[1];
  const char* text = reinterpret_cast<const char*>(data) + 2;
  const std::size_t length = size - 2;

  const std::vector<Tok> whole = document(lx, text, length, 8192, 0);
  const std::string plain(text, strnlen(text, length));
  query(lx, plain, true);
  if (document(lx, text, length, chunk, max) != whole) wrong("reads of another size give other tokens");
  if (query(lx, plain, false) != document(lx, plain.data(), plain.size(), 8192, 0))
    wrong("a query text and a document give other tokens");
  fuzzsupport::reset(kh);
  return 0;
}
