#include "platform/core/p.h"
#include "platform/nls/n.h"
