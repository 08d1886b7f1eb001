// Test fixture of the lexer tests, and of the indexing loop's and the query
// pipeline's tests that run the real lexer: the database and kernel handle
// of the dictionary tests (a real dictionary cache logged on as SCOTT, ZYNSYS
// writing the dictionary rows), the factory rows of src/lexer registered,
// and a small filter of our own, registered as class 3 row 1, that hands
// out documents held in memory in reads of a chosen size.  Preferences and
// policies are dictionary rows; components come from drdobjget, as a
// server makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "lexer/drla.h"
#include "lexer/drlfilter.h"
#include "lexer/drwsa.h"
#include "platform/nls/lang.h"
#include "support/drd_fixture.h"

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

// The head of a filter stand-in: its class and version, and bind and free
// that do nothing; the stand-in sets count, next and read.
inline DrlFilter filter_head() {
  DrlFilter head{};
  head.head = DrdTemplate{kDrdClassFilter, 1, nullptr};
  head.bind = [](void*, std::int32_t, void*, std::int32_t, int) { return 0; };
  head.free = [](void*) { return 0; };
  return head;
}

// A filter over documents held in memory.  Each read hands out at most
// `chunk` bytes.
struct TestFilter {
  DrlFilter head;                  // what the factory and the lexer see
  std::vector<std::string> keys;   // text key of each document
  std::vector<std::string> texts;  // text of each document
  std::size_t current = 0;         // document being read (after next)
  std::size_t started = 0;         // documents handed out by next
  std::size_t read_pos = 0;        // read position in the current text
  std::int32_t chunk = 8192;       // most bytes a read hands out
  int fail_read_at = -1;           // read number that fails (-1: none)
  int reads = 0;                   // reads so far
  bool fail_next = false;          // next fails

  TestFilter() {
    head = lexertest::filter_head();
    head.count = [](void* f, std::int32_t* n) {
      *n = static_cast<std::int32_t>(self(f)->texts.size());
      return 0;
    };
    head.next = [](void* f, std::int32_t* opcode, char* key) {
      TestFilter* tf = self(f);
      if (tf->fail_next) return 1;
      if (tf->started >= tf->texts.size()) return 2;
      tf->current = tf->started++;
      tf->read_pos = 0;
      *opcode = 1;
      std::strcpy(key, tf->keys[tf->current].c_str());
      return 0;
    };
    head.read = [](void* f, char* buf, std::int32_t size, std::int32_t* count) {
      TestFilter* tf = self(f);
      if (tf->reads++ == tf->fail_read_at) return 1;
      const std::string& t = tf->texts[tf->current];
      std::size_t n = std::min<std::size_t>(
          {static_cast<std::size_t>(size), static_cast<std::size_t>(tf->chunk), t.size() - tf->read_pos});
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
  static TestFilter* self(void* f) { return static_cast<TestFilter*>(f); }
};

// The filter the factory's class-3 row hands out next.
inline TestFilter* g_next_filter = nullptr;

inline void* make_test_filter(KernelHandle*, plat::Heap*) { return g_next_filter; }

// One attribute of a preference: its name in the dictionary and its value
// as stored (null: no value).
struct Attr {
  const char* name;
  const char* value;
};

// The fixture: dictionary rows written as ZYNSYS, components made by the
// factory.
class LexerTest : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    kh_->lang = langdefault();
    ASSERT_EQ(drcregister(), 0);
    ASSERT_EQ(drdobjreg(kDrdClassFilter, 1, DrdMake{make_test_filter}), 0);
  }
  void TearDown() override {
    for (void* lx : direct_) drlafree(lx);
    drdobjclear();
    DrdTest::TearDown();  // the cache releases what the factory made
  }

  // A new filter, owned by the fixture.
  TestFilter* filter() { return &filters_.emplace_back(); }

