// The drue package over the running block's error stack (see native_drue.h).
#include "platform/db/native/native_drue.h"

#include <string>

#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

// Takes the whole stack as one text, entries joined by newlines, so the stack is empty even though
// the call fails.
int drue_raise(NativeCall& call, NativeSession&) { return call.raise_application_error(20000, call.errors().take()); }

int drue_get_stack(NativeCall& call, NativeSession&) {
  Value v;
  std::string text = call.errors().take();
  // An empty stack leaves v NULL, the dialect's value for an empty text.
  if (!text.empty()) {
    v.kind = Value::kText;
    v.s = std::move(text);
  }
  call.set_result(std::move(v));
  return 0;
}

int drue_text_on_stack(NativeCall& call, NativeSession&) {
  if (call.size() != 1) return call.fail(6550, "wrong number of arguments in call to TEXT_ON_STACK");
  // push drops an empty text, so a NULL or '' argument adds nothing.
  call.errors().push(native_text_of(call.in(0)));
  return 0;
}

}  // namespace

void native_register_drue(NativeRegistry& registry) {
  registry.add("DRUE.RAISE", drue_raise);
  registry.add("DRUE.GET_STACK", drue_get_stack);
  registry.add("DRUE.TEXT_ON_STACK", drue_text_on_stack);
}

}  // namespace vdb
