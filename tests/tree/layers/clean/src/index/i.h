#include "kernel/k.h"  // the engine stands on the kernel, never on the query side
