// libFuzzer target: the theme lexer in index mode (drltstart, drlttkn)
// over documents read through a filter, with a small builder image with a
// catalogue.  One kernel handle without a database and one lexer serve
// every input, as an indexing run's do.
//
// The first byte of an input picks how big the filter's reads are (bits 0
// to 2: 1, 2, 3, 7, 100, 1023, 4095 or 32767 bytes); the second how many
// themes a batch may give (0 and values over 32: 32); the rest is the
// document.  Each document is lexed with whole reads and the batch limit,
// then with the chosen reads, which must give the same batch.  A batch
// must answer 2 and be well formed: theme tokens (type 11, flag and span
// 0) whose texts are 1 to 64 bytes inside the lexer's text buffer, their
// length their strlen, without blanks at either end or two together;
// theme numbers from 1 up by at most one, no more numbers than the limit;
// one offset, the total of each number's first share; then one type-7
// token.  The filter then has no document left, and the session holds no
// results.  A difference aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/kernel_handle.h"
#include "lexer_feed.h"
#include "linguistic/ata.h"
#include "linguistic/ati.h"
#include "linguistic/kernel/drlt.h"
#include "linguistic/ling_image.h"
#include "linguistic/tools/atdatb.h"
#include "platform/nls/lang.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "theme lexer: %s\n", what);
  std::abort();
}

std::vector<std::uint8_t> image() {
  AtdatBuilder b;
  for (const char* w : {"the", "and", "of", "a", "is", "to", "in"}) b.word(w, {}, "");
  for (const char* w : {"bank", "loan", "river", "program", "rate"}) b.word(w, {0, 13, 30}, "");
  b.word("inflation", {0, 13, 31}, "");
  b.word("mouse", {0, 13, 30}, "~n mice");
  b.word("quick", {5}, "~m quickness");
  AtdatbEntry money;
  money.category = "finance";
  for (const char* w : {"bank", "loan", "rate", "inflation", "Bank of America"}) b.term(w, money);
  AtdatbEntry top;
  top.category = "business";
  b.term("finance", top);
  b.term("business", AtdatbEntry{});
  AtdatbEntry water;
  water.category = "nature";
  b.term("river", water);
  b.term("New York", water);
  b.term("nature", AtdatbEntry{});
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
    lexerfeed::set_up_feed();
    lx = static_cast<DrlLexer*>(drltcreate(kh, kh->session_heap));
    if (lx == nullptr || lx->ops.bind(lx, 1, &lexerfeed::feed.head, 1) != 0 || lx->ops.mode(lx, kDrlModeIndex) != 0)
      fail("no theme lexer");
  }
};

// One token as compared.
struct Theme {
  std::string text;
  std::int32_t offset, value;
  int weight, type;
  bool operator==(const Theme& o) const {
    return text == o.text && offset == o.offset && value == o.value && weight == o.weight && type == o.type;
  }
};

// The batch of `size` bytes of `text` read `chunk` bytes at a time, with
// at most `max` themes (0: the lexer's limit), checked.
std::vector<Theme> batch(const Rig& rig, const char* text, std::size_t size, std::int32_t chunk, int max) {
  lexerfeed::load(text, size, chunk);
  std::int32_t op = 0;
  char* key = nullptr;
  if (rig.lx->ops.start(rig.lx, &op, &key) != 0 || std::strcmp(key, "K") != 0) fail("start of the document");
  DrlToken* toks = nullptr;
  int n = 0;
  if (rig.lx->ops.tokens(rig.lx, max, &toks, &n) != 2) fail("the batch failed");
  if (n < 1 || n > static_cast<int>(kDrltTokens) || toks[n - 1].type != kDrlTypeEnd) fail("no end token");
  const auto* t = reinterpret_cast<const DrltLexer*>(rig.lx);
  const std::int32_t most = max > 0 && max < kDrltIndexLimit ? max : kDrltIndexLimit;
  std::vector<Theme> out;
  std::int32_t number = 0, total = 0;
  for (int k = 0; k < n; ++k) {
    const DrlToken& x = toks[k];
    out.push_back(
        Theme{x.text != nullptr ? std::string(x.text, x.length) : std::string(), x.offset, x.value, x.weight, x.type});
    if (k == n - 1) {
      if (x.text != nullptr || x.length != 0 || x.value != 0 || x.offset != 0) fail("an end token with content");
      break;
    }
    if (x.type != kDrlTypeTheme || x.flag != 0 || x.span != 0) fail("not a theme token");
    if (x.text == nullptr || x.text < t->text || x.text + x.length >= t->text + t->text_size)
      fail("a text outside the buffer");
    if (x.length == 0 || x.length > kDrltTextMax || std::strlen(x.text) != x.length) fail("a text's length");
    if (x.text[0] == ' ' || x.text[x.length - 1] == ' ' || std::strstr(x.text, "  ") != nullptr)
      fail("a text not squeezed");
    if (x.value != number && x.value != number + 1) fail("theme numbers out of order");
    if (x.value == number + 1) total += x.weight;
    number = x.value;
    if (x.offset != toks[0].offset) fail("offsets differ");
  }
  if (number > most) fail("more themes than the limit");
  if (n > 1 && toks[0].offset != total) fail("the offset is not the total");
  if (rig.lx->ops.start(rig.lx, &op, &key) != 2) fail("a document after the last");
  const auto* s = static_cast<const AtiSession*>(rig.kh->ling_session);
  if (s == nullptr || s->result_count != 0) fail("results left in the session");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig rig;
  if (size < 2) return 0;
  static const std::int32_t kChunks[] = {1, 2, 3, 7, 100, 1023, 4095, 32767};
  const std::int32_t chunk = kChunks[data[0] & 7];
  const int max = data[1];
  const char* text = reinterpret_cast<const char*>(data) + 2;
  const std::size_t length = size - 2;
  const std::vector<Theme> whole = batch(rig, text, length, 32767, max);
  if (!(batch(rig, text, length, chunk, max) == whole)) fail("reads of another size give other themes");
  return 0;
}
