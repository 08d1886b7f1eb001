// The component factory over policies loaded from a real dictionary, with
// stand-in components registered through the factory's seam: creation and
// binding in the policy's order, caching, the silent failures, the default
// members, the re-bind of the lexer, bind failures, the release; and the
// default object of class 15.
#include "kernel/drdobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/druca.h"
#include "kernel/drum.h"
#include "platform/core/heap.h"
#include "support/drd_fixture.h"

namespace {

using drdtest::DrdTest;

// What the stand-in components saw, in order.
std::vector<std::string> g_events;
// Classes whose slot-0 bind fails (pushing 100), and whose create fails.
std::uint32_t g_fail_bind = 0;
std::uint32_t g_fail_create = 0;
// Creation counter; each component remembers its number.
int g_serial = 0;

// A stand-in component: the template, its slots, what it was made with.
struct Fake {
  // The template comes first, so destroy and bind_policy can read a Fake through a DrdTemplate
  // pointer and find the class, the row and the name.
  DrdTemplate tmpl;     // class, object (the row that made it), name
  // Slot 0 holds the bind operation and destroy_slot picks the destroy entry; 20 entries reach
  // index 19, the engine's destroy slot.
  void (*slots[20])();  // operations
  // Set from g_serial in fake; id and the event strings print it as "#N".
  int serial;           // creation number
};

// The word list's stand-in: its template has the mode word.
struct FakeWordList {
  // The template leads here too, so destroy's DrdTemplate cast reads class 5; serial sits at a
  // different offset than in Fake, hence destroy's branch on the class.
  DrdWordListTemplate tmpl;  // class 5, the row, no name; mode
  // Only slot 7, the word list's destroy slot, is filled, by make_wordlist.
  void (*slots[8])();        // operations
  int serial;                // creation number
};

// Gives "#N" from a Fake's serial, or "#null"; the event strings use it to show which objects a
// bind or a make call was handed.
std::string id(const void* object) {
  if (object == nullptr) return "#null";
  return "#" + std::to_string(static_cast<const Fake*>(object)->serial);
}

int destroy(void* object) {
  const auto* t = static_cast<const DrdTemplate*>(object);
  // A word list's serial follows its longer template, so it is read through FakeWordList; every
  // other class is read as a Fake.
  const int serial =
      t->cls == kDrdClassWordList ? static_cast<FakeWordList*>(object)->serial : static_cast<Fake*>(object)->serial;
  g_events.push_back("destroy " + std::to_string(t->cls) + " #" + std::to_string(serial));
  // Destroy always answers 0, so a release sees no destroy failure.
  return 0;
}

KernelHandle* g_kh = nullptr;  // handle the stand-ins push errors on

// Answers 1 with error 100 pushed only for the class named by g_fail_bind; any other class binds
// with 0 and pushes nothing.
int bind_result(std::uint32_t cls) {
  if (g_fail_bind != cls) return 0;
  druepushint(g_kh, 0, 100, 2, "src\\dr\\test\\fake", 1, {plat::arg_int(static_cast<std::int32_t>(cls))});
  return 1;
}

// The filter's bind also gets the datastore and a direct flag; the first test expects "source #1
// pref 3 direct 1", the datastore being object #1.
int bind_filter(void* filter, std::int32_t policy, void* datastore, std::int32_t pref, int direct) {
  g_events.push_back("bind 3 " + id(filter) + " policy " + std::to_string(policy) + " source " + id(datastore) +
                     " pref " + std::to_string(pref) + " direct " + std::to_string(direct));
  return bind_result(kDrdClassFilter);
}

// The lexer is bound to the filter; a re-bind after a new filter arrives with pref 0.
int bind_lexer(void* lexer, std::int32_t policy, void* filter, std::int32_t pref) {
  g_events.push_back("bind 4 " + id(lexer) + " policy " + std::to_string(policy) + " filter " + id(filter) + " pref " +
                     std::to_string(pref));
  return bind_result(kDrdClassLexer);
}

// The engine is bound with the stop list, so a stop list must exist first; without it the engine
// is made but left uncached.
int bind_engine(void* engine, std::int32_t policy, std::int32_t pref, void* stoplist) {
  g_events.push_back("bind 7 " + id(engine) + " policy " + std::to_string(policy) + " pref " + std::to_string(pref) +
                     " stoplist " + id(stoplist));
  return bind_result(kDrdClassEngine);
}

// The generic bind form, fitted to class 8, reads the class from the object's own template.
int bind_policy(void* object, std::int32_t policy, std::int32_t pref) {
  const auto* t = static_cast<const DrdTemplate*>(object);
  g_events.push_back("bind " + std::to_string(t->cls) + " " + id(object) + " policy " + std::to_string(policy) +
                     " pref " + std::to_string(pref));
  return bind_result(t->cls);
}

// Destroy slot of each class (drdobj.h).
int destroy_slot(std::uint32_t cls) {
  switch (cls) {
    case kDrdClassDatastore: return 9;
    case kDrdClassFilter: return 10;
    case kDrdClassLexer: return 7;
    case kDrdClassStopList: return 0;
    case kDrdClassEngine: return 19;
    // The default of 7 covers classes not listed, among them the word list, whose make_wordlist
    // fills slot 7 itself.
    default: return 7;
  }
}

// A new stand-in of class `cls` made by row `row`, from `heap`.
Fake* fake(KernelHandle* kh, plat::Heap* heap, std::uint32_t cls, std::uint32_t row, const char* name) {
  // A failing create pushes 100 and answers null before g_serial moves, so a failed create uses up
  // no serial number.
  if (g_fail_create == cls) {
    druepushint(kh, 0, 100, 2, "src\\dr\\test\\fake", 2, {plat::arg_int(static_cast<std::int32_t>(cls))});
    return nullptr;
  }
  auto* f = static_cast<Fake*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(Fake), DRUM_HERE));
  // The row goes into obj, so tests can check which row made an object, such as row 1 making the
  // stop list of object 2.
  f->tmpl = {cls, row, name};
  // Pre-increment makes the first object #1, as the expected event lists assume.
  f->serial = ++g_serial;
  // Only the filter, the lexer, the engine and class 8 get a bind operation in slot 0.
  switch (cls) {
    case kDrdClassFilter: f->slots[0] = reinterpret_cast<void (*)()>(&bind_filter); break;
    case kDrdClassLexer: f->slots[0] = reinterpret_cast<void (*)()>(&bind_lexer); break;
    case kDrdClassEngine: f->slots[0] = reinterpret_cast<void (*)()>(&bind_engine); break;
    case kDrdClassLoaderEngine: f->slots[0] = reinterpret_cast<void (*)()>(&bind_policy); break;
    default: break;
  }
  f->slots[destroy_slot(cls)] = reinterpret_cast<void (*)()>(&destroy);
  // Recorded as "create class/row #serial"; the silent-failure test drops the serial to compare,
  // for example, "create 7/1".
  g_events.push_back("create " + std::to_string(cls) + "/" + std::to_string(row) + " #" + std::to_string(f->serial));
  return f;
}

