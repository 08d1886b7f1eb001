#include "kernel/k.h"
