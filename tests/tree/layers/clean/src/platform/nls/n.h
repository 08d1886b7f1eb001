#include "platform/core/p.h"  // same layer, another folder
