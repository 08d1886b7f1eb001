// The one call over every folder's register entry (see drcregister.h).
#include "components/drcregister.h"

#include "document/drsregister.h"
#include "index/dreregister.h"
#include "lexer/drlreg.h"
#include "linguistic/kernel/drlt.h"
#include "query/dryregister.h"

int drcregister() {
  int rc = 0;
  rc |= drsregister();
  rc |= drlregister();
  rc |= dreregister();
  rc |= dryregister();
  rc |= drxregister();
  return rc != 0 ? 1 : 0;
}
