#include "query/q.h"

#include <vector>

#include "index/i.h"  // subsystems may include each other
#include "query/q_internal.h"