// The datastore's create form also takes the policy and the preference, which it records.
void* make_datastore(KernelHandle* kh, plat::Heap* heap, std::int32_t policy, std::int32_t pref) {
  g_events.push_back("datastore policy " + std::to_string(policy) + " pref " + std::to_string(pref));
  return fake(kh, heap, kDrdClassDatastore, 1, nullptr);
}

// One instance per class and row gives each registration its own function pointer.
template <std::uint32_t Cls, std::uint32_t Row>
void* make_plain(KernelHandle* kh, plat::Heap* heap) {
  // Engine row 1 is named "Base engine" and engine rows 0 and 2 "NOOP ENGINE"; every other class
  // gets no name.
  const char* name = Cls != kDrdClassEngine ? nullptr : Row == 1 ? "Base engine" : "NOOP ENGINE";
  return fake(kh, heap, Cls, Row, name);
}

// The stop list is made with the lexer, so asking for it before the lexer fails silently.
void* make_stoplist(KernelHandle* kh, plat::Heap* heap, std::int32_t pref, void* lexer) {
  g_events.push_back("stoplist pref " + std::to_string(pref) + " lexer " + id(lexer));
  return fake(kh, heap, kDrdClassStopList, 1, nullptr);
}

void* make_wordlist(KernelHandle* kh, plat::Heap* heap, std::int32_t pref, DrdPolicy* policy) {
  auto* w = static_cast<FakeWordList*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(FakeWordList), DRUM_HERE));
  // Class 5, row 1, no name, mode word 0.
  w->tmpl = {{kDrdClassWordList, 1, nullptr}, 0};
  w->serial = ++g_serial;
  w->slots[7] = reinterpret_cast<void (*)()>(&destroy);
  // Records the policy's id, read from the DrdPolicy the factory passes.
  g_events.push_back("wordlist pref " + std::to_string(pref) + " policy " + std::to_string(policy->id) + " #" +
                     std::to_string(w->serial));
  return w;
}

