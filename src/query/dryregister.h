// The query side's register entry: the evaluation tree, with the index
// readers as its leaves, handed to the Base engine through the engine's
// seam (index/drebeval.h).  The program calls it through the one call that
// runs every folder's entry (components/drcregister.h).
#pragma once

#include "index/drebeval.h"

// The evaluation calls this library carries: drymcreate with the four
// index readers (term, prefix, equivalence, stored query) and the given
// index description as their data, drymhits, drymoccurs, drymfree.
const DrebEval* drywire();

// Installs drywire() as the process's evaluation calls.  0.
int dryregister();
