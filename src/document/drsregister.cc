// The document services' rows of the component factory.
#include "document/drsx.h"

void drsregister() {
  drdobjreg(kDrdClassDatastore, 0, drsdircreate);
  drdobjreg(kDrdClassDatastore, 1, drsdircreate);
}