class DrdobjTest : public DrdTest {
 protected:
  // The globals are file-wide, so each test resets the events, the failure switches and the serial
  // counter.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    g_kh = kh_;
    g_events.clear();
    g_fail_bind = 0;
    g_fail_create = 0;
    g_serial = 0;
    const struct {
      std::uint32_t cls;  // class
      std::uint32_t row;  // row
      DrdMake make;       // create function
    } plain[] = {
        {kDrdClassFilter, 1, make_plain<kDrdClassFilter, 1>}, {kDrdClassLexer, 1, make_plain<kDrdClassLexer, 1>},
        {kDrdClassEngine, 0, make_plain<kDrdClassEngine, 0>}, {kDrdClassEngine, 1, make_plain<kDrdClassEngine, 1>},
        {kDrdClassEngine, 2, make_plain<kDrdClassEngine, 2>},
    };
    // drdobjreg answers 0 when it accepts a row; the registration test shows 1 for a refusal.
    for (const auto& p : plain) ASSERT_EQ(drdobjreg(p.cls, p.row, p.make), 0);
    // The datastore, the stop list and the word list register their own create forms, apart from
    // the plain (kh, heap) ones above.
    ASSERT_EQ(drdobjreg(kDrdClassDatastore, 1, make_datastore), 0);
    ASSERT_EQ(drdobjreg(kDrdClassStopList, 1, make_stoplist), 0);
    ASSERT_EQ(drdobjreg(kDrdClassWordList, 1, make_wordlist), 0);
    // Policy 1 takes the default preferences; policy 2 a NOOP engine (row
    // 0) and a stop list of object 2; policy 3 a lexer of no such row.
    dictionary({
        "insert into dr$preference values (21, 'NOOP', 'APP', 0, 7)",
        "insert into dr$preference values (22, 'STOP2', 'APP', 2, 6)",
        "insert into dr$preference values (23, 'LEX9', 'APP', 9, 4)",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
        "values (1, 'P1', 'SCOTT', 'DOCS', 'BODY', 'ID')",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
        "values (2, 'P2', 'SCOTT', 'DOCS', 'TITLE', 'ID')",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
        "values (3, 'P3', 'SCOTT', 'DOCS', 'NOTE', 'ID')",
        "insert into dr$policy_preference values (2, 6, 21)",
        "insert into dr$policy_preference values (2, 5, 22)",
        "insert into dr$policy_preference values (3, 3, 23)",
    });
    // Policies with ids 1 to 3 land in policy_[0] to policy_[2]; a null answer prints the error
    // stack.
    for (int i = 0; i < 3; ++i) {
      policy_[i] = drdcpolicy(kh_, i + 1);
      ASSERT_NE(policy_[i], nullptr) << stack_text();
    }
  }
  void TearDown() override {
    drdobjclear();
    DrdTest::TearDown();
  }

  // drdobjget with the session heap, as every caller does.
  int get(DrdPolicy* p, std::uint32_t cls) { return drdobjget(kh_, kh_->session_heap, p, cls); }

  DrdPolicy* policy_[3] = {};  // policies 1, 2 and 3
};

