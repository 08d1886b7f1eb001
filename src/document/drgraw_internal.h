// The raw text of the filters that convert documents (user and binary
// filters): a virtual file that reads the current document through the
// policy's datastore's read, seek and tell slots (5, 6, 7).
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

// Initialises `vf` as the raw text of datastore `ds`.  0.
inline int init(Druvf* vf, KernelHandle* kh, plat::Heap* heap, void* ds) {
  const DruvfSource src{ds, read, seek, tell};
  return druvfinit(vf, kh, heap, &src);
}

}  // namespace drgraw
