// The drue package: the option's error stack as blocks reach it.
//
// Every block's exception machinery names it ("drue.raise",
// "drue.get_stack", "drue.text_on_stack(sqlerrm)"), so every registry holds
// it from the start.  The stack itself belongs to the running block
// (NativeCall::errors()); see native_registry.h for how the executor uses it.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers DRUE.RAISE (fails with application error 20000 carrying the
// stack's text, emptying the stack), DRUE.GET_STACK (function: the stack's
// text, NULL when empty; empties the stack) and DRUE.TEXT_ON_STACK(text)
// (adds an entry) in registry.
void native_register_drue(NativeRegistry& registry);

}  // namespace vdb
