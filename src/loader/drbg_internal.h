// What the load server's three components share inside src/loader.
#pragma once

#include <cstdint>

#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/kernel_handle.h"
#include "loader/drbg.h"

// The open of every load-server component.  Already opened: 0 for the
// same policy, 1 for another, nothing pushed.  Otherwise stores both ids
// and walks the preference's attributes: each of code `code` goes to
// `take` (its non-zero answer ends the walk), any other code is internal
// error 100 naming `src` and `line` with the code.  0; 1 with the error
// pushed (also when the walk or its close fails).
template <class Take>
int drbgopen(KernelHandle* kh, std::int32_t* policy, std::int32_t* pref, std::int32_t policy_id, std::int32_t pref_id,
             std::int32_t code, const char* src, int line, Take take) {
  if (*policy != -1) return *policy == policy_id ? 0 : 1;
  *policy = policy_id;
  *pref = pref_id;
  DrdIter* it = nullptr;
  if (drdpopen(kh, pref_id, &it) != 0) return 1;
  DrdAttr* a = nullptr;
  int rc = 0;
  while (rc == 0 && drdpnext(it, &a) == 0) {
    if (a->code != code) {
      rc = druepushint(kh, 0, kDrbgErrAttribute, plat::kKindError, src, line, {plat::arg_int(a->code)});
      break;
    }
    rc = take(*a);
  }
  if (drdpclose(it) != 0) rc = 1;
  return rc;
}
