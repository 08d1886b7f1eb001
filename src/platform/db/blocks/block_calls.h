// Parser of call blocks (blocks.h, "Call blocks"): DECLARE of scalar
// locals, then calls of package routines and simple assignments, then one
// of the two standard exception clauses, read into a BlockPlan.
//
// Used by parse_block (blocks.cc); nothing else needs it.
#pragma once

#include <string>
#include <vector>

#include "platform/db/blocks/blocks.h"
#include "platform/db/translator/translate_lex.h"

namespace vdb {

// Reads `toks`, the significant tokens of a whole block, as a call block
// into plan (locals, steps, exception clause; binds are the caller's
// business).  Answers 0, 6550 (not a call block of the supported forms) or
// 2019 (a call over a database link), with *why (may be null) saying what
// was wrong.
int parse_call_block(const std::vector<Token>& toks, BlockPlan* plan, std::string* why);

}  // namespace vdb
