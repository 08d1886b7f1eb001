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

#include "cpu_time.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "lexer_rig.h"
#include "platform/nls/lang.h"

namespace {

using lexerbench::lex_all;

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
  DrlLexer* lx =
      lexerbench::make_lexer(kh, dir, &docs,
                             {std::string("begin dr_admin.create_preference('LEX', '") + set->lexer + "'); end;",
                              "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID', lexer => 'LEX'); end;"});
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

  benchtime::Stopwatch watch;
  const long long tokens = lex_all(lx);
  const double lex_s = watch.wall(), lex_cpu = watch.cpu();
  watch.restart();
  const long long words = icu_words(bi, wide);
  const double icu_s = watch.wall(), icu_cpu = watch.cpu();
  int status = 0;
  if (tokens < 0) {
    drueprint(kh);
    status = 1;
  } else {
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%s: documents %zu, %.1f MB of text\n", set->set, docs.size(), mb);
    std::printf("%-14s: %10.0f tokens/s %8.1f MB/s  (%.3f s, cpu %.3f s, %lld tokens)\n", set->lexer,
                static_cast<double>(tokens) / lex_s, mb / lex_s, lex_s, lex_cpu, tokens);
    std::printf("%-14s: %10.0f words/s  %8.1f MB/s  (%.3f s, cpu %.3f s, %lld words)\n", "ICU word break",
                static_cast<double>(words) / icu_s, mb / icu_s, icu_s, icu_cpu, words);
    std::printf("ratio lexer / ICU word break (bytes per second): %.3f; cpu: %.3f\n", icu_s / lex_s, icu_cpu / lex_cpu);
  }
  ubrk_close(bi);
  drdmfree(kh);
  vcilogoff(kh->connection);
  dracndestroy(&kh);
  std::filesystem::remove_all(dir);
  return status;
}
