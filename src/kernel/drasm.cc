// The server-session registry client: drasmadd, drasmupd, drasmdel (see
// drasm.h).
#include "kernel/drasm.h"

#include <cstring>

#include "kernel/drue.h"
#include "kernel/druo.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dra\\drasm";

// Internal errors of the steps.
constexpr int kDrasmBind = 50802;
constexpr int kDrasmExecute = 50804;

// Width of the person mask sent with the registration.
constexpr std::int32_t kDrasmMask = 31;

// Binds of one registry call.
using Binder = bool (*)(KernelHandle* kh, vci::CursorArea* cda, void* arg);

// Opens a cursor, parses `sql`, binds through `bind`, executes once and
// closes the cursor on every path.
int runblock(KernelHandle* kh, const char* sql, Binder bind, void* arg) {
  vci::CursorArea cda{};
  if (druoopn(&cda, kh->connection) != 0) return druepushint(kh, 0, kDrgCursorOpen, plat::kKindSevere, kSrc, __LINE__);
  int rc = 0;
  if (VPARSE(&cda, sql, -1, 0, 2) != 0) {
    rc = druepushint(kh, 0, kDrgCursorParse, plat::kKindSevere, kSrc, __LINE__);
  } else if (!bind(kh, &cda, arg)) {
    rc = druedbint(kh, kDrasmBind, plat::kKindError, kSrc, __LINE__, cda.return_code);
  } else if (VEXN(&cda, 1, 0) != 0) {
    rc = druedbint(kh, kDrasmExecute, plat::kKindError, kSrc, __LINE__, cda.return_code);
  }
  druocls(&cda);
  return rc;
}

// Binds :name to the session name, a terminated text of its field's size.
bool bindname(KernelHandle* kh, vci::CursorArea* cda) {
  return VBNDRV(cda, ":name", -1, kh->session_name, sizeof kh->session_name, vci::kExtString) == 0;
}

}  // namespace

int drasmadd(KernelHandle* kh) {
  // The name and address go out as NULL and come back filled.
  struct Add {
    std::int16_t name_ind = -1;  // indicator of :name
    std::int16_t addr_ind = -1;  // indicator of :addr
    std::int16_t mask_ind = 0;   // indicator of :person_mask
    char mask[kDrasmMask + 1];   // the person mask, at most 31 bytes
  } add;
  std::memset(add.mask, 0, sizeof add.mask);
  if (kh->person_mask != nullptr) {
    std::strncpy(add.mask, kh->person_mask, kDrasmMask);
  } else {
    add.mask_ind = -1;
  }
  std::memset(kh->session_name, 0, sizeof kh->session_name);
  std::memset(kh->session_address, 0, sizeof kh->session_address);
  const int rc = runblock(
      kh, "BEGIN draserm.add(:person_mask, :name, :addr, :audsid); END;",
      [](KernelHandle* h, vci::CursorArea* cda, void* arg) {
        Add* a = static_cast<Add*>(arg);
        return VBNDRV(cda, ":person_mask", -1, a->mask, kDrasmMask, vci::kExtString, -1, &a->mask_ind) == 0 &&
               VBNDRV(cda, ":name", -1, h->session_name, sizeof h->session_name, vci::kExtString, -1, &a->name_ind) ==
                   0 &&
               VBNDRV(cda, ":addr", -1, h->session_address, sizeof h->session_address, vci::kExtString, -1,
                      &a->addr_ind) == 0 &&
               VBNDRV(cda, ":audsid", -1, &h->audit_session_id, 4, vci::kExtInteger) == 0;
      },
      &add);
  if (add.name_ind == -1) kh->session_name[0] = '\0';
  if (add.addr_ind == -1) kh->session_address[0] = '\0';
  return rc;
}

int drasmupd(KernelHandle* kh) {
  struct Upd {
    char status[4] = "RUN";  // status reported
    std::int32_t idle = 0;   // idle time
    const char* mask;        // person mask
    std::int32_t masklen;    // its real length (at most 31)
    std::int16_t mask_ind;   // -1 when there is none
  } upd;
  upd.mask = kh->person_mask != nullptr ? kh->person_mask : "";
  upd.masklen = static_cast<std::int32_t>(strnlen(upd.mask, kDrasmMask));
  upd.mask_ind = upd.masklen == 0 ? -1 : 0;
  return runblock(
      kh, "BEGIN draserm.upd(:name, :status, :person_mask, :idle_time); END;",
      [](KernelHandle* h, vci::CursorArea* cda, void* arg) {
        Upd* u = static_cast<Upd*>(arg);
        return bindname(h, cda) && VBNDRV(cda, ":status", -1, u->status, 3, vci::kExtText) == 0 &&
               VBNDRV(cda, ":person_mask", -1, const_cast<char*>(u->mask), u->masklen, vci::kExtText, -1,
                      &u->mask_ind) == 0 &&
               VBNDRV(cda, ":idle_time", -1, &u->idle, 4, vci::kExtInteger) == 0;
      },
      &upd);
}

int drasmdel(KernelHandle* kh) {
  return runblock(
      kh, "BEGIN draserm.del(:name); END;",
      [](KernelHandle* h, vci::CursorArea* cda, void*) { return bindname(h, cda); }, nullptr);
}
