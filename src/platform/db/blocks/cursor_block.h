// Procedural blocks on a cursor: recognised at parse (blocks.h), run at
// execute by the native packages (native_registry.h) with the cursor's
// binds as the block's in/out variables.
//
// This file is the session layer's side of that contract: it implements
// NativeSession (dialect statements for the native routines, translated,
// resolved and privilege-checked exactly as a cursor's, for the routine's
// definer when it has one, inside the session's transaction) and
// BlockBinds (reading and writing the caller's
// bind memory), and fills the process's routine registry once with the
// packages that exist.
#pragma once

#include <string_view>

namespace vci {
struct Cursor;
}

namespace vdb {

// Recognises the block `text` for cursor c: 0, 6550 (not a supported block,
// or a routine no package provides), 2019 (a database link).  The block's
// binds become the cursor's bind names.
int block_parse(vci::Cursor* c, std::string_view text);

// Runs the cursor's block once with its binds; answers 0 or the block's
// return code.
int block_execute(vci::Cursor* c);

}  // namespace vdb
