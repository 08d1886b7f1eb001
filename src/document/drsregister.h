// The document services' register entry: their rows of the component
// factory.  The program calls it through the one call that runs every
// folder's entry (components/drcregister.h).
#pragma once

// Fills the factory rows of classes 1 (datastores: 0 and 1 direct, 2
// detail, 3 file) and 3 (filters: 0 and 1 pass-through).  0; 1 when a row
// was refused.
int drsregister();
