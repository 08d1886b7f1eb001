/*
 * An app at the top of the clean tree, including the loader and the core platform and doing
 * nothing else.
 */
#include "loader/l.h"
#include "platform/core/p.h"

int main() { return 0; }
