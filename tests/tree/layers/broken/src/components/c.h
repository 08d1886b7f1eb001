#include "loader/l.h"
