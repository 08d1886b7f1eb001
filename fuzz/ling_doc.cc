// libFuzzer target: whole documents through the document stream and the
// paragraph analysis over a small builder image with a catalogue.  The
// first byte chooses the layout (0 to 3), the batch (1 or 4) and the
// theme-control flags (word pass, statistics, capitals only, lower-case
// text, no final rule); the rest is the document.  The stream must answer
// one of its results, and afterwards the shares of every paragraph
// result sum to 255 (or 0 without themes), those of the document result
// to at most 255, heaviest first, with every theme text inside its
// result's text block.  Each input runs in a library started for it alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/ati.h"
#include "linguistic/atis.h"
#include "linguistic/atst.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "document analysis: %s\n", what);
  std::abort();
}

const std::vector<std::uint8_t>& image() {
  static const std::vector<std::uint8_t> bytes = [] {
    AtdatBuilder b;
    for (const char* w : {"the", "and", "of", "a", "is", "to", "in"}) b.word(w, {}, "");
    for (const char* w : {"bank", "loan", "river", "program", "rate"}) b.word(w, {0, 13, 30}, "");
    b.word("mouse", {0, 13, 30}, "~n mice");
    b.word("quick", {5}, "~m quickness");
    AtdatbEntry money;
    money.category = "finance";
    for (const char* w : {"bank", "loan", "rate", "Bank of America"}) b.term(w, money);
    AtdatbEntry top;
    top.category = "business";
    b.term("finance", top);
    b.term("business", AtdatbEntry{});
    AtdatbEntry water;
    water.category = "nature";
    b.term("river", water);
    b.term("New York", water);
    b.term("York", water);
    b.term("nature", AtdatbEntry{});
    AtdatbEntry xref;
    xref.category = "XREF";
    b.term("finance&nature", xref);
    b.term("XREF", AtdatbEntry{});
    return b.build();
  }();
  return bytes;
}

void ignore_places(void*, const std::uint32_t*, const std::uint32_t*, std::uint32_t) {}

void check(const AtiParaResult* r, bool document) {
  if (r == nullptr) fail("a counted result is missing");
  if (r->theme_count > kAtiMaxThemes) fail("more than 32 themes");
  std::uint32_t sum = 0;
  for (std::uint32_t k = 0; k < r->theme_count; ++k) {
    const AtiTheme& t = r->themes[k];
    if (t.text < r->texts || t.text >= r->texts + r->text_size) fail("a theme text outside the block");
    if (strnlen(t.text, static_cast<std::size_t>(r->texts + r->text_size - t.text)) ==
        static_cast<std::size_t>(r->texts + r->text_size - t.text))
      fail("a theme text not ended in the block");
    if (k > 0 && t.share > r->themes[k - 1].share) fail("themes out of order");
    sum += t.share;
  }
  if (document ? sum > 255 : (sum != 255 && sum != 0)) fail("shares");
  if (r->theme_count == 0 && sum != 0) fail("shares without themes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  lingtest::Library lib;
  lingtest::ImageBytes held;
  if (lib.code() != kAtaDone || !lingtest::use_image(&held, image()).empty()) fail("no library or image");
  AtiSession* s = nullptr;
  if (ataOpen(&s, nullptr) != kAtaDone) fail("no session");
  const std::uint8_t choice = data[0];
  const int layout = choice & 3;
  const std::uint32_t batch = (choice & 4) ? 4 : 1;
  std::uint32_t thmctr = s->settings->thmctr_atis;
  const std::uint32_t toggles[] = {atist_FOCUS, atist_STATS, atist_UCONC, atist_ALLLOW, atist_NOPND};
  for (int bit = 0; bit < 5; ++bit)
    if (choice & (8 << bit)) thmctr ^= toggles[bit];
  s->settings->thmctr_atis = thmctr;
  lingtest::TextSource src{std::string(reinterpret_cast<const char*>(data + 1), size - 1)};
  const int rc = atstDoc(s, &src, layout, 0, lingtest::text_reader, ignore_places, 0, batch);
  if (rc != kAtstDone && rc != kAtstEmpty && rc != kAtstFailed && rc != kAtstNoMemory) fail("result");
  for (std::uint32_t k = 0; k < s->result_count; ++k) check(s->results[k], s->results[k]->rating != nullptr);
  ataClose(&s);
  return 0;
}
