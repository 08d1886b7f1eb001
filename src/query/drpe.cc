// Errors of a parse with their place: the error-position record of the
// parse block, the pushing of a recorded error with its line and column, and
// the parse engine's error-report operation.
//
// Only the first error of a parse is recorded: its code stays in the
// block's record and is pushed once with the line and the column (counted in
// bytes) of the offending token's first character.
#include "kernel/drue.h"
#include "query/drp.h"

void drpeinit(DrpErrorPos* pos) {
  pos->code = 0;
  pos->offset = 0;
  pos->column = 1;
  pos->line = 1;
}

void drpesetcode(DrpErrorPos* pos, std::int32_t code) {
  if (pos->code == 0) pos->code = code;
}

void drpesetoffset(DrpErrorPos* pos, std::int32_t offset) { pos->offset = offset; }

void drpeposition(KernelHandle* kh, const DrpErrorPos* pos, const char* text) {
  std::uint32_t line = pos->line;
  std::uint32_t column = pos->column;
  for (std::int32_t i = 0; text != nullptr && i < pos->offset && text[i] != '\0'; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  druepush(kh, 0, pos->code, plat::kKindWarning, {plat::arg_u32p(&line), plat::arg_u32p(&column)});
}

void drperecord(DrpState* ps, std::int32_t code) {
  if (ps->error_flagged) return;
  drpesetcode(&ps->block->error, code);
  drpeposition(ps->kh, &ps->block->error, ps->text);
  ps->error_flagged = 1;
}

void drpeerror(void* state, int, int, bs::Token*, bs::Report* report) {
  auto* ps = static_cast<DrpState*>(state);
  if (druecount(ps->kh) == 0) {
    drpesetcode(&ps->block->error, kDrpSyntax);
    drpeposition(ps->kh, &ps->block->error, ps->text);
    ps->error_flagged = 1;
  }
  bs::bsrelease(report);
}