TEST_F(DrdobjTest, ComponentsAreMadeBoundAndCachedInThePolicysOrder) {
  DrdPolicy* p = policy_[0];
  for (std::uint32_t cls :
       {kDrdClassDatastore, kDrdClassFilter, kDrdClassLexer, kDrdClassStopList, kDrdClassEngine, kDrdClassWordList})
    ASSERT_EQ(get(p, cls), 0) << cls << stack_text();
  // The order shows each bind getting the object made just before it: the filter gets datastore
  // #1, the lexer filter #2, the stop list lexer #3, the engine stop list #4. With no
  // policy_preference rows, each preference id equals its class number.
  EXPECT_EQ(g_events, (std::vector<std::string>{
                          "datastore policy 1 pref 1",
                          "create 1/1 #1",
                          "create 3/1 #2",
                          "bind 3 #2 policy 1 source #1 pref 3 direct 1",
                          "create 4/1 #3",
                          "bind 4 #3 policy 1 filter #2 pref 4",
                          "stoplist pref 6 lexer #3",
                          "create 6/1 #4",
                          "create 7/1 #5",
                          "bind 7 #5 policy 1 pref 7 stoplist #4",
                          "wordlist pref 5 policy 1 #6",
                      }));
  // comp is indexed by class minus one: comp[6] is the engine (class 7) and comp[4] the word list.
  EXPECT_STREQ(static_cast<DrdTemplate*>(p->comp[6].object)->name, "Base engine");
  void* wordlist = nullptr;
  // Preference 5 hands back the same word list that the policy caches.
  ASSERT_EQ(drdpgetobj(kh_, 5, &wordlist), 0);
  EXPECT_EQ(wordlist, p->comp[4].object);

  // A second call for each class makes nothing.
  g_events.clear();
  // Class 2 is skipped because it has no factory and would fail.
  for (std::uint32_t cls = 1; cls <= 7; ++cls) {
    if (cls != kDrdClassCompressor) {
      EXPECT_EQ(get(p, cls), 0) << cls;
    }
  }
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(druecount(kh_), 0);

  // Release: destroy slots in the fixed order; the preference forgets its
  // word list.
  EXPECT_EQ(drdobjrel(kh_, p), 0);
  // The release order is not class order: the word list (5) goes last, after the engine.
  EXPECT_EQ(g_events, (std::vector<std::string>{"destroy 1 #1", "destroy 3 #2", "destroy 4 #3", "destroy 6 #4",
                                                "destroy 7 #5", "destroy 5 #6"}));
  for (const DrdPair& pair : p->comp) EXPECT_EQ(pair.object, nullptr);
  ASSERT_EQ(drdpgetobj(kh_, 5, &wordlist), 0);
  EXPECT_EQ(wordlist, nullptr);
}

// Each failure must answer 1, push nothing onto the earlier entry and leave the pair empty.
TEST_F(DrdobjTest, SilentFailuresLeaveTheStackUnchanged) {
  struct Case {
    const char* what;                   // the failure
    int policy;                         // policy 1, 2 or 3
    std::vector<std::uint32_t> before;  // classes made first
    std::uint32_t cls;                  // class asked for
    std::int32_t pref;                  // preference id put in the pair first (0: as loaded)
    const char* made;                   // an object the call made and left uncached ("" none)
  };
  const Case cases[] = {
      {"preference not in the cache", 1, {}, kDrdClassDatastore, 999, ""},
      {"stop list before the lexer", 1, {1, 3}, kDrdClassStopList, 0, ""},
      {"engine before the stop list", 1, {1, 3, 4}, kDrdClassEngine, 0, "create 7/1"},
      {"class 2 has no factory", 1, {}, kDrdClassCompressor, 0, ""},
      {"class 8: no row registered", 1, {}, kDrdClassLoaderEngine, 0, ""},
      {"object number beyond the class's rows", 3, {1, 3}, kDrdClassLexer, 0, ""},
      {"class 11", 1, {}, 11, 0, ""},
      {"class 15 has no pair", 1, {}, kDrdClassDefault, 0, ""},
      {"class 0", 1, {}, 0, 0, ""},
      {"class 18", 1, {}, 18, 0, ""},
  };
  // Each case starts from released pairs; drdobjrel's answer is not checked.
  for (const Case& c : cases) {
    DrdPolicy* p = policy_[c.policy - 1];
    drdobjrel(kh_, p);
    for (std::uint32_t cls : c.before) ASSERT_EQ(get(p, cls), 0) << c.what << stack_text();
    // Only classes 1 to 10 have pairs; for 0, 11, 15 and 18 nothing is saved or changed.
    const std::int32_t saved = c.cls >= 1 && c.cls <= 10 ? p->comp[c.cls - 1].pref_id : 0;
    if (c.pref != 0) p->comp[c.cls - 1].pref_id = c.pref;
    drueclear(kh_);
    // A known entry is put on the stack first, so the check below sees that the failing call adds
    // nothing.
    druepush(kh_, 0, 10900, 3);  // an entry from before
    g_events.clear();
    EXPECT_EQ(get(p, c.cls), 1) << c.what;
    EXPECT_EQ(stack(), (std::vector<int>{10900})) << c.what;
    if (c.cls >= 1 && c.cls <= 10) {
      EXPECT_EQ(p->comp[c.cls - 1].object, nullptr) << c.what;
      // The loaded preference id is put back so later cases see the pairs as loaded.
      p->comp[c.cls - 1].pref_id = saved;
    }
    // The first event with its serial dropped: "create 7/1 #4" becomes "create 7/1".
    const std::string made = g_events.empty() ? "" : g_events.front().substr(0, g_events.front().rfind(' '));
    EXPECT_EQ(made, c.made) << c.what;
  }
}

