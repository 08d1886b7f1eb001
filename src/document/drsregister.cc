// The document services' rows of the component factory.
#include "document/drga.h"
#include "document/drsx.h"

void drsregister() {
  drdobjreg(kDrdClassDatastore, 0, drsdircreate);
  drdobjreg(kDrdClassDatastore, 1, drsdircreate);
  drdobjreg(kDrdClassDatastore, 2, drsdetcreate);
  drdobjreg(kDrdClassDatastore, 3, drsfilecreate);
  drdobjreg(kDrdClassFilter, 0, drgacreate);
  drdobjreg(kDrdClassFilter, 1, drgacreate);
}
