// The query side's part of the Base engine (drywire): the evaluation tree
// with the index readers as its leaves, handed to the engine through
// index/drebeval.h.
#pragma once

#include "index/drebeval.h"

// The evaluation calls this library carries: drymcreate with the four
// index readers (term, prefix, equivalence, stored query) and the given
// index description as their data, drymhits, drymoccurs, drymfree.
const DrebEval* drywire();

// Installs drywire() as the process's evaluation calls.  A program that
// runs text queries calls it once at start-up, beside dreregister.
void dryregister();
