// The lexers' and word services' register entry: their rows of the
// component factory.  The program calls it through the one call that runs
// every folder's entry (components/drcregister.h).
#pragma once

// Fills the factory rows of the components built here: class 4 rows 0 and
// 1 (the basic lexer), class 5 rows 0 and 1 (the word list) and class 6
// rows 0, 1 and 2 (the stop list); then class 4 rows 2 and 5 (the
// Japanese and Chinese lexers).  0; 1 when a row was refused.
int drlregister();
