// Lowest layer: includes nothing of ours.
#include <cstddef>
