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

#include "cpu_time.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "lexer/drla.h"
#include "lexer_rig.h"
#include "load_documents.h"
#include "platform/nls/lang.h"

namespace {

using lexerbench::lex_all;

using benchload::read_documents;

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
  DrlLexer* lx =
      lexerbench::make_lexer(kh, dir, &docs, {"begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID'); end;"});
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

  benchtime::Stopwatch watch;
  std::uint64_t words = plain_scan(docs, letter);
  const double scan_s = watch.wall(), scan_cpu = watch.cpu();

  watch.restart();
  long long tokens = lex_all(lx);
  const double lex_s = watch.wall(), lex_cpu = watch.cpu();
  int status = 0;
  if (tokens < 0) {
    drueprint(kh);
    status = 1;
  } else {
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("documents %zu, %.1f MB of text\n", docs.size(), mb);
    std::printf("basic lexer: %10.0f tokens/s %8.1f MB/s  (%.3f s, cpu %.3f s, %lld tokens)\n",
                static_cast<double>(tokens) / lex_s, mb / lex_s, lex_s, lex_cpu, tokens);
    std::printf("plain scan : %10s          %8.1f MB/s  (%.3f s, cpu %.3f s, %llu word starts)\n", "", mb / scan_s,
                scan_s, scan_cpu, static_cast<unsigned long long>(words));
    std::printf("ratio lexer / plain scan (bytes per second): %.3f; cpu: %.3f\n", scan_s / lex_s, scan_cpu / lex_cpu);
  }
  drdmfree(kh);
  vcilogoff(kh->connection);
  dracndestroy(&kh);
  std::filesystem::remove_all(dir);
  return status;
}
