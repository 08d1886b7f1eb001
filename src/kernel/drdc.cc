// Policies of the dictionary cache: lookups by id and by column, the names
// of a policy's own database objects and its index suffix (see drd.h).
#include <cstring>

#include "kernel/drd.h"
#include "kernel/drd_internal.h"
#include "kernel/drue.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drd\\drdc";

// Template of a policy's object names: owner, id in five digits, suffix.
constexpr const char* kDrdObjectName = "%s.DR_%05d_%s";

// Longest object name, in characters.
constexpr int kDrdObjectNameMax = 32;

// Pushes internal error 50200 (no such policy) with the id.  Answers 1.
int no_policy(KernelHandle* kh, std::int32_t id, int line) {
  return druepushint(kh, 0, kDrdErrNoPolicy, plat::kKindError, kSrc, line, {plat::arg_int(id)});
}

}  // namespace

DrdPolicy* drdcpolicy(KernelHandle* kh, std::int32_t id) {
  DrdCache* cache = drdcache(kh);
  if (cache == nullptr || cache->policies == nullptr) {
    no_policy(kh, id, __LINE__);
    return nullptr;
  }
  const std::uint32_t key = static_cast<std::uint32_t>(id);
  void* elem = nullptr;
  druhfind(cache->policies, &key, &elem);
  if (elem != nullptr) return static_cast<DrdPolicy*>(elem);
  return drdmload(kh, cache, id);
}

DrdPolicy* drdcbyname(KernelHandle* kh, const char* colspec) {
  DrdCache* cache = drdcache(kh);
  if (cache == nullptr || cache->heap == nullptr) {
    no_policy(kh, 0, __LINE__);
    return nullptr;
  }
  std::int32_t id = 0;
  if (drdmpolid(kh, cache, colspec, &id) != 0) return nullptr;
  return drdcpolicy(kh, id);
}

int drdcname(KernelHandle* kh, std::int32_t id, const char* suffix, char* buf, std::size_t size) {
  const DrdPolicy* p = drdcpolicy(kh, id);
  if (p == nullptr) return no_policy(kh, id, __LINE__);
  const int n = drufmt(kh->formatter, buf, size, kDrdObjectName,
                       {plat::arg_text(p->owner), plat::arg_int(id), plat::arg_text(suffix)});
  if (n < 0) return druepushint(kh, 0, kDrdErrFormat, plat::kKindError, kSrc, __LINE__, {plat::arg_int(n)});
  if (n > kDrdObjectNameMax)
    return druepushint(kh, 0, kDrdErrNameTooLong, plat::kKindError, kSrc, __LINE__, {plat::arg_int(id)});
  return 0;
}

int drdcsuffix(KernelHandle* kh, std::int32_t id, char* buf) {
  const DrdPolicy* p = drdcpolicy(kh, id);
  if (p == nullptr) return no_policy(kh, id, __LINE__);
  std::memcpy(buf, p->suffix, kDrdNameSize);
  buf[kDrdNameSize - 1] = '\0';
  return 0;
}
