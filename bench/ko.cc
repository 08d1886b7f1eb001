// Korean lexer throughput: tokens and megabytes per second of the Korean
// lexer over the paragraphs of a text (EUC-KR), beside the same figures of
// ICU's word break iterator (locale ko) over the same text, measured in
// this run, with their ratio; then the share of the tokens that are
// dictionary nouns or stems.  Not a test: run it through bench/ko.
//
//   bench_ko [-rounds N] TEXTFILE [TOKENS]   (UTF-8; paragraphs separated by blank lines)
//
// Each of the N rounds (5 by default) times one pass of the lexer and then
// one of ICU, so that both meet the same load; the figures are the means
// over the rounds, and the processor times of the fastest round of each
// are printed beside them; then the mean time of loading the
// dictionaries (20 loads), which every process that binds the lexer pays.
// With TOKENS, every token of one pass over the text is written there (a
// line per token: document, type, offset, length, text), so that two
// builds of the lexer can be compared token for token.
//
// The lexer is made as a server makes it: a fresh database in a temporary
// folder, a table and a policy whose lexer preference is the Korean lexer,
// made through dr_admin, and the factory's drdobjget over a filter that
// hands out the paragraphs from memory.  The dictionaries come from
// $VELMOR_HOME/zyn73/data/.  The share is counted over the segments the
// morphology gives the same text: content morphemes of analysed Hangul
// runs (kinds 2, 6 and 7 that begin with a Hangul byte) and stems cut off
// by the fallback rules (kind 4), among all segments.
#include <stdlib.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "cpu_time.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "lexer/drlfilter.h"
#include "lexer/drlk.h"
#include "lexer_rig.h"
#include "platform/db/catalogue/admin.h"
#include "platform/db/vci.h"
#include "platform/nls/lang.h"

