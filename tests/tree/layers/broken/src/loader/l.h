#include "query/q_internal.h"
#include "apps/tool.h"
#include "kernel/k.h"
