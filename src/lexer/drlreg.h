// Registration of this folder's components with the component factory.
#pragma once

// Fills the factory rows of the components built here: class 4 rows 0 and
// 1 (the basic lexer) and class 6 rows 0, 1 and 2 (the stop list).  A
// program that runs policies calls it once at start-up, before the first
// drdobjget.  0; 1 when a row was refused.
int drlregister();
