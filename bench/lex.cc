// Basic lexer throughput: tokens per second over the documents of a load
// file, beside the bytes per second of a plain scan of the same text (one
// table lookup per byte counting word starts, the floor any byte scanner
// stands on), both measured in this run.  Not a test: run it through
// bench/lex.
//
//   bench_lex LOADFILE
//
// The lexer is made as a server makes it: a fresh database in a temporary
// directory, a table and a policy with the default preferences made through
// dr_admin, the policy loaded into the dictionary cache, and the factory's
// drdobjget over a filter that hands out the documents from memory.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "lexer/drla.h"
#include "lexer/drlfilter.h"
#include "platform/db/catalogue/admin.h"
#include "platform/db/vci.h"
#include "platform/nls/lang.h"

namespace {

// The LONG values of a load file: the lines between a row header and the
// closing tag.
std::vector<std::string> read_documents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> docs;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line.rfind("<TEXTSTART", 0) == 0) {
      docs.emplace_back();
      inside = true;
    } else if (inside && line.rfind("<TEXTEND", 0) == 0) {
      inside = false;
    } else if (inside) {
      docs.back() += line;
      docs.back() += '\n';
    }
  }
  return docs;
}

// A filter that hands out the documents from memory.
struct MemoryFilter {
  DrlFilter head;
  const std::vector<std::string>* docs;
  std::size_t next_doc;
  std::size_t current;
  std::size_t pos;
};

MemoryFilter* self(void* f) { return static_cast<MemoryFilter*>(f); }

void init_filter(MemoryFilter* m, const std::vector<std::string>* docs) {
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

// The filter the factory's class-3 row hands out.
MemoryFilter g_filter;

void* make_filter(KernelHandle*, plat::Heap*) { return &g_filter; }

// Runs one statement on the handle's connection; its return code.
int exec(KernelHandle* kh, const char* sql) {
  vci::CursorArea cda;
  int rc = VOPEN(&cda, kh->connection);
  if (rc == 0) rc = VPARSE(&cda, sql, -1, 0, 2);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  VCLOSE(&cda);
  return rc;
}

// A database in `dir` with a table and a policy of default preferences,
// the handle logged on with its dictionary cache; the policy's lexer made
// by the factory over the documents.  Null on failure (reported).
DrlLexer* make_lexer(KernelHandle* kh, const std::string& dir, const std::vector<std::string>& docs) {
  const std::string path = dir + "/bench.db";
  std::string detail;
  setenv("VLM_PWHASH_COST", "interactive", 1);
  if (vdb::admin_create_database(path, &detail) != 0 ||
      vdb::admin_add_user(path, "BENCH", "bench-Pw1", 9, false, &detail) != 0) {
    std::fprintf(stderr, "database: %s\n", detail.c_str());
    return nullptr;
  }
  const std::string connect = "bench/bench-Pw1@" + path;
  if (vcilogon(&kh->lda, &kh->host, connect.c_str(), -1, 0, -1, -1) != 0) return nullptr;
  kh->connection = &kh->lda;
  if (exec(kh, "create table docs (id number primary key, body long)") != 0 ||
      exec(kh, "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID'); end;") != 0 ||
      vcicommit(kh->connection) != 0) {
    std::fprintf(stderr, "could not create the policy\n");
    return nullptr;
  }
  init_filter(&g_filter, &docs);
  if (drdmcreate(kh) != 0 || drcregister() != 0 || drdobjreg(kDrdClassFilter, 1, DrdMake{make_filter}) != 0)
    return nullptr;
  DrdPolicy* policy = drdcbyname(kh, "DOCS.BODY");
  if (!policy || drdobjget(kh, kh->session_heap, policy, kDrdClassFilter) != 0 ||
      drdobjget(kh, kh->session_heap, policy, kDrdClassLexer) != 0)
    return nullptr;
  return static_cast<DrlLexer*>(policy->comp[kDrdClassLexer - 1].object);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Plain scan: word starts counted with one table lookup per byte.
std::uint64_t plain_scan(const std::vector<std::string>& docs, const bool* letter) {
  std::uint64_t words = 0;
  for (const std::string& d : docs) {
    bool in_word = false;
    for (unsigned char c : d) {
      bool l = letter[c];
      words += l && !in_word;
      in_word = l;
    }
  }
  return words;
}

// Every document of the filter through the lexer; the number of tokens,
// or -1.
long long lex_all(DrlLexer* lx) {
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
      tokens += n;
    } while (t == 0);
  }
  return rc == 2 ? tokens : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_lex LOADFILE\n");
    return 2;
  }
  std::vector<std::string> docs = read_documents(argv[1]);
  std::uint64_t bytes = 0;
  for (const std::string& d : docs) bytes += d.size();
  if (docs.empty()) {
    std::fprintf(stderr, "no documents in %s\n", argv[1]);
    return 1;
  }

  KernelHandle* kh = nullptr;
  if (dracncreate(&kh) != 0) return 1;
  kh->lang = langdefault();
  char tmpl[] = "/tmp/bench-lex-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  DrlLexer* lx = make_lexer(kh, dir, docs);
  if (!lx) {
    drueprint(kh);
    std::filesystem::remove_all(dir);
    return 1;
  }

  bool letter[256];
  for (int b = 0; b < 256; ++b) letter[b] = lang::is_letter(kh->lang, static_cast<unsigned char>(b));

  // One pass of each first, so both run over warm memory.
  plain_scan(docs, letter);
  lex_all(lx);

  auto t0 = std::chrono::steady_clock::now();
  std::uint64_t words = plain_scan(docs, letter);
  double scan_s = seconds_since(t0);

  t0 = std::chrono::steady_clock::now();
  long long tokens = lex_all(lx);
  double lex_s = seconds_since(t0);
  int status = 0;
  if (tokens < 0) {
    drueprint(kh);
    status = 1;
  } else {
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("documents %zu, %.1f MB of text\n", docs.size(), mb);
    std::printf("basic lexer: %10.0f tokens/s %8.1f MB/s  (%.3f s, %lld tokens)\n", static_cast<double>(tokens) / lex_s,
                mb / lex_s, lex_s, tokens);
    std::printf("plain scan : %10s          %8.1f MB/s  (%.3f s, %llu word starts)\n", "", mb / scan_s, scan_s,
                static_cast<unsigned long long>(words));
    std::printf("ratio lexer / plain scan (bytes per second): %.3f\n", scan_s / lex_s);
  }
  drdmfree(kh);
  vcilogoff(kh->connection);
  dracndestroy(&kh);
  std::filesystem::remove_all(dir);
  return status;
}
