// Test fixture of the lexer tests: a kernel handle, preferences the
// components read their attributes from, and a small filter of our own
// that hands out documents held in memory, in reads of a chosen size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "lexer/drla.h"
#include "lexer/drlfilter.h"
#include "lexer/drlpref.h"
#include "platform/nls/lang.h"

namespace lexertest {

// One token as the tests compare them.
struct Tok {
  int type;          // token type
  std::string text;  // its text ("" without text)
  int offset;        // offset (0 without text)
  int span;          // span (only compared for words and numbers)

  bool operator==(const Tok& o) const {
    bool spans = type == kDrlTypeWord || type == kDrlTypeNumber || type == kDrlTypeMixed;
    return type == o.type && text == o.text && offset == o.offset && (!spans || span == o.span);
  }
};

inline std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.type << ", \"" << t.text << "\", " << t.offset << ", " << t.span << "}";
}

// A word, number or mixed token.
inline Tok word(const std::string& text, int offset, int span = -1) {
  return Tok{kDrlTypeWord, text, offset, span < 0 ? static_cast<int>(text.size()) : span};
}
inline Tok number(const std::string& text, int offset) {
  return Tok{kDrlTypeNumber, text, offset, static_cast<int>(text.size())};
}
inline Tok mixed(const std::string& text, int offset) {
  return Tok{kDrlTypeMixed, text, offset, static_cast<int>(text.size())};
}
inline const Tok kSentence{kDrlTypeSentence, "", 0, 0};
inline const Tok kParagraph{kDrlTypeParagraph, "", 0, 0};
inline const Tok kEnd{kDrlTypeEnd, "", 0, 0};

inline Tok tok_of(const DrlToken& t) {
  return Tok{t.type, t.text ? std::string(t.text, t.length) : std::string(), t.offset, t.span};
}

// A filter over documents held in memory.  Each read hands out at most
// `chunk` bytes.
struct TestFilter {
  DrlFilter head;                     // what the lexer sees
  std::vector<std::string> keys;      // text key of each document
  std::vector<std::string> texts;     // text of each document
  std::size_t current = 0;            // document being read (after next)
  std::size_t started = 0;            // documents handed out by next
  std::size_t read_pos = 0;           // read position in the current text
  std::int32_t chunk = 8192;          // most bytes a read hands out
  int fail_read_at = -1;              // read number that fails (-1: none)
  int reads = 0;                      // reads so far
  bool fail_next = false;             // next fails

  TestFilter() {
    head = DrlFilter{};
    head.cls = 3;
    head.obj = 1;
    head.count = [](DrlFilter* f, std::int32_t* n) {
      *n = static_cast<std::int32_t>(self(f)->texts.size());
      return 0;
    };
    head.next = [](DrlFilter* f, std::int32_t* opcode, char* key) {
      TestFilter* tf = self(f);
      if (tf->fail_next) return 1;
      if (tf->started >= tf->texts.size()) return 2;
      tf->current = tf->started++;
      tf->read_pos = 0;
      *opcode = 1;
      std::strcpy(key, tf->keys[tf->current].c_str());
      return 0;
    };
    head.read = [](DrlFilter* f, char* buf, std::int32_t size, std::int32_t* count) {
      TestFilter* tf = self(f);
      if (tf->reads++ == tf->fail_read_at) return 1;
      const std::string& t = tf->texts[tf->current];
      std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(size),
                                             static_cast<std::size_t>(tf->chunk),
                                             t.size() - tf->read_pos});
      *count = static_cast<std::int32_t>(n);
      if (n == 0) return 2;
      std::memcpy(buf, t.data() + tf->read_pos, n);
      tf->read_pos += n;
      return 0;
    };
  }
  TestFilter(const TestFilter&) = delete;

  void add(const std::string& key, const std::string& text) {
    keys.push_back(key);
    texts.push_back(text);
  }
  DrlFilter* filter() { return &head; }
  static TestFilter* self(DrlFilter* f) { return reinterpret_cast<TestFilter*>(f); }
};

