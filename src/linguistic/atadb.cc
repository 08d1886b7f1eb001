// The session's case-conversion cursor (see atadb.h).
#include "linguistic/atadb.h"

#include <cstring>

#include "linguistic/ati.h"
#include "linguistic/sat.h"

namespace {

// Fetches the message text of a return code and drops it: the library
// reports only the code.
void drop_message(vci::LogonArea* lda, int code) {
  char text[512];
  vcimsgtext(lda, static_cast<std::int16_t>(code), text, sizeof text);
}

}  // namespace

int atadbOpen(AtiSession* session, vci::LogonArea* lda) {
  auto* w = static_cast<AtadbWork*>(satAllocZero(1, sizeof(AtadbWork), __FILE__, __LINE__));
  if (w == nullptr) return 8;
  w->lda = lda;
  int rc = VOPEN(&w->cases, lda);
  if (rc == 0) {
    rc = VPARSE(&w->cases, kAtadbCaseBlock, -1, 0, 2);
    if (rc != 0) VCLOSE(&w->cases);  // an open cursor never outlives its area
  }
  if (rc != 0) {
    drop_message(lda, rc);
    satFree(w);
    return rc;
  }
  session->db = w;
  ataldOpen(session);
  return 0;
}

int atadbClose(AtiSession* session) {
  AtadbWork* w = session != nullptr ? session->db : nullptr;
  if (w == nullptr) return 0;
  ataldClose(session);
  const int rc = VCLOSE(&w->cases);
  if (rc != 0) drop_message(w->lda, rc);
  satFree(w);
  session->db = nullptr;
  return rc;
}

int atadbCase(AtadbWork* work, char* word) {
  const auto size = static_cast<std::int32_t>(std::strlen(word) + 1);
  int rc = VBNDRV(&work->cases, ":1", -1, word, size, vci::kExtString);
  if (rc == 0) rc = VEXN(&work->cases, 1, 0);
  if (rc != 0) drop_message(work->lda, rc);
  return rc;
}
