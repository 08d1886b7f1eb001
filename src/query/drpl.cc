// The query lexer: cuts a query text into grammar tokens for the parse
// engine, storing every word in the parse block the moment it is read.
//
// It reads its mode from the parser state before every token: ordinary
// text, the parameters of a call (parameter mode), a stored query's name
// (stored-query-name mode) and text in braces (brace mode).  The grammar's
// marker rules switch the modes, and the engine reduces them before it asks
// for the next token.  The text is walked by characters of the session's
// character set; an operator character counts only when the current
// character is a single-byte character, so no byte of a multibyte
// character is ever taken for an operator.
#include <cstdio>
#include <cstring>

#include "kernel/drue.h"
#include "query/drp.h"

namespace {

// Operator characters and their tokens ("," is handled apart).
struct Operator {
  char ch;   // the single-byte character
  int code;  // its token
};
constexpr Operator kOperators[] = {
    {'|', kDrpTokOr},      {'&', kDrpTokAnd},    {'~', kDrpTokNot},     {'-', kDrpTokMinus},
    {'*', kDrpTokWeight},  {'>', kDrpTokThresh}, {':', kDrpTokMaxDoc},  {'#', kDrpTokFirstDoc},
    {'$', kDrpTokStem},    {'?', kDrpTokFuzzy},  {'!', kDrpTokSoundex}, {'^', kDrpTokThemeNoExp},
    {'@', kDrpTokExecute}, {';', kDrpTokNear},   {'=', kDrpTokEquiv},   {'[', kDrpTokOSquare},
    {']', kDrpTokCSquare}, {'(', kDrpTokOParen}, {')', kDrpTokCParen},  {'{', kDrpTokOEscape},
};

// Characters that end a word in ordinary text, besides white space.
constexpr char kWordEnds[] = "},|&~-*>:#$?!^@;=[](){";

bs::Token* token(DrpState* ps, int code, std::int32_t value = 0) {
  ps->current.code = static_cast<std::int16_t>(code);
  ps->current.value = value;
  return &ps->current;
}

void step(DrpState* ps) {
  ps->it.next();
  ps->offset = static_cast<std::int32_t>(ps->it.offset());
}

}  // namespace

bool drplword(DrpState* ps) {
  const lang::Iter& it = ps->it;
  if (it.at_end()) return true;
  if (ps->param_mode && ps->brace_mode) return it.is('}');
  if (ps->param_mode) return it.is(')') || it.is(',') || it.is('{') || it.is('}') || it.is_space();
  if (ps->sqe_mode) return it.is(')');
  if (ps->brace_mode) return it.is('}');
  if (it.is_space()) return true;
  if (!it.is_single()) return false;
  return std::strchr(kWordEnds, static_cast<char>(it.byte())) != nullptr;
}

bs::Token* drpllex(DrpState* ps) {
  ++ps->token_count;
  if (ps->close_pending) {
    ps->close_pending = 0;
    ps->brace_mode = 0;
    return token(ps, kDrpTokCEscape);
  }
  if (!ps->brace_mode && !ps->sqe_mode)
    while (!ps->it.at_end() && ps->it.is_space()) step(ps);
  drpesetoffset(&ps->block->error, ps->offset);

  bool doubled_close = false;
  if (ps->it.is('}')) {
    step(ps);
    if (ps->brace_mode && ps->it.is('}')) {
      doubled_close = true;  // "}}" in braces: one literal "}" starts the word
    } else {
      ps->brace_mode = 0;
      return token(ps, kDrpTokCEscape);
    }
  }

  if (!doubled_close && drplword(ps)) {
    if (ps->it.at_end()) {
      if (ps->brace_mode) {
        if (!ps->error_flagged) {
          druepush(ps->kh, 0, kDrpEndInBraces, plat::kKindWarning);
          drperecord(ps, kDrpQueryError);
        }
        return &ps->error_token;
      }
      std::fflush(stdout);
      return token(ps, kDrpTokEnd);
    }
    if (ps->it.is(',')) {
      step(ps);
      return token(ps, ps->param_mode ? kDrpTokPlSep : kDrpTokAny);
    }
    for (const Operator& op : kOperators) {
      if (!ps->it.is(op.ch)) continue;
      if (op.ch == '{') ps->brace_mode = 1;
      step(ps);
      return token(ps, op.code);
    }
    // Any other word end (white space in a mode that keeps it) starts a word.
  }

  // Read a word, one character at a time.
  char word[kDrpWordMax + 1];
  std::size_t len = 0;
  bool wildcard = false;
  for (;;) {
    if (ps->it.is('\\')) {
      step(ps);  // the escaped character is taken whatever it is
      if (ps->it.at_end()) break;
    } else if (!ps->brace_mode && (ps->it.is('_') || ps->it.is('%'))) {
      wildcard = true;
    }
    const std::size_t n = ps->it.len();
    if (len + n > static_cast<std::size_t>(kDrpWordMax)) {
      drperecord(ps, kDrpWordTooLong);
      return &ps->error_token;
    }
    std::memcpy(word + len, ps->it.pos, n);
    len += n;
    step(ps);
    if (ps->brace_mode && ps->it.is('}')) {
      step(ps);
      if (!ps->it.is('}')) {
        ps->close_pending = 1;
        break;
      }
      continue;  // "}}": the second "}" is the word's next character
    }
    if (drplword(ps)) break;
  }
  // None of the supported character sets has shift states, so no shift-in
  // byte is ever added before the NUL.
  if (len + 1 > static_cast<std::size_t>(kDrpWordMax)) {
    drperecord(ps, kDrpWordTooLong);
    return &ps->error_token;
  }
  word[len] = '\0';

  if (!ps->brace_mode && !ps->param_mode && !ps->sqe_mode) {
    char upper[kDrpWordMax + 1];
    lang::Area scratch{};
    lang::Area* area = ps->kh->nls_area != nullptr ? ps->kh->nls_area : &scratch;
    langcase2(ps->kh->lang, upper, sizeof upper, word, area);
    int code = 0;
    if (ps->keywords == nullptr)
      code = drphkeyword(upper);
    else if (drphfind(ps->keywords, ps->kh, upper, &code) != 0)
      code = 0;
    if (code != 0) return token(ps, code);
  }

  std::int32_t offset = 0;
  if (drpaword(&offset, word, &ps->block) != 0) {
    // Standard error: a program's standard output carries its results.
    std::fputs("Lexer fails to malloc\n", stderr);
    drperecord(ps, kDrpNoWordRoom);
    return &ps->error_token;
  }
  if (ps->param_mode) return token(ps, kDrpTokParam, offset);
  if (ps->sqe_mode) return token(ps, kDrpTokSqeName, offset);
  return token(ps, wildcard ? kDrpTokWcWord : kDrpTokWord, offset);
}

bs::Token* drpltoken(void* state, int request) {
  auto* ps = static_cast<DrpState*>(state);
  switch (request) {
    case bs::kNextToken: return ps->error_flagged ? &ps->error_token : drpllex(ps);
    case bs::kGiveBack:
      if (!ps->error_flagged && druecount(ps->kh) == 0) drperecord(ps, kDrpSyntax);
      return nullptr;
    case bs::kTokenDone: return nullptr;  // the tokens live in the parser state
    default: drperecord(ps, kDrpNoNodeRoom); return nullptr;
  }
}

bool drplsubst(void*, int) { return false; }
