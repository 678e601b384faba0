#include "features/tally/tally_numbers.h"
