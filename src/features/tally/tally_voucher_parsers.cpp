#include "features/tally/tally_voucher_parsers.h"
