#include "data/repositories/auth_repository.h"
