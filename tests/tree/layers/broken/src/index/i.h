#include "query/q.h"
