#include "features/tally/tally_master_parsers.h"
