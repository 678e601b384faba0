#include "features/tally/tally_requests.h"
