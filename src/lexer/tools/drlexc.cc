// drlexc: the lexicon compiler.  Turns a source into one lexicon file of
// the stemmer's format:
//
//   drlexc wordnet WORDNET_DIR WORD_LIST OUT [--derivational]
//   drlexc hunspell AFFIX_FILE WORD_FILE OUT [--threads N] [--no-continuation]
//   drlexc pairs PAIRS_FILE OUT
//
// The file is written beside OUT and renamed into place, so a lexicon is
// either the old one or the whole new one.  Exit status 0 on success, 1 on
// any failure (with a message on standard error), 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lexer/tools/lexsource.h"
#include "platform/lexicon/lexicon_writer.h"

namespace {

int usage() {
  std::fputs(
      "usage: drlexc wordnet WORDNET_DIR WORD_LIST OUT [--derivational]\n"
      "       drlexc hunspell AFFIX_FILE WORD_FILE OUT [--threads N] [--no-continuation]\n"
      "       drlexc pairs PAIRS_FILE OUT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return usage();
  lex::LexiconWriter writer;
  lexc::Counts counts;
  std::string error;
  std::string out;
  bool ok = false;
  if (a[0] == "wordnet" && (a.size() == 4 || (a.size() == 5 && a[4] == "--derivational"))) {
    out = a[3];
    ok = lexc::lexc_wordnet(a[1], a[2], a.size() == 5, writer, &counts, &error);
  } else if (a[0] == "hunspell" && a.size() >= 4) {
    out = a[3];
    int threads = 1;
    bool continuation = true;
    for (std::size_t i = 4; i < a.size(); ++i) {
      if (a[i] == "--threads" && i + 1 < a.size()) {
        threads = std::atoi(a[++i].c_str());
      } else if (a[i] == "--no-continuation") {
        continuation = false;
      } else {
        return usage();
      }
    }
    ok = lexc::lexc_hunspell(a[1], a[2], threads, continuation, writer, &counts, &error);
  } else if (a[0] == "pairs" && a.size() == 3) {
    out = a[2];
    ok = lexc::lexc_pairs(a[1], writer, &counts, &error);
  } else {
    return usage();
  }
  std::size_t cut = 0;
  if (ok) ok = writer.write(out, &error, &cut);
  if (!ok) {
    std::fprintf(stderr, "drlexc: %s\n", error.c_str());
    return 1;
  }
  std::printf("drlexc: %s: %zu roots, %zu candidates, %zu links", out.c_str(), counts.roots, counts.candidates,
              counts.kept);
  if (cut > 0) std::printf(", %zu links over the list limit left out", cut);
  std::printf("\n");
  return 0;
}
