#include "data/repositories/tally_repository.h"
