// The factory rows of the lexers, the word list and the stop list (see
// drlreg.h).
#include "lexer/drlreg.h"

#include <cstdint>
#include <initializer_list>

#include "kernel/drdobj.h"
#include "lexer/drla.h"
#include "lexer/drlc.h"
#include "lexer/drlj.h"
#include "lexer/drlk.h"
#include "lexer/drwsa.h"
#include "lexer/words/drwa.h"
#include "lexer/words/drwaf.h"

int drlregister() {
  int rc = 0;
  for (std::uint32_t row : {0u, 1u}) rc |= drdobjreg(kDrdClassLexer, row, DrdMake{drlacreate});
  drwafuzzyreg(drwafinit);  // word lists opened from now on make their fuzzy expander
  for (std::uint32_t row : {0u, 1u}) rc |= drdobjreg(kDrdClassWordList, row, DrdMakeWordList{drwacreate});
  for (std::uint32_t row : {0u, 1u, 2u}) rc |= drdobjreg(kDrdClassStopList, row, DrdMakeStopList{drwsacreate});
  rc |= drdobjreg(kDrdClassLexer, 2, DrdMake{drljcreate});
  rc |= drdobjreg(kDrdClassLexer, 5, DrdMake{drlccreate});
  rc |= drdobjreg(kDrdClassLexer, 3, DrdMake{drlkcreate});  // the Korean lexer
  return rc != 0 ? 1 : 0;
}
