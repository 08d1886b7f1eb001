// Character lengths, counts and iteration in the multi-byte sets (UTF8,
// JA16SJIS, JA16EUC and the Chinese and Korean sets), including texts that
// are cut short or hold invalid sequences, and the write iterator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nls_fixture.h"
#include "platform/nls/lang.h"

namespace {

using nlstest::in_set;

struct SplitRow {
  const char* set;            // character set
  std::string text;           // bytes
  std::vector<size_t> chars;  // byte length of each character, in order
  size_t whole;               // langblen over the whole text
};

const SplitRow kSplits[] = {
    // a, e acute, blank, a three-byte and a four-byte character.
    {"UTF8", "a\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80", {1, 2, 1, 3, 4}, 11},
    // A three-byte character cut short: each byte counts as one, langblen stops before it.
    {"UTF8", "a\xe6\x97", {1, 1, 1}, 1},
    {"UTF8", "\xf0\x9f\x98", {1, 1, 1}, 0},
    // Invalid sequences are one-byte characters and count as whole.
    {"UTF8", "\x80\xe6\x41\xc0\xaf", {1, 1, 1, 1, 1}, 5},
    {"UTF8", "\xed\xa0\x80", {1, 1, 1}, 3},  // an encoded surrogate is no character
    // SJIS: two kanji, a letter, half-width katakana, a character whose trail is 0x61.
    {"JA16SJIS",
     "\x93\xfa\x96\x7b"
     "a\xb1\x83\x61",
     {2, 2, 1, 1, 2},
     8},
    {"JA16SJIS", "ab\x93", {1, 1, 1}, 2},
    {"JA16SJIS", "\x81\x20", {1, 1}, 2},  // 0x20 cannot follow a lead byte
    {"JA16SJIS", "\x80\xa0\xfd", {1, 1, 1}, 3},
    // EUC: two kanji, half-width katakana (8E), a three-byte character (8F), a letter.
    {"JA16EUC", "\xc6\xfc\xcb\xdc\x8e\xb1\x8f\xb0\xa1x", {2, 2, 2, 3, 1}, 10},
    {"JA16EUC", "\x8f\xb0", {1, 1}, 0},
    {"JA16EUC",
     "\x8f\xb0"
     "A",
     {1, 1, 1},
     3},
    {"JA16EUC", "\xa4", {1}, 0},
    {"EUC-KR",
     "\xb0\xa1"
     "a\xb0",
     {2, 1, 1},
     3},
    {"GB2312", "\xd6\xd0\xce\xc4", {2, 2}, 4},
    {"GBK", "\x81\x40\x81\x7f", {2, 1, 1}, 4},   // 0x7F is no GBK trail byte
    {"BIG5", "\xa4\xa4\xa4\x80", {2, 1, 1}, 4},  // 0x80 is no Big5 trail byte
    {"WE8ISO8859P1", "\xe9\x93\xfa", {1, 1, 1}, 3},
    {"UTF8", "", {}, 0},
};

TEST(Characters, LengthsCountsAndIteration) {
  for (const SplitRow& r : kSplits) {
    SCOPED_TRACE(std::string(r.set) + " [" + r.text + "]");
    const lang::Handle* h = in_set(r.set);
    const char* t = r.text.data();
    size_t n = r.text.size();
    EXPECT_EQ(langcharcount(h, t, n), r.chars.size());
    EXPECT_EQ(langblen(h, t, n), r.whole);

    // Stepping through gives each character's length, and the offsets add up.
    lang::Iter it;
    langiter(&it, h, t, n);
    size_t offset = 0;
    for (size_t len : r.chars) {
      ASSERT_FALSE(it.at_end());
      EXPECT_EQ(it.offset(), offset);
      EXPECT_EQ(it.len(), len);
      EXPECT_EQ(langiterr(h, t + offset, n - offset), len);
      EXPECT_EQ(lang::char_len(h->charset, t + offset, n - offset), len);
      EXPECT_EQ(langnext(&it), 0);
      offset += len;
    }
    EXPECT_TRUE(it.at_end());
    EXPECT_EQ(langnext(&it), 1);
    EXPECT_EQ(it.len(), 0u);

    // Bytes of the first k characters.
    size_t bytes = 0;
    for (size_t k = 0; k <= r.chars.size(); ++k) {
      EXPECT_EQ(langcharbytes(h, t, n, k), bytes) << k;
      lang::Iter probe;
      probe.start(h, t, n);
      EXPECT_EQ(probe.bytes_of(k), bytes) << k;
      EXPECT_EQ(probe.advance(k), k);
      EXPECT_EQ(probe.offset(), bytes);
      if (k < r.chars.size()) bytes += r.chars[k];
    }
    EXPECT_EQ(langcharbytes(h, t, n, r.chars.size() + 5), n);
  }
}

// Counting over a prefix never reads past it.
TEST(Characters, PrefixesStopAtTheirLength) {
  const lang::Handle* euc = in_set("JA16EUC");
  const char text[] = "\xc6\xfc\xcb\xdc";
  EXPECT_EQ(langblen(euc, text, 3), 2u);
  EXPECT_EQ(langcharcount(euc, text, 3), 2u);  // one kanji and a cut-short lead
  EXPECT_EQ(langcharcount(euc, text, 2), 1u);
  EXPECT_EQ(langcharbytes(euc, text, 3, 2), 3u);
  EXPECT_EQ(langcharcount(euc, nullptr, 3), 0u);
}

struct ClassRow {
  const char* set;  // character set
  std::string ch;   // one character
  bool letter;      // expected letter test
  bool digit;       // expected digit test
  bool space;       // expected white-space test
};

const ClassRow kClasses[] = {
    {"UTF8", "a", true, false, false},
    {"UTF8", "5", false, true, false},
    {"UTF8", " ", false, false, true},
    {"UTF8", "\xc3\xa9", true, false, false},       // e acute
    {"UTF8", "\xe6\x97\xa5", true, false, false},   // a kanji
    {"UTF8", "\xe3\x80\x81", false, false, false},  // ideographic comma
    {"UTF8", "\xef\xbc\x95", false, false, false},  // full-width five: no digit
    {"UTF8", "\xe3\x80\x80", false, false, false},  // ideographic space: no white space
    {"UTF8", "_", false, false, false},
    {"JA16SJIS", "\x93\xfa", true, false, false},   // a kanji
    {"JA16SJIS", "\x83\x61", true, false, false},   // katakana small tsu
    {"JA16SJIS", "\x81\x41", false, false, false},  // ideographic comma
    {"JA16SJIS", "\xb1", true, false, false},       // half-width katakana
    {"JA16SJIS", "\x82\x60", true, false, false},   // full-width A
    {"JA16EUC", "\xc6\xfc", true, false, false},
    {"JA16EUC", "\xa1\xa2", false, false, false},  // ideographic comma
    {"JA16EUC", "\x8e\xb1", true, false, false},   // half-width katakana
    {"JA16EUC", "\x8f\xb0\xa1", true, false, false},
    {"EUC-KR", "\xb0\xa1", true, false, false},  // a Hangul syllable
    {"GBK", "\xd6\xd0", true, false, false},
    {"BIG5", "\xa4\xa4", true, false, false},
    {"WE8ISO8859P1", "\xe9", true, false, false},
    {"WE8ISO8859P1", "\xd7", false, false, false},
};

TEST(Characters, ClassesOfTheCurrentCharacter) {
  for (const ClassRow& r : kClasses) {
    SCOPED_TRACE(std::string(r.set) + " [" + r.ch + "]");
    const lang::Handle* h = in_set(r.set);
    lang::Iter it;
    it.start(h, r.ch.data(), r.ch.size());
    EXPECT_EQ(it.len(), r.ch.size());
    EXPECT_EQ(it.is_letter(), r.letter);
    EXPECT_EQ(it.is_digit(), r.digit);
    EXPECT_EQ(it.is_space(), r.space);
    it.next();
    EXPECT_FALSE(it.is_letter());
    EXPECT_FALSE(it.is_digit());
    EXPECT_FALSE(it.is_space());
  }
}

// The tests the scanner's multi-byte way makes, over an SJIS text whose
// trail bytes look like ASCII characters.
TEST(Characters, ScannerTestsNeverMatchTrailBytes) {
  const lang::Handle* h = in_set("JA16SJIS");
  const std::string text = "\x83\x61(\x83\x5c|x";  // 0x5C and 0x61 appear only as trail bytes
  lang::Iter it;
  it.start(h, text.data(), text.size());
  EXPECT_FALSE(it.is('a'));
  EXPECT_TRUE(it.next_is('('));
  EXPECT_FALSE(it.is_single());
  it.next();
  EXPECT_TRUE(it.is('('));
  EXPECT_TRUE(it.is_single());
  EXPECT_FALSE(it.next_is('\\'));
  it.next();
  EXPECT_FALSE(it.is('\\'));
  EXPECT_TRUE(it.next_is('|'));
  EXPECT_EQ(it.byte(), 0x83);
  it.advance(2);
  EXPECT_TRUE(it.is('x'));
  EXPECT_FALSE(it.next_is('x'));
  it.next();
  EXPECT_EQ(it.byte(), 0);
  EXPECT_FALSE(it.is('x'));
  EXPECT_EQ(langspan(h, text.data(), text.size(), "\\|"), 5);
  EXPECT_EQ(langspan(h, text.data(), text.size(), "a"), -1);
}

TEST(Characters, WriterCopiesWholeCharactersUpperCased) {
  const lang::Handle* h = in_set("JA16SJIS");
  const std::string text =
      "a\x83\x61"
      "b";
  lang::Iter it;
  it.start(h, text.data(), text.size());
  char buf[5];
  lang::Writer w;
  langwiter(&w, h, buf, sizeof buf);
  EXPECT_EQ(w.room(), 4u);
  EXPECT_TRUE(w.put(it, true));  // "A"
  it.next();
  EXPECT_TRUE(w.put(it, true));  // the two-byte character, untouched
  it.next();
  EXPECT_TRUE(w.put(it, false));  // "b" as it stands
  EXPECT_EQ(w.room(), 0u);
  EXPECT_FALSE(w.put(it, true));
  EXPECT_FALSE(w.put_byte('z'));
  w.finish();
  EXPECT_EQ(std::string(buf),
            "A\x83\x61"
            "b");
  EXPECT_EQ(w.len, 4u);

  // A character that does not fit whole is not written at all.
  char small[3];
  w.start(h, small, sizeof small);
  it.start(h, text.data(), text.size());
  it.next();
  EXPECT_TRUE(w.put_byte('q'));
  EXPECT_FALSE(w.put(it, true));
  w.finish();
  EXPECT_STREQ(small, "q");

  // A zero-sized buffer takes nothing and is never written.
  w.start(h, nullptr, 10);
  EXPECT_EQ(w.room(), 0u);
  EXPECT_FALSE(w.put_byte('q'));
  w.finish();
}

}  // namespace
