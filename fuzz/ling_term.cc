// libFuzzer target: the term analysis and the paragraph text preparation
// of the analysis library over a small builder image with a user
// dictionary.  The first byte chooses the settings (theme-control flags,
// quote stripping, lower case, u2l_atis); the rest is analysed as a term
// through atiTerm, from a buffer of exactly the 80 bytes the term
// analysis may use (the parser word too lies in a block of exactly its
// size), and prepared as paragraph text through atTextPrep,
// from a buffer of exactly its length and NUL.  No read or write may fall
// outside the buffers (the sanitizers watch), every text of the term
// record must end inside its 256 bytes, and the prepared text must be the
// paragraph's length and two blanks (or empty at 10,240 bytes and more).
// Each input runs in a library started for it alone.
#include "linguistic/ling_term.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atiacc.h"
#include "linguistic/atis.h"
#include "linguistic/atiterm.h"
#include "linguistic/atprep.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "term analysis: %s\n", what);
  std::abort();
}

const std::vector<std::uint8_t>& image() {
  static const std::vector<std::uint8_t> bytes = [] {
    AtdatBuilder b;
    b.word("the", {}, "");
    b.word("fat", {5}, "");
    b.word("city", {0, 13, 30}, "");
    b.word("mouse", {0, 13, 30}, "~n mice");
    b.word("ran", {3}, "~i run");
    b.word("quick", {5}, "~m quickness");
    b.word("ice_cream", {0}, "");
    b.word("run", {0, 3}, "");
    b.word("can*t", {3}, "");
    AtdatbEntry city;
    city.category = "places, towns";
    b.term("city", city);
    b.term("places, towns", AtdatbEntry{});
    AtdatbEntry mouse;
    mouse.concept_term = "small animal";
    mouse.plural = "$delete";
    b.term("mouse", mouse);
    b.term("small animal", AtdatbEntry{});
    return b.build();
  }();
  return bytes;
}

const char* kDictionary =
    ".PN\nIbm\nNew York\n.LEX\nzorbia\n+PLACENOUN\n+WEAKINDEXHEAD\ncity\n-INDEXHEAD\n+REPLACE mouse\n"
    ".NOMINALS\nquick $delete\n.CONCEPTS\nwidget city\n.PL\nox oxen\n.INDEX\nNYC New York\n";

void check_record(const AtiTermRecord& r) {
  const char* texts[] = {r.term,
                         r.display,
                         r.theme,
                         r.mass_text,
                         r.nominal_text,
                         r.nominal_concept_text,
                         r.nominal_concept_parent_text,
                         r.concept_parent_text,
                         r.plural_form,
                         r.index_form,
                         r.nominal_form,
                         r.concept_name,
                         r.concept_parent,
                         r.nominal_concept,
                         r.nominal_concept_parent};
  for (const char* t : texts)
    if (strnlen(t, kAtiTermText) == kAtiTermText) fail("a text of the record is not ended");
  if (r.score > 3000) fail("score above 3,000");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  lingtest::Library lib;
  lingtest::ImageBytes held;
  if (lib.code() != kAtaDone || !lingtest::use_image(&held, image()).empty()) fail("no library or image");
  lingtest::TermRig rig;
  const std::uint8_t choice = data[0];
  const std::uint32_t thmctr = ((choice & 1) ? atist_CONCEPT : 0) | ((choice & 2) ? atist_ALLCAP : 0) |
                               ((choice & 4) ? atist_ALLLOW : 0) | ((choice & 8) ? atist_PHRASE : 0);
  if (!rig.open(kDictionary, thmctr).empty()) fail("no session");
  atis& settings = *rig.session->settings;
  settings.strpqt1_atis = (choice >> 4) & 1;
  settings.strpqt2_atis = (choice >> 5) & 1;
  settings.lower_atis = (choice >> 6) & 1;
  atWork().u2l = (choice >> 7) & 1;
  atWork().nou2l = 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  lingtest::ExactWord exact;  // the parser word in a block of exactly its size

  // The term: at most 79 bytes of the input in a buffer of exactly 80.
  auto term = std::make_unique<char[]>(80);
  std::memset(term.get(), 0, 80);
  std::memcpy(term.get(), input.data(), input.size() < 79 ? input.size() : 79);
  auto rec = std::make_unique<AtiTermRecord>();
  rec->mode = 1;
  const int rc = atiTerm(rig.session, term.get(), rec.get());
  if (rc != 0 && rc != 1) fail("result");
  if (rc == 1) {
    check_record(*rec);
    atiaccAdd(rec->theme, static_cast<std::int32_t>(rec->score), kAtiaccParagraph);
    std::int32_t w = 0;
    if (rec->theme[0] != '\0' && atiaccGet(rec->theme, &w) != 1) fail("a theme added is not found");
    atiaccTop();
  }

  // The paragraph: its bytes up to the first NUL, in a buffer of exactly
  // that length and the NUL.
  const std::size_t length = strnlen(input.c_str(), input.size());
  auto text = std::make_unique<char[]>(length + 1);
  std::memcpy(text.get(), input.data(), length);
  text[length] = '\0';
  atTextPrep(text.get(), &settings);
  const std::size_t prepared = std::strlen(atWork().para);
  if (length >= kAtPrepLimit ? prepared != 0 : prepared != length + 2) fail("prepared text of another length");
  return 0;
}