namespace {

// Paragraphs of UTF-8 text, blank-line separated.
std::vector<std::string> paragraphs(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out(1);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      if (!out.back().empty()) out.emplace_back();
      continue;
    }
    out.back() += line + "\n";
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

// EUC-KR of UTF-8 text; characters without a code are left out.
std::string euc(const std::string& s) {
  UErrorCode st = U_ZERO_ERROR;
  UConverter* cv = ucnv_open("EUC-KR", &st);
  ucnv_setFromUCallBack(cv, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &st);
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  std::string out(static_cast<std::size_t>(u.length()) * 2 + 4, '\0');
  const int32_t n = ucnv_fromUChars(cv, out.data(), static_cast<int32_t>(out.size()), u.getBuffer(), u.length(), &st);
  ucnv_close(cv);
  out.resize(U_SUCCESS(st) ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The Korean lexer of a policy on DOCS.BODY over `docs`, made as a server
// makes it in a database in `dir`.
DrlLexer* make_lexer(KernelHandle* kh, const std::string& dir, const std::vector<std::string>& docs) {
  return lexerbench::make_lexer(kh, dir, &docs,
                                {"begin dr_admin.create_preference('KLEX', 'KOREAN_LEXER'); end;",
                                 "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID', lexer => 'KLEX'); end;"});
}

// Every paragraph through the lexer: the word tokens, or -1.
long long lex_all(DrlLexer* lx) { return lexerbench::lex_all(lx, true); }

// Every token of every paragraph written to `path`, a line each: 0; 1 when
// the lexer fails or the file cannot be written.
int dump_all(DrlLexer* lx, const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return 1;
  lexerbench::g_filter.next_doc = 0;
  int rc = lx->ops.mode(lx, kDrlModeIndex);
  std::int32_t op = 0;
  char* key = nullptr;
  while (rc == 0 && (rc = lx->ops.start(lx, &op, &key)) == 0) {
    int t = 0;
    do {
      DrlToken* toks = nullptr;
      int n = 0;
      t = lx->ops.tokens(lx, 0, &toks, &n);
      for (int i = 0; t != 1 && i < n; ++i)
        std::fprintf(out, "%s %d %d %d %s\n", key, toks[i].type, toks[i].offset, toks[i].length,
                     toks[i].text != nullptr ? toks[i].text : "");
    } while (t == 0);
    if (t == 1) rc = 1;
  }
  return std::fclose(out) != 0 || rc != 2;
}

// ICU's word break iterator over every paragraph: the words (breaks whose
// rule status is not "none").
long long icu_all(icu::BreakIterator* it, const std::vector<icu::UnicodeString>& docs) {
  long long words = 0;
  for (const icu::UnicodeString& d : docs) {
    it->setText(d);
    it->first();
    for (int32_t e = it->next(); e != icu::BreakIterator::DONE; e = it->next())
      words += it->getRuleStatus() != UBRK_WORD_NONE;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  if (argc >= 3 && std::strcmp(argv[1], "-rounds") == 0) {
    rounds = std::atoi(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if ((argc != 2 && argc != 3) || rounds < 1) {
    std::fprintf(stderr, "usage: bench_ko [-rounds N] TEXTFILE [TOKENS]\n");
    return 2;
  }
  const std::vector<std::string> utf8 = paragraphs(argv[1]);
  std::vector<std::string> docs;
  std::vector<icu::UnicodeString> udocs;
  std::uint64_t bytes = 0, ubytes = 0;
  for (const std::string& p : utf8) {
    docs.push_back(euc(p));
    udocs.push_back(icu::UnicodeString::fromUTF8(p));
    bytes += docs.back().size();
    ubytes += p.size();
  }
  if (docs.empty()) {
    std::fprintf(stderr, "no paragraphs in %s\n", argv[1]);
    return 1;
  }
  KernelHandle* kh = nullptr;
  if (dracncreate(&kh) != 0) return 1;
  kh->lang = langfind("KOREAN_KOREA.EUC-KR");
  char tmpl[] = "/tmp/bench-ko-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  DrlLexer* lx = make_lexer(kh, dir, docs);
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("ko"), st));
  if (!lx || U_FAILURE(st)) {
    drueprint(kh);
    std::filesystem::remove_all(dir);
    return 1;
  }
  if (argc == 3 && dump_all(lx, argv[2]) != 0) {
    std::fprintf(stderr, "the tokens could not be written to %s\n", argv[2]);
    drueprint(kh);
    std::filesystem::remove_all(dir);
    return 1;
  }
  // A pass of each first, so both run over warm memory.
  lex_all(lx);
  icu_all(it.get(), udocs);
  // The lexer keeps the segments of the words it has met (drlkmforget): each
  // round starts without them, so that every round meets the text as new
  // and only the words it repeats are taken from what was kept.
  DrlkLexer* klx = reinterpret_cast<DrlkLexer*>(lx);
  long long tokens = 0, words = 0;
  double lex_s = 0, lex_cpu = 0, icu_s = 0, icu_cpu = 0, lex_best = 1e9, icu_best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    drlkmforget(klx->morph);
    benchtime::Stopwatch watch;
    tokens = lex_all(lx);
    lex_s += watch.wall();
    const double lc = watch.cpu();
    watch.restart();
    words = icu_all(it.get(), udocs);
    icu_s += watch.wall();
    const double ic = watch.cpu();
    lex_cpu += lc;
    icu_cpu += ic;
    lex_best = std::min(lex_best, lc);
    icu_best = std::min(icu_best, ic);
  }
  lex_s /= rounds;
  lex_cpu /= rounds;
  icu_s /= rounds;
  icu_cpu /= rounds;

  // The four dictionaries loaded anew, as every process that binds a
  // Korean lexer loads them: the mean time of a load and its free.
  int loads = 0;
  double load_s = 0, load_cpu = 0;
  if (const char* home = std::getenv("VELMOR_HOME"); home != nullptr && *home != 0) {
    std::string data = home;
    if (data.back() == '/') data.pop_back();
    data += kDrlkDataDir;
    const std::string u = data + "drkoudic.dat", s = data + "drkosdic.dat", x = data + "drkoxdic.dat",
                      g = data + "drkogram.dat";
    constexpr int kLoads = 20;
    benchtime::Stopwatch watch;
    for (; loads < kLoads; ++loads) {
      DrlkmMorph* m = drlkmcreate(kh);
      const int rc = m != nullptr ? drlkmload(kh, m, u.c_str(), s.c_str(), x.c_str(), g.c_str()) : 1;
      drlkmfree(kh, m);
      if (rc != 0) {
        drueprint(kh);
        loads = 0;
        break;
      }
    }
    if (loads > 0) {
      load_s = watch.wall() / loads;
      load_cpu = watch.cpu() / loads;
    }
  }

  // The segments of the same text, by kind.
  long long kinds[8] = {}, all = 0, content = 0;
  for (const std::string& d : docs) {
    std::size_t at = 0;
    while (at < d.size()) {
      const int k = drlkmsegment(kh, klx->morph, d.c_str() + at, klx->segs);
      for (int i = 0; i < kDrlkmSegMax && klx->segs[i].end != 0; ++i) {
        const DrlkmSeg& s = klx->segs[i];
        ++all;
        ++kinds[s.kind & 7];
        const auto first = static_cast<unsigned char>(d[at + static_cast<std::size_t>(s.start)]);
        const bool hangul = first >= 0xB0 && first <= 0xC8;
        if (s.kind == kDrlkmKindStem ||
            (hangul && (s.kind == kDrlkmKindWord || s.kind == kDrlkmKindTag7 || s.kind == kDrlkmKindTag4)))
          ++content;
      }
      at += k > 0 ? static_cast<std::size_t>(k) : 1;
    }
  }
  int status = 0;
  if (tokens < 0) {
    drueprint(kh);
    status = 1;
  } else {
    const double mb = static_cast<double>(bytes) / 1e6, umb = static_cast<double>(ubytes) / 1e6;
    std::printf("paragraphs %zu, %.2f MB in EUC-KR (%.2f MB in UTF-8)\n", docs.size(), mb, umb);
    std::printf("Korean lexer   : %10.0f tokens/s %8.2f MB/s  (%.3f ms, cpu %.3f ms, %lld tokens)\n",
                static_cast<double>(tokens) / lex_s, mb / lex_s, 1e3 * lex_s, 1e3 * lex_cpu, tokens);
    std::printf("ICU word break : %10.0f words/s  %8.2f MB/s  (%.3f ms, cpu %.3f ms, %lld words, UTF-16 from UTF-8)\n",
                static_cast<double>(words) / icu_s, umb / icu_s, 1e3 * icu_s, 1e3 * icu_cpu, words);
    std::printf("ratio Korean lexer / ICU word break (time per text): %.3f; cpu: %.3f\n", lex_s / icu_s,
                lex_cpu / icu_cpu);
    std::printf("fastest of %d rounds, cpu: Korean lexer %.3f ms, ICU %.3f ms, ratio %.3f\n", rounds, 1e3 * lex_best,
                1e3 * icu_best, lex_best / icu_best);
    if (loads > 0)
      std::printf("dictionaries loaded: %.3f ms, cpu %.3f ms (mean of %d loads)\n", 1e3 * load_s, 1e3 * load_cpu,
                  loads);
    std::printf(
        "segments %lld: user words %lld, words/Hanja/Latin %lld, whole runs %lld, stems %lld, kind 6 %lld, "
        "kind 7 %lld\n",
        all, kinds[1], kinds[2], kinds[3], kinds[4], kinds[6], kinds[7]);
    std::printf("share of dictionary nouns or stems: %.1f%%\n",
                all > 0 ? 100.0 * static_cast<double>(content) / static_cast<double>(all) : 0.0);
  }
  drdmfree(kh);
  vcilogoff(kh->connection);
  dracndestroy(&kh);
  std::filesystem::remove_all(dir);
  return status;
}
