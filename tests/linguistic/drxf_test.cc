// The kernel handle's linguistic session on the real embedded database:
// where the settings and the user dictionary come from, the progress lines,
// the readers of the settings row, the files and the zyn_uda tables, and
// the close.  The analysis runs over a small builder image.
#include "linguistic/kernel/drxf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atiu.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"
#include "support/drd_fixture.h"
#include "support/env.h"

namespace {

// Each test gets a kernel handle from DrdTest. SetUp unsets the settings and dictionary variables,
// so settings come from the database unless a case sets them, and builds a one-word image. open()
// installs that image and starts the session; TearDown closes any session still open.
class Session : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    lset_.unset();
    ldic_.unset();
    // The image is built once per test and kept as bytes, so every open() in a loop can install
    // the same image again.
    AtdatBuilder b;
    b.word("x", {0}, "");
    image_bytes_ = b.build();
  }
  void TearDown() override {
    if (kh_ != nullptr && kh_->ling_session != nullptr) drxfclose(kh_);
    // The session is closed before ataEpilog stops the library, which also ends the installed
    // image.
    ataEpilog();
    DrdTest::TearDown();
  }

  // Opens the session over the builder image: drxfinit's answer.
  int open() {
    // The library is started by drxfinit; the image is installed first and
    // stays until the library stops.
    EXPECT_EQ(ataProlog(nullptr), kAtaDone);
    EXPECT_EQ(lingtest::use_image(&image_, image_bytes_), "");
    // The init record pairs the handle with its session heap; drxfinit answers 0 on success and 1
    // on failure.
    DrxfInit init{kh_, kh_->session_heap};
    return drxfinit(&init);
  }
  AtiSession* session() const { return static_cast<AtiSession*>(kh_->ling_session); }

  support::ScopedEnv lset_{"VLM_VDO_LSET"};
  support::ScopedEnv ldic_{"VLM_VDO_LDIC"};
  support::ScopedEnv data_{"VLM_VDO_DATA"};
  std::vector<std::uint8_t> image_bytes_;
  lingtest::ImageBytes image_;
};

// These two lines open every successful drxfinit, before the line that names where the settings
// were read from.
constexpr const char* kOpenLines = "..initializing Dovrane child heap\n..initializing Dovrane settings\n";

TEST_F(Session, SettingsFromFileOrDatabase) {
  const std::string file = dir_.file("settings.txt");
  // The file sets thmctr_atis to atist_STATS. Only a session that read the file has that value,
  // which is how the check further down tells the file from the database.
  std::ofstream(file) << "thmctr_atis atist_STATS ;\n";
  const struct {
    const char* name;
    std::string lset;  // "" unset
    const char* label;
    const char* line;
  } cases[] = {
      {"file", file, "FSREAD", "..reading Dovrane settings from filesystem\n"},
      {"missing file", dir_.file("nothing.txt"), "GENERIC", "..reading Dovrane settings from database\n"},
      {"a directory names no file", dir_.path(), "GENERIC", "..reading Dovrane settings from database\n"},
      {"value over 511 bytes names no file", "/" + std::string(600, 'a'), "GENERIC",
       "..reading Dovrane settings from database\n"},
      {"unset", "", "GENERIC", "..reading Dovrane settings from database\n"},
  };
  for (const auto& c : cases) {
    if (c.lset.empty())
      lset_.unset();
    else
      lset_.set(c.lset);
    // The log is cut here so that only this open's lines are compared.
    const std::string before = log();
    ASSERT_EQ(open(), 0) << c.name << stack_text();
    EXPECT_STREQ(kh_->settings_label, c.label) << c.name;
    EXPECT_EQ(log().substr(before.size()), std::string(kOpenLines) + c.line + "..opening Dovrane session\n") << c.name;
    EXPECT_EQ(session()->settings->thmctr_atis == atist_STATS, std::strcmp(c.label, "FSREAD") == 0) << c.name;
    // Closing must clear ling_session and end the log with the closing line. Otherwise the next
    // case's open() would find a session already there.
    ASSERT_EQ(drxfclose(kh_), 0) << c.name;
    EXPECT_EQ(kh_->ling_session, nullptr) << c.name;
    const std::string closing = "..closing Dovrane session\n";
    EXPECT_EQ(log().substr(log().size() - closing.size()), closing) << c.name;
  }
  // None of the fallbacks pushes an error; they only change the label and the progress line.
  EXPECT_TRUE(stack().empty()) << stack_text();
}

