#include "k.h"
#include "loader/l.h"
