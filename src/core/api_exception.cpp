#include "core/api_exception.h"
