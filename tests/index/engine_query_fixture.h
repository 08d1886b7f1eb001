// Fixture of the engine's query tests: policy 42 of SCOTT with the real
// Base engine and the parts this library carries (doc id manager, indexer,
// stored query manager), its tables made by begin index, text keys
// "k0001" .. mapped to ids 1 .., a scripted evaluation tree in the engine's
// seam and a recording result handler.
//
// The scripted tree hands out the hits in hits() (ascending ids) from the
// target on, then (0, 0), exactly as the real tree's hit run does: a
// callback answer of 2 stops it quietly, 1 fails it.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "index/dre.h"
#include "index/dreb.h"
#include "index/drebd.h"
#include "index/drebeval.h"
#include "index_fixture.h"

namespace enginequerytest {

// ---- the scripted evaluation ----

struct Script {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> hits;  // (id, score), ascending ids
  std::vector<std::uint32_t> targets;                        // the target of each run
  int delivered = 0;                                         // hits handed out by the last run
  int trees = 0;                                             // trees built and not freed
};

inline Script& script() {
  static Script s;
  return s;
}

inline int fake_create(KernelHandle*, plat::Heap*, void*, const DrebyIndex*, int, DryDocIndex*, DryTree** tree) {
  // The tree is opaque to the engine: any address stands for one.
  static char t;
  *tree = reinterpret_cast<DryTree*>(&t);
  ++script().trees;
  return 0;
}
inline int fake_hits(DryTree*, std::uint32_t from, DryHitFn fn, void* user) {
  Script& s = script();
  s.targets.push_back(from);
  s.delivered = 0;
  for (const auto& [id, score] : s.hits) {
    if (id < from) continue;
    ++s.delivered;
    const int rc = fn(user, id, score);
    if (rc == 2) return 0;
    if (rc != 0) return 1;
  }
  return fn(user, 0, 0) == 1 ? 1 : 0;
}
inline int fake_free(DryTree*) {
  --script().trees;
  return 0;
}
inline const DrebEval kScripted{fake_create, fake_hits, nullptr, fake_free};

// ---- the recording result handler ----

struct Handler {
  DrrHead head;
  std::vector<std::string> calls;  // "keys k0003/90 k0004/80", "ids 3/90 4/80", "finish"
  int size = 1000;                 // what slot 6 answers
  int answer_at = -1;              // the add call (from 0) that answers `answer`
  int answer = 0;
  int adds = 0;
};

inline Handler* hnd(void* h) { return static_cast<Handler*>(h); }
inline int add_answer(Handler* h) { return h->adds++ == h->answer_at ? h->answer : 0; }
inline int h_bind(void*, void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
inline int h_keys(void* h, std::int32_t n, const char* const* keys, const std::uint8_t* scores) {
  std::string line = "keys";
  for (std::int32_t i = 0; i < n; ++i) line += " " + std::string(keys[i]) + "/" + std::to_string(scores[i]);
  hnd(h)->calls.push_back(line);
  return add_answer(hnd(h));
}
inline int h_finish(void* h) {
  hnd(h)->calls.push_back("finish");
  return 0;
}
inline int h_close(void*, std::int32_t) { return 0; }
inline int h_destroy(void*) { return 0; }
inline int h_ids(void* h, std::int32_t n, const std::uint32_t* ids, const std::uint8_t* scores) {
  std::string line = "ids";
  for (std::int32_t i = 0; i < n; ++i) line += " " + std::to_string(ids[i]) + "/" + std::to_string(scores[i]);
  hnd(h)->calls.push_back(line);
  return add_answer(hnd(h));
}
inline int h_batch(void* h) { return hnd(h)->size; }

inline Handler handler() {
  Handler h;
  h.head =
      DrrHead{DrdTemplate{kDrrClass, 1, nullptr}, DrrOps{h_bind, h_keys, h_finish, h_close, h_destroy, h_ids, h_batch}};
  return h;
}

// Key "k%04d" of id i.
inline std::string key(std::uint32_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "k%04u", i);
  return buf;
}

// ---- the fixture ----

class EngineQueryTest : public indextest::IndexTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(IndexTest::SetUp());
    // The engine makes its own doc id manager and tables.
    ASSERT_EQ(dm_->ddl(dm_, 2), 0) << stack_text();
    dm_->free(dm_);
    dm_ = nullptr;
    script() = Script{};
    // The kernel's session writes the stored queries (a server process
    // connects as an administrator, which needs no grant).
    dictionary({"grant insert, update, delete on DR$SQE to scott"});
    drebeval(&kScripted);
    e_ = static_cast<DrebEngine*>(drebcreate(kh_, kh_->session_heap));
    ASSERT_NE(e_, nullptr) << stack_text();
    ASSERT_EQ(e_->engine.ops.bind(e_, indextest::kPolicy, kDrdClassEngine, nullptr), 0) << stack_text();
    ASSERT_EQ(e_->engine.ops.begin(e_, 1, 1, 'C'), 0) << stack_text();
    std::snprintf(kh_->session_id, sizeof kh_->session_id, "%u", vcisessionid(kh_->connection));
  }
  void TearDown() override {
    if (e_ != nullptr) e_->engine.ops.destroy(e_);
    drebeval(nullptr);
    IndexTest::TearDown();
  }

  // Reserves ids 1 .. n in the engine's pool and maps keys k0001 .. to them.
  void documents(std::uint32_t n) {
    DrebdManager* dm = e_->docids;
    std::vector<std::string> text;
    std::vector<const char*> ptr;
    for (std::uint32_t i = 1; i <= n; ++i) text.push_back(key(i));
    for (const std::string& t : text) ptr.push_back(t.c_str());
    std::uint32_t first = 0;
    ASSERT_EQ(dm->alloc(dm, n, &first), 0) << stack_text();
    ASSERT_EQ(first, 1u);
    ASSERT_EQ(dm->assign(dm, static_cast<std::int32_t>(n), ptr.data(), first), 0) << stack_text();
    ASSERT_EQ(dm->release(dm), 0) << stack_text();
    ASSERT_EQ(vcicommit(kh_->connection), 0);
  }

  DrebEngine* e_ = nullptr;
  const DreOps& ops() { return e_->engine.ops; }
};

}  // namespace enginequerytest
