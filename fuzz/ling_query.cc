// libFuzzer target: bytes as a theme query through the theme lexer
// (drltquery, drlttkn) over a small builder image with a catalogue, with
// query expansion on and off (the first byte's low bit).  One kernel
// handle without a database and one lexer serve every input, as a query
// session's do.  Each batch must answer 2 and be well formed: theme
// tokens (type 11) with texts of 1 to 64 bytes inside the lexer's text
// buffer and one offset, theme numbers from 1 up by one, the offset the
// total of their shares, then one type-7 token; without expansion exactly
// the squeezed text, offset 255, value 1, weight 255.  The session holds no
// results after a batch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/kernel_handle.h"
#include "linguistic/ata.h"
#include "linguistic/kernel/drlt.h"
#include "linguistic/ling_image.h"
#include "linguistic/tools/atdatb.h"
#include "platform/nls/lang.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "theme query: %s\n", what);
  std::abort();
}

std::vector<std::uint8_t> image() {
  AtdatBuilder b;
  for (const char* w : {"the", "and", "of", "a", "is", "to", "in"}) b.word(w, {}, "");
  for (const char* w : {"bank", "loan", "river", "rate"}) b.word(w, {0, 13, 30}, "");
  b.word("inflation", {0, 13, 31}, "");
  b.word("mouse", {0, 13, 30}, "~n mice");
  AtdatbEntry money;
  money.category = "prices";
  for (const char* w : {"bank", "loan", "rate", "inflation", "Bank of America"}) b.term(w, money);
  AtdatbEntry up;
  up.category = "economics";
  b.term("prices", up);
  b.term("economics", AtdatbEntry{});
  AtdatbEntry water;
  water.category = "abstract ideas and concepts";
  b.term("river", water);
  b.term("abstract ideas and concepts", AtdatbEntry{});
  AtdatbEntry related;
  related.concept_term = "credit";
  b.term("loan&1", related);
  b.term("credit", AtdatbEntry{});
  return b.build();
}

struct Rig {
  KernelHandle* kh = nullptr;
  DrlLexer* lx = nullptr;
  lingtest::ImageBytes held;
  Rig() {
    if (dracncreate(&kh, nullptr) != 0) fail("no kernel handle");
    kh->lang = langdefault();
    if (ataProlog(nullptr) != kAtaDone) fail("no library");
    if (!lingtest::use_image(&held, image()).empty()) fail("image refused");
    lx = static_cast<DrlLexer*>(drltcreate(kh, kh->session_heap));
    if (lx == nullptr || lx->ops.bind(lx, 1, nullptr, 1) != 0 || lx->ops.mode(lx, kDrlModeQuery) != 0)
      fail("no theme lexer");
  }
};

std::string squeezed(const std::string& text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      gap = !out.empty();
      continue;
    }
    if (gap && out.size() < 64) out += ' ';
    gap = false;
    if (out.size() < 64) out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig rig;
  if (size == 0) return 0;
  const bool expand = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1),
                         strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
  if (rig.lx->ops.query(rig.lx, text.c_str(), expand ? 1 : 0) != 0) fail("query refused");
  DrlToken* toks = nullptr;
  int n = 0;
  if (rig.lx->ops.tokens(rig.lx, 0, &toks, &n) != 2) fail("batch failed");
  if (n < 1 || n > static_cast<int>(kDrltTokens) || toks[n - 1].type != kDrlTypeEnd) fail("no end token");
  const auto* t = reinterpret_cast<const DrltLexer*>(rig.lx);
  int number = 0, total = 0;
  for (int k = 0; k + 1 < n; ++k) {
    const DrlToken& x = toks[k];
    if (x.type != kDrlTypeTheme || x.flag != 0 || x.span != 0) fail("not a theme token");
    if (x.text < t->text || x.text + x.length >= t->text + t->text_size || x.text[x.length] != '\0')
      fail("text outside the buffer");
    if (x.length > 64 || std::strlen(x.text) != x.length) fail("text length");
    if (x.value != number + 1) fail("theme numbers");
    number = x.value;
    total += x.weight;
    if (x.offset != toks[0].offset) fail("offsets differ");
  }
  if (n > 1 && toks[0].offset != total && expand) fail("offset is not the total");
  if (!expand) {
    if (n != 2 || toks[0].offset != 255 || toks[0].value != 1 || toks[0].weight != 255 ||
        std::string(toks[0].text) != squeezed(text))
      fail("the query text as one theme");
  }
  const auto* s = static_cast<const AtiSession*>(rig.kh->ling_session);
  if (s == nullptr || s->result_count != 0) fail("results left in the session");
  return 0;
}
