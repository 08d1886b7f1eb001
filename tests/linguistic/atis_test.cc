// Settings text and the settings record: every statement form, the end of
// the text, bounds, chunking, the defaults, re-reading into a session.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/ling_session.h"
#include "platform/core/heap.h"

namespace {

// Its destructor turns heap-failure injection off, so a test that ends early through an ASSERT
// cannot leave the following tests with failing allocations.
struct NoInjection {
  ~NoInjection() { plat::HeapManager::fail_never(); }
};

// Reads `text` with atstUSet into a fresh record, handing the text out in
// calls of `step` bytes with chunks of `chunk`.
int read_settings(const std::string& text, std::uint32_t chunk, atis* record) {
  // The same chunk value goes to the source and to atstUSet's last argument, so a chunk of 1 makes
  // the reader work through the text one byte per read.
  lingtest::TextSource src{text, chunk};
  return atstUSet(record, &src, lingtest::text_reader, chunk);
}

using Check = std::function<std::uint32_t(const atis&)>;
// Pairs an accessor over the record with the value it should give, so one case table can check any
// mix of fields.
struct Want {
  Check get;
  std::uint32_t value;
};
// Each Check widens its field to uint32_t so that every Want compares alike; advs, mnthm and
// povpct dereference a sub-record, so they are only evaluated for cases that succeed.
const Check given = [](const atis& r) { return r.given; };
const Check output = [](const atis& r) { return r.output_atis; };
const Check thmctr = [](const atis& r) { return r.thmctr_atis; };
const Check scale = [](const atis& r) { return std::uint32_t{r.scale_atis}; };
const Check thememask = [](const atis& r) { return std::uint32_t{r.thememask_atis}; };
const Check nou2l = [](const atis& r) { return r.nou2l_atis; };
const Check advs = [](const atis& r) { return static_cast<std::uint32_t>(r.aties->AdvsInRow_atie); };
const Check mnthm = [](const atis& r) { return static_cast<std::uint32_t>(r.atits->MnThm_atits); };
const Check povpct = [](const atis& r) { return static_cast<std::uint32_t>(r.atits->POVMaxPercent_atits); };

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(SettingsText, Statements) {
  lingtest::Library lib;
  ASSERT_EQ(lib.code(), kAtaDone);
  // A worked case: "scale_atis 300 ;" keeps 44, which is 300 - 256, only the low byte, and "x3B"
  // reads as hexadecimal 0x3B; a thememask_atis or AdvsInRow_atie statement sets an output bit
  // instead of a given bit.
  struct Case {
    std::string text;
    int result;
    std::vector<Want> want;  // on success
  } cases[] = {
      {"", kAtisDone, {{given, 0}, {output, 0}, {thmctr, 0}, {scale, 0}, {thememask, 0}, {advs, 0}, {mnthm, 0}}},
      {"output_atis;", kAtisDone, {{output, 0}, {given, kAtisGivenOutput}}},
      {";;", kAtisSyntax, {}},
      {"thmctr_atis atist_STATS atist_FOCUS ;", kAtisDone, {{thmctr, 0x44}, {given, kAtisGivenThmctr}}},
      // The second keyword takes its bit out again and becomes the name.
      {"thmctr_atis atist_STATS atist_STATS ;", kAtisSyntax, {}},
      {"output_atis atiso_EDIT atiso_CAT ;", kAtisDone, {{output, 0x41}}},
      {"thememask_atis atitl_MnThm ;", kAtisDone, {{thememask, 1}, {output, kAtisOutThemeMask}, {given, 0}}},
      {"scale_atis 300 ;", kAtisDone, {{scale, 44}, {given, kAtisGivenScale}}},
      {"output_atis x3B ;", kAtisDone, {{output, 0x3B}}},
      {"output_atis xZ ;", kAtisDone, {{output, 0}, {given, kAtisGivenOutput}}},
      {"output_atis = 5 ;", kAtisDone, {{output, 5}}},
      {"output_atis | 5 ;", kAtisDone, {{output, 5}}},
      {"output_atis 5 =", kAtisSyntax, {}},
      {"output_atis 5 = ", kAtisDone, {{given, 0}}},  // the open statement is dropped
      {"a = 1 ; /* note */", kAtisSyntax, {}},
      {"output_atis 1 ; /* note", kAtisSyntax, {}},
      {"output_atis 1 ; /* note **/", kAtisDone, {{output, 1}}},
      {"output_atis 1 ; /*/ x */ thmctr_atis 2 ;", kAtisDone, {{output, 1}, {thmctr, 2}}},
      {"output_atis 1 / 2 ;", kAtisSyntax, {}},
      {"output_atis 1 ;/", kAtisSyntax, {}},
      {"output_atis -1 ;", kAtisSyntax, {}},
      {"output_atis 1 ;\t\nthmctr_atis TRUE ;", kAtisDone, {{output, 1}, {thmctr, 1}}},
      {"thmctr_atis 9 FALSE ;", kAtisDone, {{thmctr, 0}, {given, kAtisGivenThmctr}}},
      {"AdvsInRow_aties 3 ;", kAtisSyntax, {}},
      {"AdvsInRow_atie 3 ;", kAtisDone, {{advs, 3}, {output, atiso_EDIT}, {given, 0}}},
      {"MnThm_atits 7 ; POVMaxPercent_atits 9 ;", kAtisDone, {{mnthm, 7}, {povpct, 9}, {given, kAtisGivenAtits}}},
      {"nou2l_atis 5 ;", kAtisDone, {{nou2l, 0}, {given, kAtisGivenU2l}}},
      {"atis_ATIOF ;", kAtisDone, {{given, kAtisGivenDebug}}},
      {"a b ;", kAtisSyntax, {}},
      {"5 output_atis ;", kAtisSyntax, {}},  // a name after a value is no name
      // The end of the text: inside a number or word, or after a statement.
      {"output_atis 5", kAtisSyntax, {}},
      {"output_atis", kAtisSyntax, {}},
      {"output_atis 5 ; thmctr_", kAtisDone, {{output, 5}}},
      {"output_atis 1 ;\xFF thmctr_atis 2 ;", kAtisDone, {{output, 1}, {thmctr, 0}}},
      // Bounds: values stop at 0x7FFFFFFF, words and digit runs have a length.
      {"output_atis 4294967297 ;", kAtisDone, {{output, 0x7FFFFFFF}}},
      {"output_atis x1FFFFFFFF ;", kAtisDone, {{output, 0x7FFFFFFF}}},
      {"output_atis " + repeat('9', kAtisMaxDigits) + " ;", kAtisDone, {{output, 0x7FFFFFFF}}},
      {"output_atis " + repeat('9', kAtisMaxDigits + 1) + " ;", kAtisSyntax, {}},
      {"output_atis x" + repeat('0', kAtisMaxWord - 2) + "7 ;", kAtisDone, {{output, 7}}},
      {"output_atis x" + repeat('0', kAtisMaxWord - 1) + "7 ;", kAtisSyntax, {}},
      {repeat('a', 4000) + " 1 ;", kAtisSyntax, {}},
  };
  // Each case runs at one-byte and 1,024-byte chunks and must give the same result both times, so
  // a statement split across reads parses as it does when read whole.
  for (const Case& c : cases) {
    for (std::uint32_t chunk : {1u, 1024u}) {
      // A fresh zeroed record for each run, so given bits or values left by the earlier chunk size
      // cannot satisfy this run's checks.
      atis record{};
      EXPECT_EQ(read_settings(c.text, chunk, &record), c.result) << c.text << " chunk " << chunk;
      // Failed cases skip their want list; on failure both sub-record pointers are null, and the
      // advs, mnthm and povpct accessors would dereference them.
      if (c.result != kAtisDone) {
        EXPECT_EQ(record.aties, nullptr) << c.text;  // released on failure
        EXPECT_EQ(record.atits, nullptr) << c.text;
        continue;
      }
      for (const Want& w : c.want) EXPECT_EQ(w.get(record), w.value) << c.text << " chunk " << chunk;
    }
  }
}

// One-byte chunks and 1,024-byte chunks fill the same record.
TEST(SettingsText, ChunksGiveTheSameRecord) {
  lingtest::Library lib;
  const std::string text =
      "/* site settings */\noutput_atis atiso_EDIT atiso_RATING ;\nthmctr_atis x2F77 atist_LEARN ;\n"
      "scale_atis 3 ; thememask_atis atitl_MnThm atitl_SdThm ; indexmask_atis 12 ;\n"
      "AdjsInRow_aties 1 ; VerbsInPhr_aties 24 ; MnThm_atits 40 ; DocMin_atits 300000 ; u2l_atis 0 ;\n";
  atis one{}, many{};
  ASSERT_EQ(read_settings(text, 1, &one), kAtisDone);
  ASSERT_EQ(read_settings(text, 1024, &many), kAtisDone);
  // Comparing the full settings text of both records covers every field, not only the three
  // checked below.
  EXPECT_EQ(lingtest::settings_text(one), lingtest::settings_text(many));
  // A flag word after a hexadecimal value ORs its bit into that value instead of replacing it.
  EXPECT_EQ(one.thmctr_atis, 0x2F77u | atist_LEARN);
  // The thememask_atis and indexmask_atis statements add their output bits, although output_atis
  // names only EDIT and RATING.
  EXPECT_EQ(one.output_atis, atiso_EDIT | atiso_RATING | kAtisOutThemeMask | kAtisOutIndex);
  // Only these five given bits are set: the thememask, indexmask and aties statements add none,
  // and "u2l_atis 0" still marks kAtisGivenU2l.
  EXPECT_EQ(one.given, kAtisGivenOutput | kAtisGivenThmctr | kAtisGivenScale | kAtisGivenAtits | kAtisGivenU2l);
}

TEST(SettingsText, MissingArgumentsAndMemory) {
  lingtest::Library lib;
  atis record{};
  // A missing record or reader is refused with kAtisMissing before anything is read.
  EXPECT_EQ(atstUSet(nullptr, nullptr, lingtest::text_reader, 0), kAtisMissing);
  EXPECT_EQ(atstUSet(&record, nullptr, nullptr, 0), kAtisMissing);
  NoInjection guard;
  // Each of the three allocations is failed in turn; every one must give kAtisNoMemory and leave
  // no sub-record attached, even one allocated before the failure.
  for (long n : {0L, 1L, 2L}) {  // the work buffer, then each sub-record
    lingtest::TextSource src{"output_atis 1 ;"};
    atis r{};
    plat::HeapManager::fail_after(n);
    EXPECT_EQ(atstUSet(&r, &src, lingtest::text_reader, 0), kAtisNoMemory) << n;
    plat::HeapManager::fail_never();
    EXPECT_EQ(r.aties, nullptr) << n;
    EXPECT_EQ(r.atits, nullptr) << n;
  }
}

TEST(SettingsRecord, Defaults) {
  lingtest::Library lib;
  atis record{};
  aties style{};
  atits theme{};
  AtiuDict dict{};
  record.aties = &style;
  record.atits = &theme;
  record.given = 0xFFFF;
  record.lexicon = 9;
  record.udict = &dict;
  // The record starts with given 0xFFFF, lexicon 9 and a dictionary, so the test shows that
  // atiDefaults clears given but leaves lexicon and udict alone.
  atiDefaults(&record);
  EXPECT_EQ(record.given, 0u);
  EXPECT_EQ(record.output_atis, 0x3Bu);
  EXPECT_EQ(record.thmctr_atis, 0x2F77u);
  EXPECT_EQ(record.scale_atis, 7);
  EXPECT_EQ(record.thememask_atis, 0xFFFF);
  EXPECT_EQ(record.indexmask_atis, 0);
  EXPECT_EQ(record.indexmode_atis, 0);
  EXPECT_EQ(record.strpqt1_atis, 1u);
  EXPECT_EQ(record.strpqt2_atis, 1u);
  EXPECT_EQ(record.lower_atis, 1u);
  EXPECT_EQ(record.u2l_atis, 1u);
  EXPECT_EQ(record.nou2l_atis, 0u);
  EXPECT_EQ(record.dpropn_atis, 20);
  EXPECT_EQ(record.dtopic_atis, 20);
  EXPECT_EQ(record.nnconcs_atis, 1);
  EXPECT_EQ(record.npnconcs_atis, 1);
  EXPECT_EQ(record.lexicon, 9u);  // left as it was
  EXPECT_EQ(record.udict, &dict);
  const std::int32_t style_defaults[kAtiesCount] = {4, 4, 5, 0, 11, 4, 9, 5, 4,  4, 49, 2,
                                                    7, 5, 5, 4, 7,  7, 5, 3, 27, 8, 6,  4};
  const std::int32_t theme_defaults[kAtitsCount] = {
      40,  45, 50, 80,  90, 70, 15,  110, 130, 100, 10,     10,     80, 200, 100, 80, 20, 75, 50,
      25,  25, 50, 50,  5,  0,  50,  83,  91,  50,  50,     50,     50, 50,  50,  50, 50, 50, 100,
      100, 50, 50, 100, 50, 50, 150, 120, 120, 77,  200000, 300000, 2,  1,   1,   4,  5,  8,  5};
  // The sub-records are read as flat int32_t arrays, so the tables hold the defaults in the order
  // the fields are declared.
  for (int i = 0; i < kAtiesCount; ++i)
    EXPECT_EQ(reinterpret_cast<const std::int32_t*>(&style)[i], style_defaults[i]) << "aties " << i;
  for (int i = 0; i < kAtitsCount; ++i)
    EXPECT_EQ(reinterpret_cast<const std::int32_t*>(&theme)[i], theme_defaults[i]) << "atits " << i;
  atiDefaults(nullptr);  // nothing happens
}

TEST(SettingsRecord, SetNeedsBothSubRecords) {
  atis record{};
  aties style{};
  record.aties = &style;
  EXPECT_EQ(atisrSet(&record, "output_atis", 5), 1);
  EXPECT_EQ(record.output_atis, 0u);
  EXPECT_EQ(atisrSet(nullptr, "output_atis", 5), 1);
  // atisrFlag maps a flag name to its bit; any other spelling, even one differing only in case,
  // gives 0.
  EXPECT_EQ(atisrFlag("atist_LEARN"), atist_LEARN);
  EXPECT_EQ(atisrFlag("atist_learn"), 0u);  // exact case
}

TEST(SettingsReset, RereadsIntoTheSession) {
  lingtest::Library lib;
  AtiSession* s = lingtest::frame_session();
  ASSERT_NE(s, nullptr);
  lingtest::TextSource src{"MnThm_atits 40 ;"};
  // Reading resets the sub-records to zero, not to their defaults: every field except the one
  // named ends up 0, while the main record keeps its atiDefaults values 0x3B and 0x2F77.
  EXPECT_EQ(atstReset(s, &src, lingtest::text_reader, 0), kAtisDone);
  const atis& r = *s->settings;
  for (int i = 0; i < kAtitsCount; ++i)
    EXPECT_EQ(reinterpret_cast<const std::int32_t*>(r.atits)[i], i == 0 ? 40 : 0) << "atits " << i;
  for (int i = 0; i < kAtiesCount; ++i) EXPECT_EQ(reinterpret_cast<const std::int32_t*>(r.aties)[i], 0) << i;
  EXPECT_EQ(r.output_atis, 0x3Bu);  // the main record keeps its values
  EXPECT_EQ(r.thmctr_atis, 0x2F77u);
  EXPECT_EQ(r.given, kAtisGivenAtits);

  // Given bits accumulate; a failure keeps what was stored before it.
  lingtest::TextSource more{"thmctr_atis 5 ; SdThm_atits 6 ; bogus 1 ; TrdThm_atits 7 ;"};
  // Read at one-byte chunks: the statements before "bogus" are stored and the one after it is not;
  // MnThm going back to 0 shows that each reset zeroes the sub-records again before reading.
  EXPECT_EQ(atstReset(s, &more, lingtest::text_reader, 1), kAtisSyntax);
  EXPECT_EQ(r.thmctr_atis, 5u);
  EXPECT_EQ(r.atits->MnThm_atits, 0);
  EXPECT_EQ(r.atits->SdThm_atits, 6);
  EXPECT_EQ(r.atits->TrdThm_atits, 0);
  // kAtisGivenAtits comes from the first reset, so given bits are ORed in and never cleared.
  EXPECT_EQ(r.given, kAtisGivenAtits | kAtisGivenThmctr);
}

TEST(SettingsReset, Refusals) {
  lingtest::Library lib;
  AtiSession* s = lingtest::frame_session();
  ASSERT_NE(s, nullptr);
  lingtest::TextSource src{"output_atis 1 ;"};
  AtiSession bare{};
  // A null session or one without a settings record gives 0, which is kept apart from the
  // kAtisMissing answer for a missing reader or sub-record.
  EXPECT_EQ(atstReset(nullptr, &src, lingtest::text_reader, 0), 0);
  EXPECT_EQ(atstReset(&bare, &src, lingtest::text_reader, 0), 0);  // no settings record
  EXPECT_EQ(atstReset(s, &src, nullptr, 0), kAtisMissing);
  atits* theme = s->settings->atits;
  // The sub-record is detached only for one call and put back, so the later calls and the
  // session's close see it again.
  s->settings->atits = nullptr;
  EXPECT_EQ(atstReset(s, &src, lingtest::text_reader, 0), kAtisMissing);
  s->settings->atits = theme;
  NoInjection guard;
  plat::HeapManager::fail_after(0);
  EXPECT_EQ(atstReset(s, &src, lingtest::text_reader, 0), kAtisNoMemory);
  plat::HeapManager::fail_never();
  // 40 is the default first atits field, so a failed first allocation leaves the sub-records
  // unzeroed.
  EXPECT_EQ(s->settings->atits->MnThm_atits, 40);  // nothing touched
}

// A file of settings text through the API's file call.
TEST(SettingsFile, ReadsANewRecord) {
  lingtest::Library lib;
  struct Case {
    const char* text;
    int result;
    std::uint32_t output;
  } cases[] = {
      {"output_atis x10 ;\n", 1, 0x10},
      {"output_atis x10 ; bogus ;\n", kAtisSyntax, 0},
  };
  for (const Case& c : cases) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs(c.text, f);
    // Rewinding is needed because fputs left the position at the end of the text.
    std::rewind(f);
    atis* record = nullptr;
    // ataUSetFile reports success as 1, not kAtisDone, and on a syntax error leaves the caller's
    // pointer null.
    EXPECT_EQ(ataUSetFile(f, &record), c.result) << c.text;
    if (c.result == 1) {
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->output_atis, c.output);
      EXPECT_NE(record->atits, nullptr);
    } else {
      EXPECT_EQ(record, nullptr) << c.text;
    }
    std::fclose(f);
  }
  atis* record = nullptr;
  // A null file is refused with 0 by both file calls.
  EXPECT_EQ(ataUSetFile(nullptr, &record), 0);
  EXPECT_EQ(atisrFile(nullptr, &record), 0);
}

}  // namespace
