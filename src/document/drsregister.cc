// The document services' rows of the component factory (see drsregister.h).
#include "document/drsregister.h"

#include "document/drga.h"
#include "document/drgh.h"
#include "document/drgm.h"
#include "document/drgr.h"
#include "document/drgu.h"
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
  rc |= drdobjreg(kDrdClassFilter, 3, drghcreate);
  rc |= drdobjreg(kDrdClassFilter, 4, drgucreate);
  rc |= drdobjreg(kDrdClassFilter, 2, drgrcreate);
  rc |= drdobjreg(kDrdClassDatastore, 4, drsurlcreate);
  // The HTML renderer makes links absolute against the URL a document
  // finally came from, which only the URL datastore knows.
  drgmseturl(drsurlcurrent);
  return rc != 0 ? 1 : 0;
}
