#include "query/q.h"

#include <vector>

#include "index/i.h"  // the query side stands on the engine
#include "query/q_internal.h"
