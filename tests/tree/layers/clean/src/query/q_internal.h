// Private to src/query.
#include "kernel/k.h"
