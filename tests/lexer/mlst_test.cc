// Tests of the stemmer object: the language table, where lexicons are
// looked for and what a missing or damaged one gives, the two lookups with
// the case retry (the German capital-first retry among them), the growth
// signal of mlstexpand, reset and reopening, and the status messages.
#include "lexer/words/mlst.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/lexicon/lexicon.h"
#include "platform/lexicon/lexicon_format.h"
#include "platform/lexicon/lexicon_writer.h"
#include "support/files.h"
#include "wordexp_fixture.h"

namespace {

using lexer_test::split;

class MlstTest : public lexer_test::LexerTest {
 protected:
  void TearDown() override {
    mlstfree(st);
    LexerTest::TearDown();
  }

  // A stemmer object of language index `language` (mode 3, case retry as given).
  MlstObject* make(int language, int case_retry = 1) {
    const MlstSettings s{language, kMlstModeStems, 0, case_retry};
    int status = 99;
    MlstObject* obj = mlstcreate(kh->heaps, kh->session_heap, &s, &status);
    EXPECT_EQ(status, obj ? kMlstOk : status);
    return obj;
  }

  // Runs mlststem: the status, and the stems in *out.
  int stems(const char* word, std::vector<std::string>* out, std::size_t size = 512) {
    std::vector<char> buf(size + 1, '\x7f');
    int count = -1;
    const int status = mlststem(st, word, buf.data(), size, &count);
    out->clear();
    if (status == kMlstOk && count > 0) *out = split(buf.data(), count);
    return status;
  }

  int expand(const char* word, std::vector<std::string>* out, std::size_t size = 4096) {
    std::vector<char> buf(size);
    int count = -1;
    const int status = mlstexpand(st, word, buf.data(), size, &count);
    out->clear();
    if (status == kMlstOk) *out = split(buf.data(), count);
    return status;
  }

