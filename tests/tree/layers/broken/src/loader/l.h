#include "apps/tool.h"
#include "kernel/k.h"
#include "query/q_internal.h"
