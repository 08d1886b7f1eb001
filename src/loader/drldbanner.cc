// The server banner check of the loader's -verbose start-up: the loader
// talks only to a server whose version banner it knows.
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "loader/drld.h"

static const char kBannerSql[] = "select banner from V$VERSION where banner like 'Velmor7%'";

// drldbanner: the first matching banner row, NUL-terminated, into buf.  A
// failed open or parse has pushed its errors; a failed define or fetch (no
// matching row included) pushes the database's message for it, so the
// reader learns why the connection was refused.
int drldbanner(KernelHandle* kh, char* buf, std::size_t size) {
  vci::CursorArea* c = nullptr;
  if (druoprs(kh, kh->request_heap, kBannerSql, &c) != 0) return 1;
  int rc = 0;
  if (VDEFIN(c, 1, buf, static_cast<std::int32_t>(size), vci::kExtString) != 0 || VEXFET(c, 1) != 0) {
    druedb(kh, c->return_code);
    rc = 1;
  }
  druofree(kh, kh->request_heap, &c);
  return rc;
}
