// Japanese and Chinese lexer throughput: tokens and megabytes per second
// of the double-byte lexer over real text in a double-byte set, beside
// ICU's word break iterator over the same text, both measured in this run.
// Not a test: run it through bench/cjk.
//
//   bench_cjk SET FILE
//
// FILE is UTF-8 text whose documents are separated by form feeds; each is
// converted to SET (JA16EUC, JA16SJIS, GB2312, GBK or BIG5) with ICU before
// anything is timed.  The lexer is made as a server makes it: a fresh
// database in a temporary directory, a table and a policy whose lexer
// preference names the Japanese or Chinese lexer, made through dr_admin
// under the set's session language, and the factory's drdobjget over a
// filter that hands out the documents from memory.  ICU's iterator gets
// the same documents as UTF-16 (converted from the set's bytes beforehand)
// and counts the words it finds.
#include <stdlib.h>
#include <unicode/ubrk.h>
#include <unicode/ucnv.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "lexer/drlfilter.h"
#include "platform/db/catalogue/admin.h"
#include "platform/db/vci.h"
#include "platform/nls/lang.h"

namespace {

struct SetInfo {
  const char* set;
  const char* nls_lang;
  const char* lexer;
  const char* locale;  // ICU's word break locale
};
const SetInfo kSets[] = {
    {"JA16EUC", "JAPANESE_JAPAN.JA16EUC", "JAPANESE_LEXER", "ja"},
    {"JA16SJIS", "JAPANESE_JAPAN.JA16SJIS", "JAPANESE_LEXER", "ja"},
    {"GB2312", "SIMPLIFIED CHINESE_CHINA.GB2312", "CHINESE_LEXER", "zh"},
    {"GBK", "SIMPLIFIED CHINESE_CHINA.GBK", "CHINESE_LEXER", "zh"},
    {"BIG5", "TRADITIONAL CHINESE_TAIWAN.BIG5", "CHINESE_LEXER", "zh_TW"},
};

// The form-feed separated documents of `path`, converted from UTF-8 into
// the converter `to` (characters it lacks become its substitute).
std::vector<std::string> read_documents(const char* path, const char* to) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<std::string> docs;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\f', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      UErrorCode err = U_ZERO_ERROR;
      std::string out((end - start) * 2 + 16, '\0');
      const int32_t n = ucnv_convert(to, "UTF-8", out.data(), static_cast<int32_t>(out.size()), text.data() + start,
                                     static_cast<int32_t>(end - start), &err);
      if (U_SUCCESS(err) && n > 0) {
        out.resize(static_cast<std::size_t>(n));
        docs.push_back(out);
      }
    }
    start = end + 1;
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

MemoryFilter g_filter;

void init_filter(const std::vector<std::string>* docs) {
  g_filter = MemoryFilter{};
  g_filter.docs = docs;
  g_filter.head.head = DrdTemplate{kDrdClassFilter, 1, nullptr};
  g_filter.head.bind = [](void*, std::int32_t, void*, std::int32_t, int) { return 0; };
  g_filter.head.free = [](void*) { return 0; };
  g_filter.head.count = [](void* f, std::int32_t* n) {
    *n = static_cast<std::int32_t>(self(f)->docs->size());
    return 0;
  };
  g_filter.head.next = [](void* f, std::int32_t* op, char* key) {
    MemoryFilter* mf = self(f);
    if (mf->next_doc >= mf->docs->size()) return 2;
    mf->current = mf->next_doc++;
    mf->pos = 0;
    *op = 1;
    std::snprintf(key, kDrlKeyBufferSize, "%zu", mf->current + 1);
    return 0;
  };
  g_filter.head.read = [](void* f, char* buf, std::int32_t size, std::int32_t* count) {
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

void* make_filter(KernelHandle*, plat::Heap*) { return &g_filter; }

int exec(KernelHandle* kh, const std::string& sql) {
  vci::CursorArea cda;
  int rc = VOPEN(&cda, kh->connection);
  if (rc == 0) rc = VPARSE(&cda, sql.c_str(), -1, 0, 2);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  VCLOSE(&cda);
  return rc;
}

// The policy's lexer over the documents, made by the factory; null on
// failure (reported).
DrlLexer* make_lexer(KernelHandle* kh, const std::string& dir, const SetInfo& set) {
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
      exec(kh, std::string("begin dr_admin.create_preference('LEX', '") + set.lexer + "'); end;") != 0 ||
      exec(kh, "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID', lexer => 'LEX'); end;") != 0 ||
      vcicommit(kh->connection) != 0) {
    std::fprintf(stderr, "could not create the policy\n");
    return nullptr;
  }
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

// Every document through the lexer; the number of tokens, or -1.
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
      if (t == 1) break;  // a document that ends inside a character: as the indexing loop, go on
      tokens += n;
    } while (t == 0);
  }
  return rc == 2 ? tokens : -1;
}

