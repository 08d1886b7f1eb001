// What the filters that convert documents (user, binary and chaining
// filters) ask of the policy's datastore: its count and next for a filter
// that prepares only inserted rows, and the raw text, a virtual file that
// reads the current document through the datastore's read, seek and tell
// slots (5, 6, 7).
#pragma once

#include "document/drsx.h"
#include "kernel/drdobj.h"
#include "kernel/druvf.h"

namespace drgraw {

inline int read(void* ds, void* buf, std::int32_t size, std::int32_t* count) {
  return drdslot<DrsxRead>(ds, kDrdClassDatastore, 5)(ds, static_cast<char*>(buf), size, count);
}
inline int seek(void* ds, std::int32_t offset, int origin) {
  return drdslot<DrsxSeek>(ds, kDrdClassDatastore, 6)(ds, offset, origin);
}
inline int tell(void* ds, std::int32_t* pos) { return drdslot<DrsxTell>(ds, kDrdClassDatastore, 7)(ds, pos); }

// The datastore's count.
inline int count(void* ds, std::int32_t* n) { return drdslot<DrsxCount>(ds, kDrdClassDatastore, 3)(ds, n); }

// Advances the datastore to its next row for a filter that transforms
// text: kConvert when the row is an insert (the filter prepares its text);
// else what the filter's next answers: 2 at the end, 0 for another
// operation (nothing to prepare), 1 on failure.
inline constexpr int kConvert = -1;
inline int advance(void* ds, std::int32_t* op, char* key) {
  const int rc = drdslot<DrsxNext>(ds, kDrdClassDatastore, 4)(ds, op, key);
  if (rc == 2) return 2;
  if (rc != 0) return 1;
  return *op == kDrsxOpInsert ? kConvert : 0;
}

// Initialises `vf` as the raw text of datastore `ds`.  0.
inline int init(Druvf* vf, KernelHandle* kh, plat::Heap* heap, void* ds) {
  const DruvfSource src{ds, read, seek, tell};
  return druvfinit(vf, kh, heap, &src);
}

}  // namespace drgraw
