// libFuzzer target: linguistic data images.  An input that begins with
// the image's magic is an image as it stands; any other input is a list
// of edits to a small sound image (the builder's, made once), each a
// 32-bit little-endian offset into the image's tables before the letter
// statistics, a count n and n bytes written there, so that the fuzzer
// reaches past the checks of opening into the tries, rewrite rows and
// catalogue.  Each image goes through the validator and opening (an image
// the validator passes must open), then, when it opens, through lookups in
// both lexicons, the parser's record lookup, catalogue matches and paths
// and the plausibility judgement of a fixed word list; the sanitizers stop
// any read outside the image.  Each input runs in a library started for it
// alone.
#include "linguistic/ling_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atiu.h"
#include "linguistic/atlx.h"
#include "linguistic/atpa7b.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

constexpr const char* kWords[] = {"cat", "abc", "ab", "bcab", "catalog", "new",        "new york",         "york city",
                                  "New", "x",   "",   "a|b",  "+s",      "mouse mice", "san francisco bay"};

const std::vector<std::uint8_t>& base() {
  static const std::vector<std::uint8_t> image = [] {
    AtdatBuilder b;
    b.word_rewrite({{"ab", 0xF1}, {"bc", 0xF2}, {"abc", 0xF3}});
    b.word("cat", {0, 30}, "~mcats|ncats");
    b.word("catalog", {0, 999}, "one~two~three");
    b.word("mouse", {0}, "~nmice");
    b.raw_word("x", "");
    b.word_symbols({'a', 0xF2}, "\x01\x05~abc");
    AtdatbEntry e;
    e.category = "places";
    b.term("new york", e);
    b.term("york", e);
    e.category = "geography";
    e.plural = "placeses";
    e.concept_term = "york";
    b.term("places", e);
    b.term("geography", AtdatbEntry{});
    b.term("san francisco bay", AtdatbEntry{});
    b.trigram("cat", 1);
    b.tetragram("that", 3);
    return b.build();
  }();
  return image;
}

void die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "image: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> img;
  if (size >= sizeof kAtdatMagic && std::memcmp(data, kAtdatMagic, sizeof kAtdatMagic) == 0) {
    img.assign(data, data + size);
  } else {
    img = base();
    const std::uint32_t tables = lingtest::section(img.data(), kAtdatTrigrams).first;
    for (std::size_t at = 0; at + 5 <= size;) {
      std::uint32_t offset;
      std::memcpy(&offset, data + at, 4);
      const std::size_t n = data[at + 4];
      at += 5;
      for (std::size_t k = 0; k < n && at < size; ++k, ++at) img[(offset + k) % tables] = data[at];
    }
  }
  lingtest::ImageBytes bytes(img);
  const std::string fault = atdatCheck(bytes.data(), bytes.size());

  lingtest::Library lib;
  AtiSession* s = lib.code() == kAtaDone ? lingtest::frame_session() : nullptr;
  if (s == nullptr) die("no session", "");
  const std::string opened = atdatUse(bytes.data(), bytes.size());
  if (fault.empty() && !opened.empty()) die("passes the validator but does not open:", opened);
  if (!opened.empty()) return 0;

  AtlxHandle* h = atOpen(s, s->settings->aties, s->settings);
  AtiuDict* d = atiuOpen(s);
  if (h == nullptr || d == nullptr) die("an image that opened has no handle", "");
  char dest[kAtRecord], out[256];
  for (const char* w : kWords) {
    atlxLookup(h, w, dest, sizeof dest);
    atlxLookup(h, w, nullptr, 0);
    std::snprintf(atWork().word, kAtWord, "%s", w);
    at2Lookup(kAt2Full, h);
    std::snprintf(atWork().word, kAtWord, "%s", w);
    at2Lookup(kAt2Presence, h);
    const AtiuMatchList* list = atiuMatch(d, w);
    for (std::uint32_t i = 0; i < list->count; ++i) {
      const AtiuProp* r = list->match[i].record;
      atiuConcept(d, r, out, sizeof out, nullptr, nullptr);
      atiuReplaceText(d, r, out, sizeof out);
      atiuNominalText(d, r, out, sizeof out);
      atiuPluralText(d, r, out, sizeof out);
      atiuIndexText(d, r);
      atiuPath(d, list->match[i].node, out, sizeof out);
    }
    atiuCatPath(d, w, out, sizeof out);
    atpa7bWord(w);
  }
  std::string text = "ibm and the strnad cat's psst b52 mcdonald";
  atpa7bText(s, text.data(), text.size());
  atiuFree(d);
  atClose(s, h);
  return 0;
}
