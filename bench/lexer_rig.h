// What the lexer benchmarks share: a lexer made as a server makes it (a
// fresh database in a temporary directory, a table and a policy made
// through dr_admin, the policy loaded into the dictionary cache, the
// factory's drdobjget) over a filter that hands out documents from memory,
// and the loop that takes every token of every document.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "lexer/drl.h"
#include "lexer/drlfilter.h"
#include "platform/db/catalogue/admin.h"
#include "platform/db/vci.h"

namespace lexerbench {

// A filter that hands out the documents from memory.
struct MemoryFilter {
  DrlFilter head;
  const std::vector<std::string>* docs;
  std::size_t next_doc;
  std::size_t current;
  std::size_t pos;
};

inline MemoryFilter* self(void* f) { return static_cast<MemoryFilter*>(f); }

// The filter the factory's class-3 row hands out.
inline MemoryFilter g_filter;

inline void init_filter(const std::vector<std::string>* docs) {
  MemoryFilter* m = &g_filter;
  *m = MemoryFilter{};
  m->docs = docs;
  m->head.head = DrdTemplate{kDrdClassFilter, 1, nullptr};
  m->head.bind = [](void*, std::int32_t, void*, std::int32_t, int) { return 0; };
  m->head.free = [](void*) { return 0; };
  m->head.count = [](void* f, std::int32_t* n) {
    *n = static_cast<std::int32_t>(self(f)->docs->size());
    return 0;
  };
  m->head.next = [](void* f, std::int32_t* op, char* key) {
    MemoryFilter* mf = self(f);
    if (mf->next_doc >= mf->docs->size()) return 2;
    mf->current = mf->next_doc++;
    mf->pos = 0;
    *op = 1;
    std::snprintf(key, kDrlKeyBufferSize, "%zu", mf->current + 1);
    return 0;
  };
  m->head.read = [](void* f, char* buf, std::int32_t size, std::int32_t* count) {
    MemoryFilter* mf = self(f);
    const std::string& d = (*mf->docs)[mf->current];
    std::size_t n = std::min(static_cast<std::size_t>(size), d.size() - mf->pos);
    *count = static_cast<std::int32_t>(n);
    if (n == 0) return 2;
    std::memcpy(buf, d.data() + mf->pos, n);
    mf->pos += n;
    return 0;
  };
}

inline void* make_filter(KernelHandle*, plat::Heap*) { return &g_filter; }

// Runs one statement on the handle's connection; its return code.
inline int exec(KernelHandle* kh, const std::string& sql) {
  vci::CursorArea cda;
  int rc = VOPEN(&cda, kh->connection);
  if (rc == 0) rc = VPARSE(&cda, sql.c_str(), -1, 0, 2);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  VCLOSE(&cda);
  return rc;
}

// A database in `dir` with table DOCS (id, body) and what `statements`
// make (the last of them the policy on DOCS.BODY), the handle logged on
// with its dictionary cache; the policy's lexer made by the factory over
// `docs`.  Null on failure (reported).
inline DrlLexer* make_lexer(KernelHandle* kh, const std::string& dir, const std::vector<std::string>* docs,
                            const std::vector<std::string>& statements) {
  const std::string path = dir + "/bench.db";
  std::string detail;
  unsetenv("VLM_PWHASH_COST");  // the default cost
  if (vdb::admin_create_database(path, &detail) != 0 ||
      vdb::admin_add_user(path, "BENCH", "bench-Pw1", 9, false, &detail) != 0) {
    std::fprintf(stderr, "database: %s\n", detail.c_str());
    return nullptr;
  }
  const std::string connect = "bench/bench-Pw1@" + path;
  if (vcilogon(&kh->lda, &kh->host, connect.c_str(), -1, 0, -1, -1) != 0) return nullptr;
  kh->connection = &kh->lda;
  int rc = exec(kh, "create table docs (id number primary key, body long)");
  for (const std::string& s : statements)
    if (rc == 0) rc = exec(kh, s);
  if (rc != 0 || vcicommit(kh->connection) != 0) {
    std::fprintf(stderr, "could not create the policy\n");
    return nullptr;
  }
  init_filter(docs);
  if (drdmcreate(kh) != 0 || drcregister() != 0 || drdobjreg(kDrdClassFilter, 1, DrdMake{make_filter}) != 0)
    return nullptr;
  DrdPolicy* policy = drdcbyname(kh, "DOCS.BODY");
  if (!policy || drdobjget(kh, kh->session_heap, policy, kDrdClassFilter) != 0 ||
      drdobjget(kh, kh->session_heap, policy, kDrdClassLexer) != 0)
    return nullptr;
  return static_cast<DrlLexer*>(policy->comp[kDrdClassLexer - 1].object);
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Every document of the filter through the lexer; the number of tokens
// (only the word tokens with `words_only`), or -1.
inline long long lex_all(DrlLexer* lx, bool words_only = false) {
  g_filter.next_doc = 0;
  if (lx->ops.mode(lx, kDrlModeIndex) != 0) return -1;
  long long tokens = 0;
  std::int32_t op = 0;
  char* key = nullptr;
  int rc = 0;
  while ((rc = lx->ops.start(lx, &op, &key)) == 0) {
    int t = 0;
    do {
      DrlToken* toks = nullptr;
      int n = 0;
      t = lx->ops.tokens(lx, 0, &toks, &n);
      if (t == 1) return -1;
      for (int i = 0; i < n; ++i) tokens += !words_only || toks[i].type == kDrlTypeWord;
    } while (t == 0);
  }
  return rc == 2 ? tokens : -1;
}

}  // namespace lexerbench
