#include "index/i.h"
#include "kernel/k.h"
