// The document services' rows of the component factory (see drsregister.h).
#include "document/drsregister.h"

#include "document/drga.h"
#include "document/drsurl.h"
#include "document/drsx.h"
#include "kernel/drdobj.h"

int drsregister() {
  int rc = 0;
  rc |= drdobjreg(kDrdClassDatastore, 0, drsdircreate);
  rc |= drdobjreg(kDrdClassDatastore, 1, drsdircreate);
  rc |= drdobjreg(kDrdClassDatastore, 2, drsdetcreate);
  rc |= drdobjreg(kDrdClassDatastore, 3, drsfilecreate);
  rc |= drdobjreg(kDrdClassFilter, 0, drgacreate);
  rc |= drdobjreg(kDrdClassFilter, 1, drgacreate);
  rc |= drdobjreg(kDrdClassDatastore, 4, drsurlcreate);
  return rc != 0 ? 1 : 0;
}