// The words ICU's word break iterator finds in every document.
long long icu_words(UBreakIterator* bi, const std::vector<std::u16string>& docs) {
  long long words = 0;
  for (const std::u16string& d : docs) {
    UErrorCode err = U_ZERO_ERROR;
    ubrk_setText(bi, reinterpret_cast<const UChar*>(d.data()), static_cast<int32_t>(d.size()), &err);
    for (int32_t b = ubrk_first(bi); (b = ubrk_next(bi)) != UBRK_DONE;)
      if (ubrk_getRuleStatus(bi) >= UBRK_WORD_NONE_LIMIT) ++words;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  const SetInfo* set = nullptr;
  for (const SetInfo& s : kSets)
    if (argc == 3 && std::strcmp(argv[1], s.set) == 0) set = &s;
  if (!set) {
    std::fprintf(stderr, "usage: bench_cjk JA16EUC|JA16SJIS|GB2312|GBK|BIG5 FILE\n");
    return 2;
  }
  const lang::Handle* h = langfind(set->nls_lang);
  const char* converter = langcsfind(set->set)->converter;
  std::vector<std::string> docs = read_documents(argv[2], converter);
  if (docs.empty()) {
    std::fprintf(stderr, "no documents in %s\n", argv[2]);
    return 1;
  }
  std::uint64_t bytes = 0;
  std::vector<std::u16string> wide;
  for (const std::string& d : docs) {
    bytes += d.size();
    UErrorCode err = U_ZERO_ERROR;
    std::u16string u(d.size() + 8, u'\0');
    UConverter* cnv = ucnv_open(converter, &err);
    const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(u.data()), static_cast<int32_t>(u.size()), d.data(),
                                    static_cast<int32_t>(d.size()), &err);
    ucnv_close(cnv);
    u.resize(U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0);
    wide.push_back(u);
  }

  KernelHandle* kh = nullptr;
  if (dracncreate(&kh) != 0) return 1;
  kh->lang = h;
  char tmpl[] = "/tmp/bench-cjk-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  init_filter(&docs);
  DrlLexer* lx = make_lexer(kh, dir, *set);
  UErrorCode err = U_ZERO_ERROR;
  UBreakIterator* bi = ubrk_open(UBRK_WORD, set->locale, nullptr, 0, &err);
  if (!lx || U_FAILURE(err)) {
    drueprint(kh);
    std::filesystem::remove_all(dir);
    return 1;
  }

  // One pass of each first, so both run over warm memory.
  lex_all(lx);
  icu_words(bi, wide);

  auto t0 = std::chrono::steady_clock::now();
  const long long tokens = lex_all(lx);
  const double lex_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const long long words = icu_words(bi, wide);
  const double icu_s = seconds_since(t0);
  int status = 0;
  if (tokens < 0) {
    drueprint(kh);
    status = 1;
  } else {
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%s: documents %zu, %.1f MB of text\n", set->set, docs.size(), mb);
    std::printf("%-14s: %10.0f tokens/s %8.1f MB/s  (%.3f s, %lld tokens)\n", set->lexer,
                static_cast<double>(tokens) / lex_s, mb / lex_s, lex_s, tokens);
    std::printf("%-14s: %10.0f words/s  %8.1f MB/s  (%.3f s, %lld words)\n", "ICU word break",
                static_cast<double>(words) / icu_s, mb / icu_s, icu_s, words);
    std::printf("ratio lexer / ICU word break (bytes per second): %.3f\n", icu_s / lex_s);
  }
  ubrk_close(bi);
  drdmfree(kh);
  vcilogoff(kh->connection);
  dracndestroy(&kh);
  std::filesystem::remove_all(dir);
  return status;
}
