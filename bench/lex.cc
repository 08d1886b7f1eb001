// Basic lexer throughput: tokens per second over the documents of a load
// file, beside the bytes per second of a plain scan of the same text (one
// table lookup per byte counting word starts, the floor any byte scanner
// stands on), both measured in this run.  Not a test: run it through
// bench/lex.
//
//   bench_lex LOADFILE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "lexer/drla.h"
#include "lexer/drlfilter.h"
#include "lexer/drlpref.h"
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

MemoryFilter* self(DrlFilter* f) { return reinterpret_cast<MemoryFilter*>(f); }

void init_filter(MemoryFilter* m, const std::vector<std::string>* docs) {
  *m = MemoryFilter{};
  m->docs = docs;
  m->head.cls = 3;
  m->head.count = [](DrlFilter* f, std::int32_t* n) {
    *n = static_cast<std::int32_t>(self(f)->docs->size());
    return 0;
  };
  m->head.next = [](DrlFilter* f, std::int32_t* op, char* key) {
    MemoryFilter* mf = self(f);
    if (mf->next_doc >= mf->docs->size()) return 2;
    mf->current = mf->next_doc++;
    mf->pos = 0;
    *op = 1;
    std::snprintf(key, kDrlKeyBufferSize, "%zu", mf->current + 1);
    return 0;
  };
  m->head.read = [](DrlFilter* f, char* buf, std::int32_t size, std::int32_t* count) {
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

int find_empty(void*, std::int32_t, const DrlAttr** attrs, int* count) {
  *attrs = nullptr;
  *count = 0;
  return 0;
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

// Every document through the basic lexer; the number of tokens, or -1.
long long lex_all(KernelHandle* kh, const std::vector<std::string>& docs) {
  MemoryFilter filter;
  init_filter(&filter, &docs);
  DrlLexer* lx = drlacreate(kh, kh->session_heap);
  if (!lx || lx->ops.bind(lx, 1, &filter.head, 1) != 0 || lx->ops.mode(lx, kDrlModeIndex) != 0)
    return -1;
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
  lx->ops.destroy(lx);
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
  DrlPrefSource source{find_empty, nullptr};
  drlprefsource(&source);

  bool letter[256];
  for (int b = 0; b < 256; ++b) letter[b] = lang::is_letter(kh->lang, static_cast<unsigned char>(b));

  // One pass of each first, so both run over warm memory.
  plain_scan(docs, letter);
  lex_all(kh, docs);

  auto t0 = std::chrono::steady_clock::now();
  std::uint64_t words = plain_scan(docs, letter);
  double scan_s = seconds_since(t0);

  t0 = std::chrono::steady_clock::now();
  long long tokens = lex_all(kh, docs);
  double lex_s = seconds_since(t0);
  if (tokens < 0) {
    drueprint(kh);
    return 1;
  }

  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("documents %zu, %.1f MB of text\n", docs.size(), mb);
  std::printf("basic lexer: %10.0f tokens/s %8.1f MB/s  (%.3f s, %lld tokens)\n", tokens / lex_s,
              mb / lex_s, lex_s, tokens);
  std::printf("plain scan : %10s          %8.1f MB/s  (%.3f s, %llu word starts)\n", "", mb / scan_s,
              scan_s, static_cast<unsigned long long>(words));
  std::printf("ratio lexer / plain scan (bytes per second): %.3f\n", scan_s / lex_s);
  dracndestroy(&kh);
  return 0;
}
