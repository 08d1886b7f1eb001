#include "components/c.h"
#include "index/i.h"
#include "kernel/k.h"