TEST_F(DrdobjTest, ObjectNumberZeroTakesTheDefaultMember) {
  DrdPolicy* p = policy_[1];
  for (std::uint32_t cls : {kDrdClassDatastore, kDrdClassFilter, kDrdClassLexer, kDrdClassStopList, kDrdClassEngine})
    ASSERT_EQ(get(p, cls), 0) << cls << stack_text();
  const auto* engine = static_cast<const DrdTemplate*>(p->comp[6].object);
  // Preference 21 names object 0, which the engine's row 0 makes, named "NOOP ENGINE".
  EXPECT_EQ(engine->obj, 0u);
  EXPECT_STREQ(engine->name, "NOOP ENGINE");
  // The stop list of object 2 is made by row 1.
  EXPECT_EQ(static_cast<const DrdTemplate*>(p->comp[5].object)->obj, 1u);
  // The stop list is made with preference 22 and handed lexer #3.
  EXPECT_NE(std::find(g_events.begin(), g_events.end(), "stoplist pref 22 lexer #3"), g_events.end());
}

TEST_F(DrdobjTest, ANewFilterRebindsTheLexerWhateverTheRebindAnswers) {
  DrdPolicy* p = policy_[0];
  for (std::uint32_t cls : {kDrdClassDatastore, kDrdClassFilter, kDrdClassLexer}) ASSERT_EQ(get(p, cls), 0);
  for (bool rebind_fails : {false, true}) {
    // Only the filter pointer is cleared, so getting the filter makes a new one while the cached
    // lexer stays.
    p->comp[2].object = nullptr;  // the filter is gone; the lexer stays
    // On the second pass the lexer's re-bind fails, yet get still answers 0 and the lexer stays
    // cached.
    g_fail_bind = rebind_fails ? kDrdClassLexer : 0;
    g_events.clear();
    drueclear(kh_);
    ASSERT_EQ(get(p, kDrdClassFilter), 0) << stack_text();
    const std::string filter = id(p->comp[2].object);
    // The re-bind passes the new filter and pref 0; the new filter is #4 on the first pass and #5
    // on the second.
    EXPECT_EQ(g_events, (std::vector<std::string>{
                            "create 3/1 " + filter,
                            "bind 3 " + filter + " policy 1 source #1 pref 3 direct 1",
                            "bind 4 #3 policy 1 filter " + filter + " pref 0",
                        }));
    EXPECT_EQ(p->comp[3].object != nullptr, true);
  }
}

TEST_F(DrdobjTest, AFailedCreateOrBindCachesNothing) {
  DrdPolicy* p = policy_[0];
  ASSERT_EQ(get(p, kDrdClassDatastore), 0);
  for (const char* how : {"create", "bind"}) {
    (std::string(how) == "create" ? g_fail_create : g_fail_bind) = kDrdClassFilter;
    drueclear(kh_);
    EXPECT_EQ(get(p, kDrdClassFilter), 1) << how;
    EXPECT_EQ(stack(), (std::vector<int>{100})) << how;  // the component's own error
    EXPECT_EQ(p->comp[2].object, nullptr) << how;
    g_fail_create = 0;
    g_fail_bind = 0;
  }
  // The next call makes a fresh filter.
  const int made = g_serial;
  ASSERT_EQ(get(p, kDrdClassFilter), 0);
  EXPECT_EQ(static_cast<Fake*>(p->comp[2].object)->serial, made + 1);
}

