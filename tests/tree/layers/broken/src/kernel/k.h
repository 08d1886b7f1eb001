#include "platform/core/p.h"

int table[2] = {1, 2};  // [ ] ; \ are no list syntax here
const char* s = "a;b";
#include "loader/l.h"
