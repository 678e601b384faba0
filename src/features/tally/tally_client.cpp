#include "features/tally/tally_client.h"
