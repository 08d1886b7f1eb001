// The package ZYNSYS.ZYN_UDA (see native_zyn_uda.h).
#include "platform/db/native/native_zyn_uda.h"

#include <string>

#include "platform/db/call/errors.h"
#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

// Lowers each ASCII capital of its single IN OUT argument in place and writes it back; every other
// byte stays, so the length never changes.
int convert_case(NativeCall& call, NativeSession&) {
  if (call.size() != 1) return call.fail(kBlockUnsupported, "wrong number of arguments in call to CONVERT_CASE");
  const NativeArg& word = call.arg(0);
  if (!word.writable) return call.fail(kBlockUnsupported, "the argument of CONVERT_CASE cannot be assigned");
  // A NULL word answers 0 without calling set, so the argument stays NULL.
  if (word.in.kind == Value::kNull) return 0;
  std::string text = native_text_of(word.in);
  // A negative room skips this check; with room 10, a 12-byte word fails here before anything is
  // written.
  if (word.room >= 0 && static_cast<int64_t>(text.size()) > word.room)
    return call.fail(kValueTooLarge, "the word of CONVERT_CASE is longer than its buffer");
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return call.set(0, text_value(std::move(text)));
}

}  // namespace

void native_register_zyn_uda(NativeRegistry& registry) {
  // A package of ZYNSYS, as the option's other packages.
  registry.add("ZYN_UDA.CONVERT_CASE", convert_case, "ZYNSYS");
}

}  // namespace vdb
