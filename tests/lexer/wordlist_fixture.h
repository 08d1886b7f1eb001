// The fixture of the word-list tests: the dictionary of LexerTest, the
// fixture lexicons as ZYN73, and stand-ins for the components a word list
// is made with (a datastore and an engine whose slots all answer 0) in the
// factory; the word list's own rows are the real ones (drcregister).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/drdobj.h"
#include "lexer/words/drwa.h"
#include "support/env.h"
#include "support/lexer_fixture.h"

namespace lexertest {

// A component with `N` slots that all answer 0: the datastore (destroy in
// slot 9) and the engine (bind in slot 0, destroy in slot 19).
template <int N>
struct Stub {
  DrdTemplate head;
  void* slots[N];
};
inline int ok_any() { return 0; }
inline Stub<10> g_datastore;
inline Stub<20> g_engine;
inline void* make_datastore(KernelHandle*, plat::Heap*, std::int32_t, std::int32_t) { return &g_datastore; }
inline void* make_engine(KernelHandle*, plat::Heap*) { return &g_engine; }

class WordListFixture : public LexerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LexerTest::SetUp());
    zyn73_.set(DOVRANE_TEST_ZYN73);
    g_datastore.head = DrdTemplate{kDrdClassDatastore, 1, nullptr};
    g_engine.head = DrdTemplate{kDrdClassEngine, 1, "Base engine"};
    for (void*& s : g_datastore.slots) s = reinterpret_cast<void*>(&ok_any);
    for (void*& s : g_engine.slots) s = reinterpret_cast<void*>(&ok_any);
    for (std::uint32_t row : {0u, 1u}) {
      ASSERT_EQ(drdobjreg(kDrdClassDatastore, row, DrdMakeDatastore{make_datastore}), 0);
      ASSERT_EQ(drdobjreg(kDrdClassEngine, row, DrdMake{make_engine}), 0);
    }
  }
  void TearDown() override {
    drwafuzzyreg(nullptr);
    LexerTest::TearDown();
  }

  support::ScopedEnv zyn73_{"ZYN73"};  // the fixture lexicons' folder while the test runs
};

}  // namespace lexertest