// Preferences by id, each a list of attributes.
class Prefs {
 public:
  Prefs() {
    source_ = DrlPrefSource{&Prefs::find, this};
    drlprefsource(&source_);
  }
  ~Prefs() { drlprefsource(nullptr); }
  Prefs(const Prefs&) = delete;

  // A text attribute of preference `pref`.
  void text(std::int32_t pref, std::int32_t code, const std::string& value) {
    texts_.push_back(value);
    attrs_[pref].push_back(DrlAttr{code, kDrlAttrText, texts_.back().c_str(), 0});
  }
  // A number attribute of preference `pref`.
  void number(std::int32_t pref, std::int32_t code, std::int32_t value) {
    attrs_[pref].push_back(DrlAttr{code, kDrlAttrNumber, "", value});
  }
  // A preference without attributes.
  void empty(std::int32_t pref) { attrs_[pref]; }

 private:
  static int find(void* ctx, std::int32_t pref, const DrlAttr** attrs, int* count) {
    auto* self = static_cast<Prefs*>(ctx);
    auto it = self->attrs_.find(pref);
    if (it == self->attrs_.end()) return 1;
    *attrs = it->second.data();
    *count = static_cast<int>(it->second.size());
    return 0;
  }

  DrlPrefSource source_;
  std::deque<std::string> texts_;  // stable storage of text values
  std::map<std::int32_t, std::vector<DrlAttr>> attrs_;
};

// A kernel handle for each test, and helpers over the basic lexer.
class LexerTest : public ::testing::Test {
 protected:
  // Every test starts in the default session language, whatever NLS_LANG says.
  void SetUp() override {
    ASSERT_EQ(dracncreate(&kh_), 0);
    kh_->lang = langdefault();
  }
  void TearDown() override {
    for (DrlLexer* lx : lexers_) lx->ops.destroy(lx);
    dracndestroy(&kh_);
  }

  // A basic lexer bound to policy `policy` with preference `pref`; null
  // when create or bind fails.
  DrlLexer* make(std::int32_t pref, DrlFilter* filter = nullptr, std::int32_t policy = 1) {
    DrlLexer* lx = drlacreate(kh_, kh_->session_heap);
    if (!lx) return nullptr;
    lexers_.push_back(lx);
    if (lx->ops.bind(lx, policy, filter, pref) != 0) return nullptr;
    return lx;
  }

  // Every token of the next document of the lexer (index mode), over as
  // many calls as it takes; at most `max` tokens a call.
  static std::vector<Tok> document(DrlLexer* lx, int max = 0) {
    std::int32_t op = 0;
    char* key = nullptr;
    EXPECT_EQ(lx->ops.start(lx, &op, &key), 0);
    return drain(lx, max);
  }

  // Every token up to and including the type-7 one.
  static std::vector<Tok> drain(DrlLexer* lx, int max = 0) {
    std::vector<Tok> out;
    for (int calls = 0; calls < 100000; ++calls) {
      DrlToken* toks = nullptr;
      int n = 0;
      int rc = lx->ops.tokens(lx, max, &toks, &n);
      EXPECT_NE(rc, 1);
      if (rc == 1) break;
      for (int i = 0; i < n; ++i) out.push_back(tok_of(toks[i]));
      if (rc == 2) {
        EXPECT_EQ(out.back().type, kDrlTypeEnd);
        break;
      }
    }
    return out;
  }

  // The tokens of query text `text`.
  static std::vector<Tok> query(DrlLexer* lx, const char* text, bool wildcard) {
    EXPECT_EQ(lx->ops.query(lx, text, wildcard ? 1 : 0), 0);
    return drain(lx);
  }

  // Number of the newest error-stack entry (0 when the stack is empty).
  int top_error() {
    int n = druecount(kh_);
    if (n == 0) return 0;
    int number = 0, kind = 0;
    druenum(kh_, n, &number, &kind);
    return number;
  }

  KernelHandle* kh_ = nullptr;
  Prefs prefs_;
  std::vector<DrlLexer*> lexers_;
};

}  // namespace lexertest
