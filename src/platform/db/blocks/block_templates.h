// Recogniser of the kernel's own procedural code: the fixed block texts
// with holes where the kernel formats names in (blocks.h, "The kernel's own
// procedural code"), and the two standard exception clauses of call blocks.
//
// Used by parse_block (blocks.cc); nothing else needs it.
#pragma once

#include <vector>

#include "platform/db/blocks/blocks.h"
#include "platform/db/translator/translate_lex.h"

namespace vdb {

// Recognises `toks`, the significant tokens of a whole block, as one of the
// kernel's templates.  True when one matches: plan->templ and plan->holes
// (sorted by number, each checked against its shape) are set and *answer is
// the code every match of that template answers (0, or 2019 for the
// templates that resolve database links).  False when none matches; plan
// is then untouched.
bool match_template(const std::vector<Token>& toks, BlockPlan* plan, int* answer);

// The exception clause `toks` (its significant tokens, from EXCEPTION to
// the end of the block): kRaise or kErrorText for the two standard forms,
// kNone for anything else.
ExceptionTail match_exception_clause(const std::vector<Token>& toks);

}  // namespace vdb
