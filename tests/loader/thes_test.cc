// The thesaurus jobs end to end: a thesaurus file loads, dumps, and the
// dump loads back into a second thesaurus with the same relations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "loader/loader_fixture.h"
#include "support/files.h"

namespace loadertest {
namespace {

// A phrase of `n` bytes made of short words.
std::string words(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "word ";
  return s.substr(0, n);
}

class ThesTest : public LoaderTest {
 protected:
  Result thes(const std::string& name, const std::string& file, bool dump = false) {
    return loader({"-user", connect(), "-name", name, "-file", file, dump ? "-thesdump" : "-thes", "-verbose"});
  }
  // The dump of thesaurus `name`: its entries as the file format has them.
  std::string relations(const std::string& name) {
    Result r = thes(name, "relations.ths", true);
    EXPECT_EQ(r.status, 0) << r.out;
    return read("relations.ths");
  }
};

TEST_F(ThesTest, LoadDumpReload) {
  std::string sample;
  ASSERT_NO_FATAL_FAILURE(support::read_source_file("data/samples/thesaurus.ths", &sample));
  write("sample.ths", sample);

  Result r = thes("animals", "sample.ths");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Thesaurus ID retrieved.\n"), std::string::npos);
  EXPECT_NE(r.out.find("19 lines processed\n"), std::string::npos) << r.out;

  // The dump is the file again: entries in the order they were written,
  // a blank line between them.
  r = thes("Animals", "dump.ths", true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("19 lines processed\n"), std::string::npos) << r.out;
  // The separator is a line of one blank: an empty text is NULL to the
  // database, which would end the dump.
  std::string expected = sample;
  for (std::size_t at = expected.find("\n\n"); at != std::string::npos; at = expected.find("\n\n", at))
    expected.replace(at, 2, "\n \n");
  EXPECT_EQ(read("dump.ths"), expected);

  r = thes("copy", "dump.ths");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(relations("COPY"), expected);
}

// The letters EOE are text like any other, in a head phrase, in a related
// phrase, alone or inside a word: each file loads, dumps as written, and
// the dump loads back into a copy that dumps the same.
TEST_F(ThesTest, PhrasesMayHoldTheLettersEOE) {
  const std::string files[] = {
      "eoe\nSYN x EOE y\nBT EOEfoo\n",
      "cat\nSYN eoe\nRT EOEs\n\ndog\nUF the eoe of it\nNT EOE EOE\n",
      "EOE x\nUSE EOE\n",
  };
  int n = 0;
  for (const std::string& file : files) {
    const std::string name = "E" + std::to_string(++n);
    write("eoe.ths", file);
    Result r = thes(name, "eoe.ths");
    ASSERT_EQ(r.status, 0) << file << r.out;
    std::string expected = file;
    for (std::size_t at = expected.find("\n\n"); at != std::string::npos; at = expected.find("\n\n", at))
      expected.replace(at, 2, "\n \n");
    const std::string dump = relations(name);
    EXPECT_EQ(dump, expected) << file;
    write("copy.ths", dump);
    r = thes(name + "C", "copy.ths");
    ASSERT_EQ(r.status, 0) << dump << r.out;
    EXPECT_EQ(relations(name + "C"), expected) << file;
  }
}

// Every line end reads as one: LF, CR LF, and a last line without LF
// (ending in CR or not).  A phrase never keeps the CR of its line end, so
// the dump of such a file loads back to the same dump.
TEST_F(ThesTest, LineEndsAreNotPartOfAPhrase) {
  const std::string files[] = {
      "cat\r\nSYN feline\r\nUF hound\r",   "cat\nSYN feline\nUF hound\r",         "cat\nSYN feline\nUF hound",
      "cat\r\nSYN feline\r\nUF hound\r\n", "cat\nSYN feline\r\r\r\nUF hound\r\r",
  };
  int n = 0;
  for (const std::string& file : files) {
    const std::string name = "L" + std::to_string(++n);
    write("ends.ths", file);
    Result r = thes(name, "ends.ths");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string dump = relations(name);
    EXPECT_EQ(dump, "cat\nSYN feline\nUF hound\n") << n;
    write("copy.ths", dump);
    ASSERT_EQ(thes(name + "C", "copy.ths").status, 0);
    EXPECT_EQ(relations(name + "C"), dump) << n;
  }
}

// Blanks and tabs at the end of a line are no part of its phrase: "cat "
// was a phrase apart from "cat", which no query reached.  Both spellings
// are one phrase, and the dump has none of the trailing blanks.
TEST_F(ThesTest, TrailingBlanksAreNotPartOfAPhrase) {
  write("blanks.ths", "cat \nSYN feline\t\nRT kitten \t \n\ncat\nBT mammal\n\nfeline  \nBT cat\n");
  Result r = thes("blanks", "blanks.ths");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string dump = relations("BLANKS");
  EXPECT_EQ(dump, "cat\nSYN feline\nRT kitten\nBT mammal\n \nfeline\nBT cat\n");
  write("copy.ths", dump);
  ASSERT_EQ(thes("blanks2", "copy.ths").status, 0);
  EXPECT_EQ(relations("BLANKS2"), dump);
}

// The byte-order mark of a UTF-8 file is no part of the first head
// phrase, on the first line or before an empty one.
TEST_F(ThesTest, AByteOrderMarkIsNoText) {
  const std::string files[] = {
      "\xEF\xBB\xBF"
      "caf\xC3\xA9\nRT bar\n",
      "\xEF\xBB\xBF\ncaf\xC3\xA9\nRT bar\n"};
  int n = 0;
  for (const std::string& file : files) {
    const std::string name = "B" + std::to_string(++n);
    write("bom.ths", file);
    Result r = thes(name, "bom.ths");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(relations(name), "caf\xC3\xA9\nRT bar\n") << n;
  }
}

// -thesdump writes a new file and puts it in place only when the dump
// succeeded: a failed dump leaves an existing file as it was, and no
// temporary file stays behind either way.
TEST_F(ThesTest, DumpReplacesTheFileOnlyWhenItSucceeds) {
  write("t.ths", "cat\nBT mammal\n");
  ASSERT_EQ(thes("pets", "t.ths").status, 0);
  struct Case {
    std::string name;     // the thesaurus dumped
    int status;           // exit status
    std::string content;  // out.ths afterwards
  };
  const Case cases[] = {
      {"nosuch", 3, "what was there\n"},
      {"pets", 0, "cat\nBT mammal\n"},
  };
  for (const Case& c : cases) {
    write("out.ths", "what was there\n");
    Result r = thes(c.name, "out.ths", true);
    EXPECT_EQ(r.status, c.status) << c.name << r.out;
    EXPECT_EQ(read("out.ths"), c.content) << c.name;
    int others = 0;  // files beside out.ths that carry its name
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string file = e.path().filename();
      if (file != "out.ths" && file.find("out.ths") != std::string::npos) ++others;
    }
    EXPECT_EQ(others, 0) << c.name;
  }
}

// A -file that is a pipe (a FIFO, as /dev/stdout may be) is written as it
// is: the dump reaches its reader and the pipe stays a pipe, where a new
// file renamed over its name had put a plain file in its place (for
// /dev/stdout or /dev/null, run as root, in /dev).
TEST_F(ThesTest, DumpIntoAPipeWritesThePipe) {
  write("t.ths", "cat\nBT mammal\n");
  ASSERT_EQ(thes("pets", "t.ths").status, 0);
  const std::string fifo = dir_.file("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing, the pipe never blocks its writer's
  // open, and holds the short dump until it is read below.
  const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  Result r = thes("pets", "out.fifo", true);
  EXPECT_EQ(r.status, 0) << r.out;
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "cat\nBT mammal\n");
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
}

// Errors of the thesaurus file and of the thesaurus name.
TEST_F(ThesTest, Errors) {
  struct Case {
    std::string name;     // what the case shows
    std::string content;  // the thesaurus file
    std::string entry;    // the message expected
    int status;           // exit status
  };
  const Case cases[] = {
      {"relation first", "BT animal\ncat\nBT mammal\n", "DRG-11518: thesaurus file syntax error at line 1", 3},
      {"USE first", "USE cat\ncat\nBT mammal\n", "DRG-11518: thesaurus file syntax error at line 1", 3},
      {"two heads", "cat\ndog\nBT mammal\n", "DRG-11518: thesaurus file syntax error at line 2", 3},
      {"empty related phrase", "cat\nBT\n", "DRG-11518: thesaurus file syntax error at line 2", 3},
      {"head on the last line", "cat\nBT mammal\ndog\n", "DRG-11500", 3},
      {"long phrase", "cat\nBT " + words(300) + "\n", "DRG-11519", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    write("bad.ths", c.content);
    Result r = thes("T" + std::to_string(++n), "bad.ths");
    EXPECT_EQ(r.status, c.status) << c.name << r.out;
    EXPECT_NE(r.out.find(c.entry), std::string::npos) << c.name << "\n" << r.out;
    if (c.status != 0) {
      EXPECT_NE(r.out.find("DRG-11514"), std::string::npos) << c.name;
    }
  }
  // The cut phrase is stored with its first 255 bytes.
  EXPECT_EQ(relations("T6"), "cat\nBT " + words(300).substr(0, 255) + "\n");

  // A missing thesaurus is said once: no database error beside it.
  Result r = thes("nosuch", "out.ths", true);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("DRG-11521: thesaurus nosuch does not exist"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("VLM-"), std::string::npos) << r.out;
}

// A phrase cut to 255 bytes keeps whole characters of the session's set: a
// character of a multibyte set cut in two was stored, and dumped, as a
// byte sequence that is no text of the set.
TEST_F(ThesTest, ALongPhraseIsCutBetweenCharacters) {
  support::ScopedEnv nls("NLS_LANG");
  const struct {
    std::string charset;  // the session's set
    std::string letter;   // one character of it, repeated past 255 bytes
    std::size_t kept;     // bytes of the phrase the cut keeps
  } cases[] = {
      {"UTF8", "\xC3\xA9", 254},      // two bytes: the 128th would end at byte 256
      {"UTF8", "\xE2\x82\xAC", 254},  // three bytes: the 85th would end at byte 257
      {"JA16SJIS", "\x82\xA0", 254},  // a double-byte character
      {"WE8ISO8859P1", "\xE9", 255},  // one byte each: 255 bytes
  };
  int n = 0;
  for (const auto& c : cases) {
    nls.set("AMERICAN_AMERICA." + c.charset);
    std::string phrase = "x ";
    while (phrase.size() < 300) phrase += c.letter;
    write("long.ths", "cat\nSN " + phrase + "\n");
    const std::string name = "C" + std::to_string(++n);
    Result r = thes(name, "long.ths");
    EXPECT_EQ(r.status, 0) << c.charset << r.out;
    EXPECT_NE(r.out.find("DRG-11519"), std::string::npos) << c.charset << r.out;
    EXPECT_EQ(relations(name), "cat\nSN " + phrase.substr(0, c.kept) + "\n") << c.charset;
  }
}

// Three relation lines after one head phrase all belong to it; empty lines
// are passed over; a second load of the same name is refused.
TEST_F(ThesTest, EntriesAndNames) {
  write("t.ths", "\ncat\n\nBT mammal\nRT kitten\nSYN feline\n\n\n");
  Result r = thes("pets", "t.ths");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(relations("PETS"), "cat\nBT mammal\nRT kitten\nSYN feline\n");
  r = thes("PETS", "t.ths");
  EXPECT_EQ(r.status, 3) << r.out;

  // The noun "use" alone on a line is a head phrase like any other, also on
  // the first line: its relations were given to the entry before it.
  const struct {
    std::string file;  // the thesaurus file
    std::string dump;  // what it holds
  } heads[] = {
      {"default\nBT absence\n\nuse\nSYN usage\nBT activity\n", "default\nBT absence\n \nuse\nSYN usage\nBT activity\n"},
      {"Use\nSYN usage\n\nusage\nUSE Use\n", "Use\nSYN usage\n \nusage\nUSE Use\n"},
  };
  int n = 0;
  for (const auto& c : heads) {
    const std::string name = "U" + std::to_string(++n);
    write("use.ths", c.file);
    r = thes(name, "use.ths");
    ASSERT_EQ(r.status, 0) << c.file << r.out;
    EXPECT_EQ(relations(name), c.dump) << c.file;
  }

  // A phrase is one phrase whatever its case, kept as first written.
  write("case.ths", "Cat\nBT Mammal\n\nmammal\nNT cat\n");
  r = thes("cases", "case.ths");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(relations("CASES"), "Cat\nBT Mammal\n \nMammal\nNT Cat\n");
}

}  // namespace
}  // namespace loadertest
