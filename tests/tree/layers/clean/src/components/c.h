#include "index/i.h"
#include "query/q.h"  // the one call reaches every subsystem
