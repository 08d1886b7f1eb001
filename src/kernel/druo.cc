// Cursors and statements: druostmt, druoopn, druocls, druoprs, druofree.
//
// A routine that opens a cursor for one statement closes it again before
// it returns, whether the statement succeeded or not; cursors made by
// druoprs live until their owner frees them with druofree.
#include "kernel/druo.h"

#include <new>

#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dru\\druo";

// Rows of the call-name table.
constexpr int kCallNames = 63;

}  // namespace

int druostmt(KernelHandle* kh, const char* sql) {
  vci::CursorArea area{};
  if (druoopn(&area, kh->connection) != 0) return druedb(kh, area.return_code);
  int rc = 0;
  if (VPARSE(&area, sql, -1, 0, 2) != 0 || VEXN(&area, 1, 0) != 0) {
    rc = druedb(kh, area.return_code);
  }
  if (druocls(&area) != 0 && rc == 0) rc = druedb(kh, area.return_code);
  return rc;
}

int druoopn(vci::CursorArea* area, vci::LogonArea* lda) { return VOPEN(area, lda); }

int druocls(vci::CursorArea* area) { return VCLOSE(area); }

int druoprs(KernelHandle* kh, plat::Heap* heap, const char* sql, vci::CursorArea** area) {
  *area = nullptr;
  void* mem = drumget(kh, kh->heaps, heap, sizeof(vci::CursorArea), DRUM_HERE);
  if (mem == nullptr) return 1;  // 10900 pushed
  auto* cda = new (mem) vci::CursorArea{};
  if (druoopn(cda, kh->connection) != 0) {
    druedbint(kh, kDrgCursorOpen, 2, kSrc, __LINE__, cda->return_code, {plat::arg_int(cda->return_code)});
    drumfree(kh, kh->heaps, heap, &cda);
    return 1;
  }
  if (VPARSE(cda, sql, -1, 0, 2) != 0) {
    // The database's code and the statement that failed.
    druedbint(kh, kDrgCursorParse, 2, kSrc, __LINE__, cda->return_code,
              {plat::arg_int(cda->return_code), plat::arg_text(sql)});
    druocls(cda);
    drumfree(kh, kh->heaps, heap, &cda);
    return 1;
  }
  *area = cda;
  return 0;
}

int druofree(KernelHandle* kh, plat::Heap* heap, vci::CursorArea** area) {
  if (*area == nullptr) return 0;
  druocls(*area);
  drumfree(kh, kh->heaps, heap, area);
  *area = nullptr;
  return 0;
}

const char* druocallname(int code) {
  if (code < 0 || code >= kCallNames) return "not used";
  switch (code) {
    case 2: return "VSQL";
    case 4: return "VEXEC, VEXN";
    case 6: return "VBIND";
    case 8: return "VDEFIN";
    case 10: return "VDSRBN";
    case 12: return "VFETCH, VFEN";
    case 14: return "VOPEN";
    case 16: return "VCLOSE";
    case 22: return "VDSC";
    case 24: return "VNAME";
    case 26: return "VSQL3";
    case 28: return "VBNDRV";
    case 30: return "VBNDRN";
    case 34: return "VOPT";
    case 52: return "VCAN";
    case 54: return "VPARSE";
    case 56: return "VEXFET";
    case 58: return "VFLNG";
    case 60: return "VDESCR";
    case 62: return "VBNDRA";
    default: return "not used";
  }
}