  MlstObject* st = nullptr;
};

TEST(MlstTable, AttributeSixSelectsTheLexiconFile) {
  const struct {
    int attribute;
    const char* file;
  } cases[] = {
      {1, "mlen.is"}, {2, "mlen.ds"}, {3, "mlho.is"}, {4, "mlfr.is"}, {5, "mlde.is"},
      {6, "mlit.is"}, {7, "mles.is"}, {8, "mlen.is"}, {9, "mlen.is"}, {10, "mlen.is"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(mlstfile(mlstlanguage(c.attribute)), c.file) << "attribute " << c.attribute;
  }
  EXPECT_EQ(mlstfile(7), nullptr);
  EXPECT_EQ(mlstfile(-1), nullptr);
}

TEST_F(MlstTest, LexiconFolderIsZynAdminElseTheBuildsFolder) {
  char dir[256];
  ASSERT_GT(mlstlexdir(dir, sizeof dir), 0);
  EXPECT_EQ(std::string(dir), std::string(lexer_test::fixture_zyn73()) + "/admin/");

  unset_zyn73();
  ASSERT_GT(mlstlexdir(dir, sizeof dir), 0);
  EXPECT_EQ(std::string(dir), std::string(DOVRANE_LEXICON_DIR) + "/");
  set_zyn73("");  // set but empty counts as not set
  ASSERT_GT(mlstlexdir(dir, sizeof dir), 0);
  EXPECT_EQ(std::string(dir), std::string(DOVRANE_LEXICON_DIR) + "/");

  // A folder name longer than the 255 bytes a path may take is refused,
  // never cut.
  set_zyn73(std::string(300, 'z'));
  EXPECT_EQ(mlstlexdir(dir, sizeof dir), -1);
  EXPECT_STREQ(dir, "%ZYN73%/admin/");
}

TEST_F(MlstTest, MissingLexiconIsNotFoundEvenInTheCurrentDirectory) {
  // The English lexicon sits in the current directory, but the lexicon
  // folder has none: the bare name is never tried.
  std::filesystem::create_directories(scratch / "zyn" / "admin");
  std::filesystem::copy_file(std::filesystem::path(lexer_test::fixture_zyn73()) / "admin/mlen.is", scratch / "mlen.is");
  use_zyn73(scratch / "zyn");
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(scratch);
  const MlstSettings s{0, kMlstModeStems, 0, 1};
  int status = 0;
  EXPECT_EQ(mlstcreate(kh->heaps, kh->session_heap, &s, &status), nullptr);
  EXPECT_EQ(status, kMlstNoLexicon);
  std::filesystem::current_path(cwd);

  // A language whose file the fixture folder lacks fails the same way.
  use_zyn73(lexer_test::fixture_zyn73());
  st = mlstcreate(kh->heaps, kh->session_heap, &s, &status);
  EXPECT_NE(st, nullptr);
  const MlstSettings french{2, kMlstModeStems, 0, 1};
  EXPECT_EQ(mlstcreate(kh->heaps, kh->session_heap, &french, &status), nullptr);
  EXPECT_EQ(status, kMlstNoLexicon);
}

// Creation looks at the lexicon's header only; the lexicon is opened and
// checked entry by entry at the first lookup, which reports damage past
// the header.
TEST_F(MlstTest, TheLexiconIsOpenedAtTheFirstLookup) {
  namespace fs = std::filesystem;
  fs::create_directories(scratch / "admin");
  const fs::path file = scratch / "admin" / "mlen.is";
  lex::LexiconWriter w;
  ASSERT_TRUE(w.add("mice", "mouse"));
  ASSERT_TRUE(w.add("went", "go"));
  std::string error;
  ASSERT_TRUE(w.write(file.string(), &error)) << error;
  use_zyn73(scratch);
  st = make(0);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->lexicon, nullptr);
  std::vector<std::string> got;
  EXPECT_EQ(stems("went", &got), kMlstOk);
  EXPECT_EQ(got, std::vector<std::string>{"go"});
  EXPECT_NE(st->lexicon, nullptr);
  mlstfree(st);

  // The second entry's text made the first's: out of order, which only the
  // check of every entry sees.
  std::vector<char> bytes(fs::file_size(file));
  std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::memcpy(bytes.data() + lex::format::kHeaderSize + lex::format::kEntrySize,
              bytes.data() + lex::format::kHeaderSize, 4);
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  st = make(0);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(stems("went", &got), lex::kLexDamaged);
  EXPECT_EQ(st->lexicon, nullptr);
}

TEST_F(MlstTest, DamagedLexiconAndNoMemoryAreReported) {
  std::filesystem::create_directories(scratch / "admin");
  ASSERT_NO_FATAL_FAILURE(support::write_file((scratch / "admin" / "mlen.is").string(),
                                              "not a lexicon at all, but long enough to have a "
                                              "header's worth of bytes in it..............."));
  use_zyn73(scratch);
  const MlstSettings s{0, kMlstModeStems, 0, 1};
  int status = 0;
  EXPECT_EQ(mlstcreate(kh->heaps, kh->session_heap, &s, &status), nullptr);
  EXPECT_EQ(status, lex::kLexDamaged);

  use_zyn73(lexer_test::fixture_zyn73());
  plat::HeapManager::fail_after(0);  // the object's own allocation
  EXPECT_EQ(mlstcreate(kh->heaps, kh->session_heap, &s, &status), nullptr);
  EXPECT_EQ(status, kMlstNoMemory);
  plat::HeapManager::fail_after(1);  // the runtime's start
  EXPECT_EQ(mlstcreate(kh->heaps, kh->session_heap, &s, &status), nullptr);
  EXPECT_EQ(status, kMlstNoRuntime);
  plat::HeapManager::fail_never();
}

TEST_F(MlstTest, StemsOfWordsWithTheCaseRetry) {
  st = make(0);
  ASSERT_NE(st, nullptr);
  const struct {
    const char* word;
    int status;
    std::vector<std::string> stems;
  } cases[] = {
      {"running", kMlstOk, {"run"}}, {"saw", kMlstOk, {"saw", "see"}},
      {"RUNNING", kMlstOk, {"run"}},                                // outside the alphabet, found in lower case
      {"Mice", kMlstOk, {"mouse"}},  {"xyzzy", kMlstNotFound, {}},  // nowhere, in no case
      {"XYZZY", kMlstNotFound, {}},  {"walkies", kMlstOk, {"walk"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    EXPECT_EQ(stems(c.word, &got), c.status) << c.word;
    EXPECT_EQ(got, c.stems) << c.word;
  }

  // Without the case retry a word not found is status 0, count untouched.
  mlstfree(st);
  st = make(0, 0);
  char buf[64];
  int count = 42;
  EXPECT_EQ(mlststem(st, "RUNNING", buf, sizeof buf, &count), kMlstOk);
  EXPECT_EQ(count, 42);
}

TEST_F(MlstTest, CaseRetryRefusesWordsOverTheCopyBuffer) {
  st = make(0);
  ASSERT_NE(st, nullptr);
  for (std::size_t len : {255u, 256u, 1000u}) {
    const std::string word(len, 'R');
    std::vector<std::string> got;
    EXPECT_EQ(stems(word.c_str(), &got), kMlstNotFound) << len;
  }
}

TEST_F(MlstTest, GermanRetryTriesTheCapitalisedWord) {
  st = make(3);
  ASSERT_NE(st, nullptr);
  const struct {
    const char* word;
    int status;
    std::vector<std::string> stems;
  } cases[] = {
      {"Haus", kMlstOk, {"Haus"}},
      {"HAUS", kMlstOk, {"Haus"}},             // lower case finds nothing, capitalised does
      {"haus", kMlstOk, {"Haus"}},             // already lower case: only the capitalised lookup
      {"H\xc4USER", kMlstOk, {"Haus"}},        // ISO-8859-1 letters fold both ways
      {"ESSEN", kMlstOk, {"Essen", "essen"}},  // both lookups find stems: merged, sorted
      {"LAUFEN", kMlstOk, {"laufen"}},         // kept: the capitalised lookup finds none
      {"GIBTSNICHT", kMlstNotFound, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    EXPECT_EQ(stems(c.word, &got), c.status) << c.word;
    EXPECT_EQ(got, c.stems) << c.word;
  }
}

TEST_F(MlstTest, ExpandGivesEveryFormOfEveryStemOnce) {
  st = make(0);
  ASSERT_NE(st, nullptr);
  const struct {
    const char* word;
    std::vector<std::string> forms;
  } cases[] = {
      {"ran", {"ran", "run", "running", "runs"}},
      {"saw", {"saw", "sawing", "saws", "see", "seeing", "seen", "sees"}},
      {"MICE", {"mice", "mouse"}},
      {"walkies", {"walk"}},  // a stem without forms is its own only form
      {"rocks", {"rock", "rock's", "rocks"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    EXPECT_EQ(expand(c.word, &got), kMlstOk) << c.word;
    EXPECT_EQ(got, c.forms) << c.word;
  }
  std::vector<std::string> got;
  EXPECT_EQ(expand("xyzzy", &got), kMlstNotFound);
  EXPECT_EQ(st->mode, kMlstModeStems);  // restored after the stems lookup
}

TEST_F(MlstTest, ExpandAsksForMoreRoomWhenFormsDoNotFit) {
  st = make(0);
  ASSERT_NE(st, nullptr);
  std::vector<std::string> got;
  // "saw": saw sawing saws (16 bytes), then all five forms of "see" (25
  // bytes, "saw" among them) go into the room left before they merge.
  for (std::size_t size : {4u, 16u, 20u, 40u}) {
    EXPECT_EQ(expand("saw", &got, size), lex::kLexTooLong) << size;
  }
  EXPECT_EQ(expand("saw", &got, 41), kMlstOk);
  EXPECT_EQ(got.size(), 7u);
  // A stem without forms that does not fit whole asks for room too.
  EXPECT_EQ(expand("walkies", &got, 4), lex::kLexTooLong);
  EXPECT_EQ(expand("walkies", &got, 5), kMlstOk);
}

// A lexicon whose file has not changed since it was opened is not opened
// again after a reset (the end of every batch of the stem expander): the
// next lookup takes back the handle the reset let go.  A file replaced in
// between is opened anew (drwas_test, EndOfBatchFreesResultsAndTheNextLookupReopens).
TEST_F(MlstTest, AResetLexiconIsTakenBackWhileItsFileIsUnchanged) {
  st = make(0);
  ASSERT_NE(st, nullptr);
  std::vector<std::string> got;
  ASSERT_EQ(stems("went", &got), kMlstOk);  // opens the lexicon
  const lex::Handle* open = st->lexicon;
  ASSERT_NE(open, nullptr);
  for (int batch = 0; batch < 2; ++batch) {
    EXPECT_EQ(mlstreset(st), kMlstOk);
    EXPECT_EQ(st->lexicon, nullptr);
    EXPECT_EQ(stems("went", &got), kMlstOk);
    EXPECT_EQ(got, std::vector<std::string>{"go"});
    EXPECT_EQ(st->lexicon, open) << batch;
  }
}

TEST_F(MlstTest, ResetFreesTheLexiconAndTheNextLookupReopensIt) {
  st = make(0);
  ASSERT_NE(st, nullptr);
  std::vector<std::string> got;
  ASSERT_EQ(stems("went", &got), kMlstOk);  // opens the lexicon
  ASSERT_NE(st->lexicon, nullptr);
  EXPECT_EQ(mlstreset(st), kMlstOk);
  EXPECT_EQ(st->lexicon, nullptr);
  EXPECT_EQ(stems("went", &got), kMlstOk);
  EXPECT_EQ(got, std::vector<std::string>{"go"});
  EXPECT_NE(st->lexicon, nullptr);

  // Changing the language drops the open lexicon and opens the new one.
  const MlstSettings german{3, kMlstModeStems, 0, 1};
  EXPECT_EQ(mlstsetopt(st, &german), kMlstOk);
  EXPECT_EQ(stems("HAUS", &got), kMlstOk);
  EXPECT_EQ(got, std::vector<std::string>{"Haus"});
  const MlstSettings french{2, kMlstModeStems, 0, 1};
  EXPECT_EQ(mlstsetopt(st, &french), kMlstNoLexicon);
  EXPECT_EQ(st->lexicon, nullptr);
  EXPECT_EQ(stems("went", &got), kMlstNoLexicon);  // every lookup tries again
}

// The lexicon a reset kept is taken back only while its file is the one it
// was opened from: a file replaced by a rename, rewritten in place
// (damaged) or only touched is read again at the next lookup.
TEST_F(MlstTest, AKeptLexiconIsReadAgainWhenItsFileChanges) {
  namespace fs = std::filesystem;
  const fs::path admin = scratch / "admin";
  fs::create_directories(admin);
  const fs::path fixtures = fs::path(lexer_test::fixture_zyn73()) / "admin";
  fs::copy_file(fixtures / "mlen.is", admin / "mlen.is");
  use_zyn73(scratch);
  st = make(0, 0);
  ASSERT_NE(st, nullptr);
  std::vector<std::string> got;
  ASSERT_EQ(stems("went", &got), kMlstOk);
  ASSERT_EQ(got, std::vector<std::string>{"go"});

  // Replaced by a rename: the German lexicon under the English name.
  EXPECT_EQ(mlstreset(st), kMlstOk);
  fs::copy_file(fixtures / "mlde.is", scratch / "next.is");
  fs::rename(scratch / "next.is", admin / "mlen.is");
  EXPECT_EQ(stems("went", &got), kMlstOk);
  EXPECT_TRUE(got.empty()) << got[0];
  EXPECT_EQ(stems("Hauses", &got), kMlstOk);
  EXPECT_EQ(got, std::vector<std::string>{"Haus"});

  // Touched only: read again, the same answers.
  EXPECT_EQ(mlstreset(st), kMlstOk);
  fs::last_write_time(admin / "mlen.is", fs::last_write_time(admin / "mlen.is") + std::chrono::seconds(5));
  EXPECT_EQ(stems("Hauses", &got), kMlstOk);
  EXPECT_EQ(got, std::vector<std::string>{"Haus"});

  // Rewritten in place, cut short: damaged, and no kept lexicon answers.
  EXPECT_EQ(mlstreset(st), kMlstOk);
  fs::resize_file(admin / "mlen.is", 64);
  EXPECT_EQ(stems("Hauses", &got), lex::kLexDamaged);
  EXPECT_EQ(st->lexicon, nullptr);

  // Back in place: found again.
  fs::copy_file(fixtures / "mlen.is", admin / "mlen.is", fs::copy_options::overwrite_existing);
  EXPECT_EQ(stems("went", &got), kMlstOk);
  EXPECT_EQ(got, std::vector<std::string>{"go"});
}

TEST(MlstMessages, EveryStatusHasItsText) {
  lexer_test::expect_messages(mlstmsg,
                              {
                                  {0, 0, "No error occurred."},
                                  {-1, 0,
                                   "The file cannot be opened, either because it cannot be found or because it is "
                                   "protected or locked."},
                                  {-2, 0, "The file is of the wrong type, or is damaged."},
                                  {-3, 0, "Insufficient memory is available to complete the function."},
                                  {-10, 0,
                                   "A character in the input word is not part of the alphabet for this lexical "
                                   "transducer."},
                                  {-12, 0, "The output of the function is too long to fit in the provided buffer."},
                                  {-21, 0, "The client output bufer is too small to contain the output."},
                                  {-24, 0,
                                   "The cient output buffer is full of results, and there are additional results "
                                   "awaiting the continuation of the operation."},
                                  {-100, 0, "Unspecified error occurred in stemmer."},
                                  {-101, 0, "No memory available to create object."},
                                  {-102, 0, "Unable to load stemming lexical library."},
                                  {-103, 0, "Unable to find lexical library in $(VELMOR_HOME)/mlx/admin."},
                                  {-104, -100, "The stemming lexicon did not contain the word to be stemmed."},
                                  {-5, -100, "No valid message for this error code."},
                              });
  char small[8];
  EXPECT_EQ(mlstmsg(0, small, sizeof small), 0);
  EXPECT_STREQ(small, "No erro");
}

}  // namespace