  // SQL text literal of `s`.
  static std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
  }

  // A new preference of class `cls` (object 1) with `attrs`, in order;
  // its id.
  std::int32_t pref(std::uint32_t cls, const std::vector<Attr>& attrs) {
    const std::int32_t id = next_id_++;
    std::vector<std::string> sql{"insert into dr$preference values (" + std::to_string(id) + ", 'PREF" +
                                 std::to_string(id) + "', 'SCOTT', 1, " + std::to_string(cls) + ")"};
    int seq = 0;
    for (const Attr& a : attrs)
      sql.push_back("insert into dr$preference_attribute values (" + std::to_string(id) + ", " + quoted(a.name) + ", " +
                    (a.value ? quoted(a.value) : std::string("NULL")) + ", " + std::to_string(++seq) + ")");
    dictionary(sql);
    return id;
  }

  // A stop-list preference holding `words`.
  std::int32_t stop_pref(const std::vector<std::string>& words) {
    std::vector<Attr> attrs;
    for (const std::string& w : words) attrs.push_back({"stop_word", w.c_str()});
    return pref(kDrdClassStopList, attrs);
  }

  // A new policy naming lexer preference `lexer` and stop-list preference
  // `stop` (0: the class's default), loaded into the cache.
  DrdPolicy* policy(std::int32_t lexer, std::int32_t stop = 0) {
    const std::int32_t id = next_id_++;
    const std::string pid = std::to_string(id);
    std::vector<std::string> sql{
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
        "values (" +
        pid + ", 'POL" + pid + "', 'SCOTT', 'DOCS', 'BODY', 'ID')"};
    if (lexer) sql.push_back("insert into dr$policy_preference values (" + pid + ", 3, " + std::to_string(lexer) + ")");
    if (stop) sql.push_back("insert into dr$policy_preference values (" + pid + ", 5, " + std::to_string(stop) + ")");
    dictionary(sql);
    DrdPolicy* p = drdcpolicy(kh_, id);
    EXPECT_NE(p, nullptr) << stack_text();
    return p;
  }

  // The policy's lexer made by the factory, after its filter `f`; null when
  // the factory fails.
  DrlLexer* lexer_of(DrdPolicy* p, TestFilter* f) {
    g_next_filter = f;
    if (drdobjget(kh_, kh_->session_heap, p, kDrdClassFilter) != 0) return nullptr;
    if (drdobjget(kh_, kh_->session_heap, p, kDrdClassLexer) != 0) return nullptr;
    return static_cast<DrlLexer*>(p->comp[kDrdClassLexer - 1].object);
  }

  // A lexer of a new policy whose lexer preference holds `attrs`.
  DrlLexer* make(const std::vector<Attr>& attrs, TestFilter* f) {
    return lexer_of(policy(pref(kDrdClassLexer, attrs)), f);
  }

  // The policy's stop list made by the factory (its lexer must exist).
  DrwsaStopList* stoplist_of(DrdPolicy* p) {
    if (drdobjget(kh_, kh_->session_heap, p, kDrdClassStopList) != 0) return nullptr;
    return static_cast<DrwsaStopList*>(p->comp[kDrdClassStopList - 1].object);
  }

  // A basic lexer made and bound directly, outside the factory.
  DrlLexer* direct(std::int32_t policy_id, TestFilter* f, std::int32_t pref_id) {
    void* lx = drlacreate(kh_, kh_->session_heap);
    if (!lx) return nullptr;
    direct_.push_back(lx);
    if (drlabind(lx, policy_id, f ? &f->head : nullptr, pref_id) != 0) return nullptr;
    return static_cast<DrlLexer*>(lx);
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
    std::vector<int> s = stack();
    return s.empty() ? 0 : s.back();
  }

  std::int32_t next_id_ = 100;      // next preference or policy id
  std::deque<TestFilter> filters_;  // filters handed to lexers
  std::vector<void*> direct_;       // lexers made outside the factory
};

}  // namespace lexertest
