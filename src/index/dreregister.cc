// The indexing engine's rows of the component factory (see dreregister.h).
#include "index/dreregister.h"

#include "index/dre.h"
#include "index/drea.h"
#include "index/dreb.h"
#include "kernel/drdobj.h"

int dreregister() {
  int rc = 0;
  if (drdobjreg(kDrdClassEngine, kDreObjNoop, dreacreate) != 0) rc = 1;
  if (drdobjreg(kDrdClassEngine, kDreObjBase, drebcreate) != 0) rc = 1;
  if (drdobjreg(kDrdClassEngine, kDreObjNoop2, dreacreate) != 0) rc = 1;
  return rc;
}
