// The user filter: binding refusals, the program's round trip over
// private temporary files, what next, read and mark make of its output,
// what the program says when it fails, and the limits it runs under.
#include "document/drgu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "drgf_fixture.h"
#include "kernel/drue.h"
#include "support/kernel_errors.h"

namespace {

using drgftest::Collect;
using drgftest::Doc;
using drgftest::FilterTest;
using drgftest::ScriptSource;

class UserFilterTest : public FilterTest {
 protected:
  // A user filter bound directly to policy 1's filter preference holding
  // `program` over `src`; *rc (OUT) what bind answered.
  DrguFilter* bound(const std::string& program, ScriptSource* src, int* rc) {
    filter_policy(1, 4, {{"program", program}});
    auto* f = static_cast<DrguFilter*>(drgucreate(kh_, kh_->session_heap));
    EXPECT_NE(f, nullptr);
    *rc = f->bind(f, 1, src, pref_of(1), 1);
    return f;
  }
};

TEST_F(UserFilterTest, BindRefusesBadNamesMissingHomeAndUnrunnablePrograms) {
  struct Case {
    const char* what;
    std::string program;
    bool home;  // VELMOR_HOME set
    std::vector<int> stack;
    std::string text;  // the first entry's text holds this
  };
  program("lower", "cat \"$1\" > \"$2\"", 0644);  // not executable
  const std::vector<Case> cases = {
      {"blank in the name, home unset", "my prog", false, {11205}, ""},
      {"slash in the name, home unset", "../bin/sh", false, {11205}, ""},
      {"colon in the name", "c:prog", true, {11205}, ""},
      {"home unset", "prog", false, {11208}, ""},
      {"not executable", "lower", true, {11206}, "lower"},
      {"missing", "nothere", true, {11206}, "nothere"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    if (c.home) {
      home_env_.set(home_.path());
    } else {
      home_env_.unset();
    }
    filter_policy(id, 4, {{"program", c.program}});
    ScriptSource src;
    auto* f = static_cast<DrguFilter*>(drgucreate(kh_, kh_->session_heap));
    ASSERT_NE(f, nullptr);
    drueclear(kh_);
    EXPECT_EQ(f->bind(f, id, &src, pref_of(id), 1), 1);
    EXPECT_EQ(stack(), c.stack) << stack_text();
    if (!c.text.empty()) {
      EXPECT_NE(support::error_text(kh_, 1).find(c.text), std::string::npos);
    }
    EXPECT_TRUE(temp_files().empty());
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    EXPECT_EQ(f->next(f, &op, key), 1);  // a failed bind leaves nothing to run
    EXPECT_EQ(src.nexts, 0);
    EXPECT_EQ(f->free(f), 0);
  }
}

TEST_F(UserFilterTest, ProgramOutputIsTheText) {
  // Doubles every character, so positions in the output differ from the input's.
  program("double", "sed 's/./&&/g' \"$1\" > \"$2\"");
  ScriptSource src;
  src.docs = {{"abc"}, {"xy"}};
  int rc = 0;
  DrguFilter* f = bound("double", &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  ASSERT_EQ(f->next(f, &op, key), 0) << stack_text();
  EXPECT_EQ(read_all(f, 4), "aabbcc");
  const std::int32_t off[] = {3}, len[] = {2}, str[] = {0};
  Collect w;
  ASSERT_EQ(f->mark(f, off, len, str, 1, nullptr, nullptr, &w.head), 0);
  EXPECT_EQ(w.out, "aa<<<bb>>>cc");
  std::int32_t pos = -1;
  ASSERT_EQ(f->tell(f, &pos), 0);
  EXPECT_EQ(pos, 6);
  ASSERT_EQ(f->seek(f, 2, 0), 0);
  EXPECT_EQ(read_all(f), "bbcc");
  // Null key: the current document converted again, the source not advanced.
  ASSERT_EQ(f->next(f, nullptr, nullptr), 0) << stack_text();
  EXPECT_EQ(read_all(f), "aabbcc");
  ASSERT_EQ(f->next(f, &op, key), 0);
  EXPECT_EQ(read_all(f), "xxyy");
  EXPECT_EQ(f->close(f, 1), 0);
  EXPECT_EQ(f->next(f, &op, key), 2);
  EXPECT_EQ(src.nexts, 3);
  drueclear(kh_);
  EXPECT_EQ(f->html(f, &w.head), 1);
  EXPECT_EQ(stack(), std::vector<int>{11210});
  EXPECT_TRUE(temp_files().empty());
  f->free(f);
}

TEST_F(UserFilterTest, NextOutcomes) {
  struct Case {
    const char* what;
    std::string body;        // the program's script
    const char* text_in;     // the document
    std::int32_t op;         // and its operation
    int next;                // what next answers
    std::vector<int> stack;  // the error stack after next
    std::string text;        // the text read after a next that answered 0
    int first_read;          // what the first read answers
  };
  const std::vector<Case> cases = {
      {"exit 3", "cat \"$1\" > \"$2\"; exit 3", "some text", kDrsxOpInsert, 1, {11207}, "", 0},
      {"empty output", ": > \"$2\"", "some text", kDrsxOpInsert, 0, {}, "", 2},
      {"empty document", "cat \"$1\" > \"$2\"", "", kDrsxOpInsert, 0, {}, "", 2},
      {"deletion not converted", "echo ran > \"$VELMOR_HOME/ran\"", "x", kDrsxOpDelete, 0, {}, "", 1},
      {"killed by a signal", "kill -9 $$", "x", kDrsxOpInsert, 1, {11207}, "", 0},
      {"says why it fails", "echo 'cannot read it' >&2; exit 2", "x", kDrsxOpInsert, 1, {11131, 11207}, "", 0},
      {"warns and converts", "echo 'odd input' >&2; cat \"$1\" > \"$2\"", "x y", kDrsxOpInsert, 0, {}, "x y", 0},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    const std::string name = "p" + std::to_string(id);
    program(name, c.body);
    filter_policy(id, 4, {{"program", name}});
    ScriptSource src;
    src.docs = {Doc{c.text_in, c.op}};
    auto* f = static_cast<DrguFilter*>(drgucreate(kh_, kh_->session_heap));
    ASSERT_EQ(f->bind(f, id, &src, pref_of(id), 1), 0) << stack_text();
    drueclear(kh_);
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    EXPECT_EQ(f->next(f, &op, key), c.next);
    EXPECT_EQ(stack(), c.stack) << stack_text();
    if (c.next == 0) {
      int last = 0;
      EXPECT_EQ(read_all(f, 2000, &last), c.text);
      char b[8];
      std::int32_t n = 0;
      ASSERT_EQ(f->seek(f, 0, 0), c.first_read == 1 ? 1 : 0);
      EXPECT_EQ(f->read(f, b, sizeof b, &n), c.first_read);
    }
    EXPECT_TRUE(temp_files().empty()) << "temporary files left";
    EXPECT_FALSE(std::ifstream(home_.file("ran")).good()) << "the program ran for a deletion";
    f->free(f);
  }
  // The status travels with 11207.
  program("three", "exit 3");
  filter_policy(50, 4, {{"program", "three"}});
  ScriptSource src;
  src.docs = {{"a"}};
  auto* f = static_cast<DrguFilter*>(drgucreate(kh_, kh_->session_heap));
  ASSERT_EQ(f->bind(f, 50, &src, pref_of(50), 1), 0);
  drueclear(kh_);
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  ASSERT_EQ(f->next(f, &op, key), 1);
  EXPECT_NE(support::error_text(kh_, 1).find('3'), std::string::npos) << stack_text();
  f->free(f);
}

// A program that hangs or loops on one document is stopped at the limit:
// that document fails saying so, and the next is converted.
TEST_F(UserFilterTest, LimitsStopTheProgramAndTheNextDocumentConverts) {
  support::ScopedEnv limit("ZYN_CONVERT_SECONDS");
  limit.set("1");
  program("stuck",
          "case \"$(cat \"$1\")\" in\n"
          "  sleep) echo 'waiting for ever' >&2; exec sleep 1000 ;;\n"
          "  spin) while :; do :; done ;;\n"
          "esac\n"
          "cat \"$1\" > \"$2\"");
  ScriptSource src;
  src.docs = {{"sleep"}, {"first good"}, {"spin"}, {"second good"}};
  int rc = 0;
  DrguFilter* f = bound("stuck", &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  const std::string stopped = "DRG-11130: program stuck was stopped at its limit of 1 seconds (ZYN_CONVERT_SECONDS)";
  struct Step {
    int next;
    std::vector<std::string> stack;  // the error stack's texts after next
    std::string text;                // the text read after a next that answered 0
  };
  const std::vector<Step> steps = {
      {1, {"DRG-11131: stuck said: waiting for ever", stopped}, ""},
      {0, {}, "first good"},
      {1, {stopped}, ""},
      {0, {}, "second good"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(src.cur + 2);
    drueclear(kh_);
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    ASSERT_EQ(f->next(f, &op, key), s.next) << stack_text();
    std::vector<std::string> texts;
    for (int i = 1; i <= druecount(kh_); ++i) texts.push_back(support::error_text(kh_, i));
    EXPECT_EQ(texts, s.stack);
    if (s.next == 0) {
      EXPECT_EQ(read_all(f), s.text);
    }
    EXPECT_TRUE(temp_files().empty()) << "temporary files left";
  }
  f->free(f);
}

TEST_F(UserFilterTest, FileNamesReachTheProgramLiterally) {
  // A temporary folder whose name a shell would split and expand.
  const std::string odd = tmp_.file("t m;$(x)");
  ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
  tmp_env_.set(odd);
  program("names", "printf '%s\\n%s\\n' \"$1\" \"$2\" > \"$2\"; test -f \"$1\"");
  ScriptSource src;
  src.docs = {{"text"}};
  int rc = 0;
  DrguFilter* f = bound("names", &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  ASSERT_EQ(f->next(f, &op, key), 0) << stack_text();
  const std::string got = read_all(f);
  const std::size_t nl = got.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(got.substr(0, odd.size() + 6), odd + "/drbin");
  EXPECT_EQ(got.substr(nl + 1, odd.size() + 6), odd + "/drbou");
  EXPECT_FALSE(std::ifstream(tmp_.file("x")).good());
  f->free(f);
}

TEST_F(UserFilterTest, MadeByTheFactory) {
  program("prog", "cat \"$1\" > \"$2\"");
  filter_policy(1, 4, {{"program", "prog"}});
  DrdPolicy* pol = drdcpolicy(kh_, 1);
  ASSERT_NE(pol, nullptr) << stack_text();
  ASSERT_EQ(drdobjget(kh_, kh_->session_heap, pol, kDrdClassFilter), 0) << stack_text();
  auto* f = static_cast<DrguFilter*>(pol->comp[kDrdClassFilter - 1].object);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->next, drgunext);
  EXPECT_EQ(std::string(f->path), home_.file("bin/prog"));
}

}  // namespace
