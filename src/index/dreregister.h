// The indexing engine's register entry: its rows of the component
// factory.  The program calls it through the one call that runs every
// folder's entry (components/drcregister.h).
#pragma once

// Fills the factory rows of class 7: rows 0 and 2 the NOOP ENGINE, row 1
// the Base engine with this library's parts (drebcreate).  0; 1 when a row
// was refused.
int dreregister();
