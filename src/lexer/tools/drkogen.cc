// drkogen: makes one of the Korean lexer's four dictionary files.
//
//   drkogen fixture LIST KIND OUT
//   drkogen hunspell KO.AFF KO.DIC KIND OUT
//
// KIND is sdic (drkosdic.dat), gram (drkogram.dat), xdic (drkoxdic.dat) or
// udic (drkoudic.dat).  The first form reads a fixture list (the tests'
// small dictionary), the second the Korean spelling dictionary; README.md
// says what each makes.  Exit 0, or 1 with the reason on standard error
// and no file written.
#include <cstdio>
#include <string>

#include "lexer/tools/kodict.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  kogen::Dict d;
  std::string err, kind, out;
  if (mode == "fixture" && argc == 5) {
    err = kogen::read_list(argv[2], &d);
    kind = argv[3];
    out = argv[4];
  } else if (mode == "hunspell" && argc == 6) {
    err = kogen::read_hunspell(argv[2], argv[3], &d);
    kind = argv[4];
    out = argv[5];
  } else {
    std::fprintf(stderr, "usage: drkogen fixture LIST KIND OUT | drkogen hunspell KO.AFF KO.DIC KIND OUT\n");
    return 1;
  }
  if (err.empty()) err = kogen::write(d, kind, out);
  if (!err.empty()) {
    std::fprintf(stderr, "drkogen: %s\n", err.c_str());
    return 1;
  }
  if (d.dropped > 0) std::fprintf(stderr, "drkogen: %ld entries outside the 2,350 syllables left out\n", d.dropped);
  return 0;
}