// Without a row the settings text is empty: the session is the one an
// empty settings text gives.
TEST_F(Session, NoRowGivesTheDefaults) {
  ASSERT_EQ(open(), 0) << stack_text();
  // The opened session's settings are compared as text with those of a session built directly from
  // an empty settings text.
  std::string got = lingtest::settings_text(*session()->settings);
  atis* empty = nullptr;
  ASSERT_EQ(ataInit(&empty), kAtaDone);
  lingtest::TextSource src{""};
  ASSERT_EQ(atstUSet(empty, &src, lingtest::text_reader, 1024), kAtaDone);
  AtiSession* plain = nullptr;
  ASSERT_EQ(ataOpen(&plain, empty), kAtaDone);
  EXPECT_EQ(got, lingtest::settings_text(*plain->settings));
  // Only the directly built session is closed here; TearDown closes the handle's session.
  ataClose(&plain);
}

TEST_F(Session, SettingsRowReader) {
  const struct {
    const char* name;
    const char* row;  // null: no row
    std::uint32_t size;
    std::string want;
  } cases[] = {
      {"text before '?'", "output_atis 1 ;?x", 5120, "output_atis 1 ;"},
      {"no '?'", "thmctr_atis atist_FOCUS ;", 5120, "thmctr_atis atist_FOCUS ;"},
      {"no row", nullptr, 5120, ""},
      {"a smaller buffer is never overrun", "output_atis 1 ;", 8, "output_"},
      {"a row longer than 5,120 bytes gives its first 5,119", nullptr, 5120, std::string(5119, 'a')},
  };
  for (const auto& c : cases) {
    dictionary({"delete from zyn_settings"});
    // The long case has no text of its own. Its want of over 5,000 bytes selects a 6,000-byte row
    // of 'a'.
    const std::string row = c.row != nullptr ? c.row : c.want.size() > 5000 ? std::string(6000, 'a') : "";
    if (!row.empty()) dictionary({"insert into zyn_settings values ('GENERIC', '" + row + "')"});
    // The reader selects the row by the handle's label, so the label is set to the inserted row's
    // label.
    std::snprintf(kh_->settings_label, sizeof kh_->settings_label, "GENERIC");
    // The buffer runs 16 bytes past size and is filled with '#'. Any write at index size shows up
    // in the sentinel check. For example, size 8 with "output_atis 1 ;" yields 7 bytes, "output_".
    std::vector<char> buf(c.size + 16, '#');
    // n starts at 99, so a reader that never sets it fails the comparison, even in the no-row case
    // that wants 0 bytes.
    std::uint32_t n = 99;
    EXPECT_EQ(drxfsetrow(kh_, buf.data(), c.size, &n), 0) << c.name;
    EXPECT_EQ(std::string(buf.data(), n), c.want) << c.name;
    EXPECT_EQ(buf[c.size], '#') << c.name;
  }
  EXPECT_TRUE(stack().empty()) << stack_text();
}

TEST_F(Session, FileReaderChunks) {
  const std::string file = dir_.file("big.txt");
  std::ofstream(file) << std::string(3000, 'a');
  std::FILE* f = std::fopen(file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[1024];
  std::vector<std::pair<int, std::uint32_t>> got;
  for (int i = 0; i < 3; ++i) {
    std::uint32_t n = 0;
    const int rc = drxffread(f, buf, sizeof buf, &n);
    got.push_back({rc, n});
  }
  std::fclose(f);
  // drxffread answers 1 while more may follow and 0 with the last chunk. 3,000 bytes come as
  // 1,024, 1,024, then 3,000 - 2,048 = 952.
  const std::vector<std::pair<int, std::uint32_t>> want = {{1, 1024}, {1, 1024}, {0, 952}};
  EXPECT_EQ(got, want);
}

// 200 rows of zyn_uda: 150 concepts and 50 lexicon terms, half of them
// topicalizers.
class UserDictionary : public Session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Session::SetUp());
    std::vector<std::string> sql{"insert into zyn_uda_cat_id values (1, 'money matters')",
                                 "insert into zyn_uda_cat_id values (2, 'weather')"};
    for (int k = 0; k < 150; ++k) {
      // Every seventh concept carries ", extra". In the expected text blanks become '_' and the
      // comma becomes '@', so k = 0 gives "concept_term_0@_extra money matters". Even k takes
      // category 1 and odd k takes category 2.
      const std::string term = "concept term " + std::to_string(k) + (k % 7 == 0 ? ", extra" : "");
      sql.push_back("insert into zyn_uda_concepts values ('" + term + "', " + std::to_string(1 + k % 2) + ")");
      want_ += "concept_term_" + std::to_string(k) + (k % 7 == 0 ? "@_extra" : "") + " " +
               (k % 2 == 0 ? "money matters" : "weather") + "\n";
    }
    // The expected text is the .CONCEPTS section, a blank line, then the .LEX header. Each lexicon
    // term stored with '+' adds a "+TOPICALIZER" line after it.
    want_ = ".CONCEPTS\n" + want_ + "\n.LEX\n";
    for (int k = 0; k < 50; ++k) {
      sql.push_back("insert into zyn_uda_lex values ('lex word " + std::to_string(k) + "', " +
                    (k % 2 == 0 ? "'+'" : "NULL") + ")");
      want_ += "lex_word_" + std::to_string(k) + "\n" + (k % 2 == 0 ? "+TOPICALIZER\n" : "");
    }
    dictionary(sql);
  }
  std::string want_;
};