TEST_F(DrdobjTest, RegistrationTakesOnlyTheClassesRowsAndForms) {
  // Refused because the datastore needs the (..., policy, pref) form, not the plain one.
  EXPECT_EQ(drdobjreg(kDrdClassDatastore, 1, make_plain<kDrdClassDatastore, 1>),
            1);                                                  // class 1 takes (..., policy, pref)
  EXPECT_EQ(drdobjreg(kDrdClassWordList, 2, make_wordlist), 1);  // rows 0 and 1 only
  EXPECT_EQ(drdobjreg(kDrdClassCompressor, 0, make_plain<kDrdClassCompressor, 0>), 1);  // no table
  EXPECT_EQ(drdobjreg(kDrdClassDefault, 0, make_plain<kDrdClassDefault, 0>), 1);
  // Lexer row 5 is accepted but row 6 is not; policy 3's object 9 is beyond both.
  EXPECT_EQ(drdobjreg(kDrdClassLexer, 5, make_plain<kDrdClassLexer, 5>), 0);
  EXPECT_EQ(drdobjreg(kDrdClassLexer, 6, make_plain<kDrdClassLexer, 6>), 1);
  // A null create function is accepted and empties the row.
  EXPECT_EQ(drdobjreg(kDrdClassLexer, 5, DrdMake{nullptr}), 0);  // emptied again
}

TEST_F(DrdobjTest, DefaultObject) {
  auto* obj = static_cast<DrucaObject*>(drucacreate(kh_, kh_->session_heap, 77));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->tmpl.cls, 15u);
  EXPECT_EQ(obj->tmpl.obj, 1u);
  EXPECT_EQ(obj->tmpl.name, nullptr);
  // Slot 1 of class 15 takes no arguments and answers 0.
  EXPECT_EQ(drdslot<DrucaNop>(obj, kDrdClassDefault, 1)(), 0);
  auto fill = drdslot<DrucaFill>(obj, kDrdClassDefault, 2);
  struct Case {
    std::int32_t count;               // elements to set
    std::vector<std::int32_t> after;  // the array afterwards
  };
  // Counts of 0 and -1 leave the array unchanged; counts of 3 and 4 set that many leading elements
  // to 1.
  const Case cases[] = {{0, {7, 7, 7, 7}}, {-1, {7, 7, 7, 7}}, {3, {1, 1, 1, 7}}, {4, {1, 1, 1, 1}}};
  for (const Case& c : cases) {
    std::vector<std::int32_t> array{7, 7, 7, 7};
    EXPECT_EQ(fill(obj, c.count, 0, array.data()), 0);
    EXPECT_EQ(array, c.after) << c.count;
  }
  // Slot 0 frees the object and answers 0, and nothing is pushed over the whole test.
  EXPECT_EQ(drdslot<DrucaFree>(obj, kDrdClassDefault, 0)(obj), 0);
  EXPECT_EQ(druecount(kh_), 0);
}

// The creators' one allocation: the handle and the heap stored, the rest
// zero-filled for `fill`; out of memory answers null with 10900 pushed and
// never calls `fill`.
TEST_F(DrdobjTest, CreatorsShareOneAllocation) {
  // The layout puts the handle and the heap after the template and slot 0, where the comment above
  // says drdobjnew stores them; fields must arrive zeroed.
  struct Component {
    DrdTemplate tmpl;
    int (*slot0)();
    KernelHandle* kh;
    plat::Heap* heap;
    std::int32_t fields[4];
  };
  int fills = 0;
  // The lambda checks that it sees zeroed memory, then sets the class, showing that fill runs once
  // on the new object.
  auto fill = [&fills](Component& c) {
    ++fills;
    EXPECT_EQ(c.tmpl.cls, 0u);
    EXPECT_EQ(c.slot0, nullptr);
    for (std::int32_t f : c.fields) EXPECT_EQ(f, 0);
    c.tmpl = DrdTemplate{kDrdClassLexer, 1, nullptr};
  };
  Component* c = drdobjnew<Component>(kh_, kh_->session_heap, fill);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(c->kh, kh_);
  EXPECT_EQ(c->heap, kh_->session_heap);
  EXPECT_EQ(c->tmpl.cls, kDrdClassLexer);
  // drumfree takes the address of the pointer.
  EXPECT_EQ(drumfree(kh_, kh_->heaps, kh_->session_heap, &c), 0);

  // fail_after(0) makes the next allocation fail, so drdobjnew must answer null and leave fills at
  // 1.
  plat::HeapManager::fail_after(0);
  c = drdobjnew<Component>(kh_, kh_->session_heap, fill);
  plat::HeapManager::fail_never();
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(fills, 1);
  EXPECT_TRUE(druefind(kh_, 10900));
}

}  // namespace
