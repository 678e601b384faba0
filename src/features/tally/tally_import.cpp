#include "features/tally/tally_import.h"