TEST_F(UserDictionary, RowsAsTextAcrossTheCarryOver) {
  // Buffers down to 1 byte force drxfdictrows to carry a partly written row over to the next call
  // through the same DrxfRows.
  for (std::uint32_t size : {1024u, 100u, 7u, 1u}) {
    DrxfRows rows{};
    rows.kh = kh_;
    std::string got;
    std::vector<char> buf(size + 1, '#');
    // The call limit keeps a reader that never answers 0 from looping forever.
    for (int calls = 0; calls < 100000; ++calls) {
      std::uint32_t n = 0;
      const int rc = drxfdictrows(&rows, buf.data(), size, &n);
      ASSERT_LE(n, size);
      ASSERT_EQ(buf[size], '#');
      got.append(buf.data(), n);
      if (rc == 0) break;
    }
    EXPECT_EQ(got, want_) << "buffer " << size;
  }
  EXPECT_TRUE(stack().empty()) << stack_text();
}

// A category as wide as its column (80 bytes) does not fit the 80-byte
// buffer with its NUL: the row comes cut to 79 bytes, and the rows after
// it (here the last concept and every lexicon term) are still read.
TEST_F(UserDictionary, FullWidthCategoryIsCutNotTheEnd) {
  const std::string wide(80, 'w');
  dictionary({"insert into zyn_uda_cat_id values (3, '" + wide + "')",
              "insert into zyn_uda_concepts values ('wide term', 3)"});
  std::string want = want_;
  // The wide category's row is expected before .LEX, cut to 79 bytes. The lexicon section after it
  // must still arrive in full.
  want.insert(want.find("\n.LEX\n"), "wide_term " + wide.substr(0, 79) + "\n");
  DrxfRows rows{};
  rows.kh = kh_;
  std::string got;
  std::vector<char> buf(100);
  for (int calls = 0; calls < 100000; ++calls) {
    std::uint32_t n = 0;
    const int rc = drxfdictrows(&rows, buf.data(), static_cast<std::uint32_t>(buf.size()), &n);
    got.append(buf.data(), n);
    if (rc == 0) break;
  }
  EXPECT_EQ(got, want);
  EXPECT_TRUE(stack().empty()) << stack_text();
}

TEST_F(UserDictionary, ReadWhileTheSwitchIsOn) {
  for (int on : {0, 1}) {
    // The flag decides whether drxfinit reads zyn_uda. It must read the dictionary only when the
    // flag is 1 and leave the flag as it found it.
    kh_->user_dict_flag = on;
    const std::string before = log();
    ASSERT_EQ(open(), 0) << stack_text();
    const bool read =
        log().substr(before.size()).find("..reading Dovrane dictionary from database\n") != std::string::npos;
    EXPECT_EQ(read, on == 1);
    EXPECT_EQ(kh_->user_dict_flag, on) << "the switch is left as found";
    AtiuDict* d = session()->settings->udict;
    EXPECT_EQ(d->words != 0, on == 1);
    if (on == 1) {
      // Terms are looked up in their stored, spaced form. A match counts only if some record
      // carries kAtiuPropUser.
      for (const char* term : {"concept term 3", "lex word 48"}) {
        const AtiuMatchList* m = atiuMatch(d, term);
        bool user = false;
        for (std::uint32_t k = 0; m != nullptr && k < m->count; ++k)
          user = user || (m->match[k].record->flags & kAtiuPropUser) != 0;
        EXPECT_TRUE(user) << term;
      }
    }
    ASSERT_EQ(drxfclose(kh_), 0);
  }
}

TEST_F(Session, NoImageFailsTheOpen) {
  data_.set(dir_.file("no-such-image.img"));
  // No image is installed on this path and the data variable names a missing file. drxfinit
  // answers 1, and the stack holds the single unexpected-error entry, whose text names ataOpen and
  // ": 4".
  DrxfInit init{kh_, kh_->session_heap};
  EXPECT_EQ(drxfinit(&init), 1);
  EXPECT_EQ(stack(), std::vector<int>{kDrxErrUnexpected});
  EXPECT_NE(stack_text().find("ataOpen"), std::string::npos) << stack_text();
  EXPECT_NE(stack_text().find(": 4"), std::string::npos) << stack_text();
}

}  // namespace
